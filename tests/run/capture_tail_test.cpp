/*
 * Checks clean_for_chat and CaptureTail against fixed tables and long generated streams. Uncut
 * inputs go to clean_for_chat with the cut flag false, then through a CaptureTail appended in two
 * pieces at every split point, which must give the same text. Inputs whose front was cut use the
 * flag true and expect kCutMarker first. CaptureTail is fed millions of bytes in mixed chunk sizes
 * to show that it holds exactly the last kTailKeep bytes inside one fixed region, while written()
 * and cut() follow the whole stream.
 */
#include "run/capture_tail.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nolu::run {
namespace {

// One table row; name only labels the SCOPED_TRACE output.
struct CleanCase {
    std::string name;
    std::string input;
    std::string expected;
};

// Tails whose front was not cut.
const std::vector<CleanCase>& whole_cases() {
    // The UTF-8 bytes of U+FFFD. A truncated sequence becomes one copy, but an overlong, surrogate
    // or out-of-range form gives one copy per byte, so "\xf4\x90\x80\x80" yields four.
    const std::string kFffd = "\xef\xbf\xbd";
    static const std::vector<CleanCase> cases = {
        {"plain", "hello\nworld\n", "hello\nworld\n"},
        {"tab kept", "a\tb\n", "a\tb\n"},
        {"colours", "\x1b[1;31merror:\x1b[0m bad\n", "error: bad\n"},
        {"private modes", "\x1b[?25l\x1b[?2004hx\x1b[?25h", "x"},
        {"csi with intermediate", "a\x1b[2 qb", "ab"},
        {"osc ended by bel", "\x1b]0;title\x07text", "text"},
        {"osc ended by st", "\x1b]8;;http://x/\x1b\\link\x1b]8;;\x1b\\ end", "link end"},
        {"dcs string", "\x1bPq#0;2;0;0;0#0~~\x1b\\after", "after"},
        {"apc pm sos strings", "\x1b_a\x1b\\\x1b^b\x1b\\\x1bXc\x1b\\d", "d"},
        {"two-byte escapes",
         "\x1b(Bx\x1b"
         "7y\x1b"
         "8\x1b=z\x1b"
         "c",
         "xyz"},
        {"unterminated osc at the end", "ok\x1b]0;tit", "ok"},
        {"escape cut at the end", "ok\x1b[3", "ok"},
        {"esc inside a string starts a sequence", "\x1b]0;t\x1b[31mred", "red"},
        {"line feed ends a broken csi", "\x1b[31\nnext", "\nnext"},
        {"can aborts a sequence", "\x1b[31\x18x", "x"},
        {"stray esc before text", "\x1b\xc3\xa9t\x1b\x1b[0mu", "\xc3\xa9tu"},
        {"crlf", "a\r\nb\r\n", "a\nb\n"},
        {"progress bar keeps the last update", "10%\r50%\r100%\ndone\n", "100%\ndone\n"},
        {"redraw with erase line", "\r\x1b[K 10%\r\x1b[K 100%\nok\n", " 100%\nok\n"},
        {"cr at the end keeps the line", "100%\r", "100%"},
        {"cr cr lf", "a\r\r\nb", "a\nb"},
        {"lf then cr", "a\n\rb", "a\nb"},
        {"cr replaces only its own line", "one\ntwo\rTWO\n", "one\nTWO\n"},
        {"other controls dropped",
         "a\bb\x07"
         "c" +
             std::string(1, '\0') +
             "d\x7f"
             "e",
         "abcde"},
        {"valid utf-8 kept", "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80",
         "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"},
        {"invalid byte",
         "a\xff"
         "b",
         "a" + kFffd + "b"},
        {"truncated character at the end", "a\xe2\x82", "a" + kFffd},
        {"truncated character before text", "\xe2\x82z", kFffd + "z"},
        {"overlong form", "\xc0\xaf", kFffd + kFffd},
        {"overlong three-byte form", "\xe0\x80\xaf", kFffd + kFffd + kFffd},
        {"surrogate", "\xed\xa0\x80", kFffd + kFffd + kFffd},
        {"above U+10FFFF", "\xf4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"lone continuation bytes", "\x80\xbf", kFffd + kFffd},
        {"c1 control dropped",
         "a\xc2\x9b"
         "31mb",
         "a31mb"},
        {"raw c1 csi is invalid utf-8",
         "a\x9b"
         "b",
         "a" + kFffd + "b"},
        {"empty", "", ""},
    };
    return cases;
}

// Whole inputs with the cut flag false: no marker is expected and nothing at the front is dropped.
TEST(CleanForChat, RemovesControlsAndNormalisesLines) {
    for (const auto& c : whole_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean_for_chat(c.input, false), c.expected);
    }
}

// The relay appends whatever each read returned, so an escape sequence, a
// CR LF or a character may be split between appends.
TEST(CleanForChat, GivesTheSameTextWhereverTheStreamWasSplit) {
    for (const auto& c : whole_cases()) {
        SCOPED_TRACE(c.name);
        // The split runs from 0 to the full size, so an empty first or last append is covered too.
        for (std::size_t split = 0; split <= c.input.size(); ++split) {
            CaptureTail tail;
            tail.append(std::string_view(c.input).substr(0, split));
            tail.append(std::string_view(c.input).substr(split));
            // Each case must stay short enough that the tail is never cut; otherwise the cleaned
            // text would gain the marker and fail to match.
            ASSERT_FALSE(tail.cut());
            EXPECT_EQ(clean_for_chat(tail), c.expected) << "split at " << split;
        }
    }
}

TEST(CleanForChat, MarksACutFrontAndNeverStartsMidWay) {
    const std::string kDots(kCutMarker);
    const std::string kFffd = "\xef\xbf\xbd";
    // The expectations fix which front is dropped. The fragment "ab" before the first LF gives way
    // to the marker and a newline, while "abcdefgh" before a later LF is kept after the marker
    // with no newline added. Four leading continuation bytes leave one replacement character.
    const std::vector<CleanCase> cases = {
        {"partial first line dropped", "ab\nlast line here\n", kDots + "\nlast line here\n"},
        {"rest of an escape sequence dropped", "31mred\nthe rest of the output\n",
         kDots + "\nthe rest of the output\n"},
        {"rest of a character skipped",
         "\xa9\xe4\xb8\xad"
         "abcdefgh",
         kDots + "\xe4\xb8\xad"
                 "abcdefgh"},
        {"late line end keeps the text", "abcdefgh\nij", kDots + "abcdefgh\nij"},
        {"no line end", "abcdef", kDots + "abcdef"},
        {"progress bar", "50%\r100%", kDots + "100%"},
        {"cut then cr at the start", "\r100%", kDots + "100%"},
        {"four continuation bytes are not one character", "\x80\x80\x80\x80z", kDots + kFffd + "z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean_for_chat(c.input, true), c.expected);
    }
}

// Byte i of a long test stream: lines of varying length, so trims land anywhere.
char stream_byte(std::uint64_t i) {
    // Index 60 mod 61 is always LF, and every other byte is a letter offset by (i*7 + i/61) mod
    // 26. So i=0 gives 'a', i=1 gives 'h', i=60 gives LF and i=61 gives 'm'.
    return i % 61 == 60 ? '\n' : static_cast<char>('a' + (i * 7 + i / 61) % 26);
}

TEST(CaptureTail, KeepsTheLastBytesInFixedMemory) {
    CaptureTail tail;
    // The address before any append is the base of the fixed hold that later views are checked
    // against.
    const char* const first = tail.bytes().data();
    std::string all;
    const std::vector<std::size_t> sizes = {1, 7, 4095, 65536, 10000, 8191, 8192, 3, 16385};
    std::size_t next = 0;
    while (all.size() < 3'000'000) {
        std::string chunk(sizes[next++ % sizes.size()], '\0');
        for (char& b : chunk) {
            // The offset inside the chunk is added to the bytes already sent, so the stream runs
            // on unbroken across chunk boundaries.
            b = stream_byte(all.size() + static_cast<std::size_t>(&b - chunk.data()));
        }
        all += chunk;
        tail.append(chunk);
        // Before the stream passes kTailKeep, the whole stream is expected; after the first 1-byte
        // chunk, keep is 1.
        const std::size_t keep = std::min(all.size(), kTailKeep);
        ASSERT_EQ(tail.bytes(), std::string_view(all).substr(all.size() - keep));
        ASSERT_EQ(tail.written(), all.size());
        ASSERT_EQ(tail.cut(), all.size() > kTailKeep);
        // Never reallocated, never beyond the fixed hold.
        ASSERT_GE(tail.bytes().data(), first);
        // The view must stay within kTailHoldMax bytes of the first address, whatever the chunk
        // size, including chunks larger than the hold.
        ASSERT_LE(tail.bytes().data() + tail.bytes().size(), first + kTailHoldMax);
    }
}

TEST(CaptureTail, CleansALongOutputIntoWholeLastLines) {
    const std::string kDots(kCutMarker);
    CaptureTail tail;
    std::string line;
    for (int i = 0; i < 5000; ++i) {
        // Each coloured line ends in CR LF, and 5000 of them overflow the tail.
        line = "\x1b[33mwarning\x1b[0m: line " + std::to_string(i) + "\r\n";
        tail.append(line);
    }
    const std::string text = clean_for_chat(tail);
    // The marker plus a newline shows that the partial first line was dropped, so the text starts
    // at a whole line.
    ASSERT_TRUE(text.starts_with(kDots + "\nwarning: line "));
    EXPECT_TRUE(text.ends_with("warning: line 4999\n"));
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_LE(text.size(), kTailKeep);
}

TEST(CaptureTail, OneLongLineIsKeptFromACharacterBoundary) {
    const std::string kDots(kCutMarker);
    CaptureTail tail;
    for (int i = 0; i < 3000; ++i) {
        // 3000 characters make 9000 bytes. With an 8 KiB keep, 8192 = 3*2730 + 2, so the window
        // opens on two continuation bytes.
        tail.append("\xe4\xb8\xad");  // 3 bytes: the 8 KiB cut falls inside one
    }
    const std::string text = clean_for_chat(tail);
    EXPECT_EQ(text.find("\xef\xbf\xbd"), std::string::npos);
    ASSERT_TRUE(text.starts_with(kDots + "\xe4\xb8\xad"));
    // Those leading continuation bytes are skipped, not replaced, leaving floor(kTailKeep/3) whole
    // characters after the marker.
    EXPECT_EQ(text.size(), kDots.size() + (kTailKeep / 3) * 3);
}

}  // namespace
}  // namespace nolu::run
