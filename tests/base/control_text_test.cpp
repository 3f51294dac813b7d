#include "base/control_text.hpp"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace nolu::base {
namespace {

TEST(EscapeControls, LeavesNothingATerminalWouldActOn) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text, 中文, emoji 😀\n\tindented", "plain text, 中文, emoji 😀\n\tindented"},
        // OSC 52 clipboard write, window title, OSC 8 link, CSI cursor moves.
        {"\x1b]52;c;cm0gLXJmIH4=\x07", "^[]52;c;cm0gLXJmIH4=^G"},
        {"\x1b]0;pwned\x1b\\", "^[]0;pwned^[\\"},
        {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "^[]8;;http://x^[\\link^[]8;;^[\\"},
        {"a\x1b[2K\x1b[1A", "a^[[2K^[[1A"},
        // A terminal query whose answer would arrive as typed input.
        {"\x1b[6n\x1b[c", "^[[6n^[[c"},
        // A lone carriage return would overwrite what was shown; CR LF is a line end.
        {"safe\rrm -rf", "safe^Mrm -rf"},
        {"line\r\nnext\r", "line\r\nnext^M"},
        {std::string("nul\0bel\a bs\b del\x7f", 17), "nul^@bel^G bs^H del^?"},
        // C1 controls in UTF-8 (CSI U+009B, OSC U+009D, NEL U+0085).
        {"\xc2\x9b"
         "2J \xc2\x9d"
         "0;x \xc2\x85",
         "<U+009B>2J <U+009D>0;x <U+0085>"},
        {"\xc2\xa0nbsp stays", "\xc2\xa0nbsp stays"},
        // Bytes that are not UTF-8, a raw 8-bit CSI among them, truncated and overlong forms.
        {"\x9b"
         "2J",
         "<0x9B>2J"},
        {"cut \xe4\xb8", "cut <0xE4><0xB8>"},
        {"overlong \xc0\xaf \xed\xa0\x80", "overlong <0xC0><0xAF> <0xED><0xA0><0x80>"},
        // A right-to-left override that would show "rm -rf" reversed; the
        // embeddings, isolates and their ends.
        {"ls \u202efr- mr", "ls <U+202E>fr- mr"},
        {"\u202a\u202b\u202c\u202d \u2066\u2067\u2068\u2069",
         "<U+202A><U+202B><U+202C><U+202D> <U+2066><U+2067><U+2068><U+2069>"},
        // Invisible ones: zero-width space, direction mark, word joiner, BOM,
        // soft hyphen, line separator, tag characters hiding "hi".
        {"a\u200bb\u200fc\u2060d\ufeffe\u00adf\u2028g",
         "a<U+200B>b<U+200F>c<U+2060>d<U+FEFF>e<U+00AD>f<U+2028>g"},
        {"x\U000E0068\U000E0069", "x<U+E0068><U+E0069>"},
        // Unassigned code points in the tags block, found by fuzzing.
        {"5\U000E001B2\U000E0000", "5<U+E001B>2<U+E0000>"},
        // Ordinary right-to-left text, and the joiners emoji and scripts need.
        {"\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627 \u06f1\u06f2",
         "\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627 \u06f1\u06f2"},
        {"\U0001F468\u200d\U0001F469 \u0645\u06cc\u200c\u062e\u0648\u0627\u0645",
         "\U0001F468\u200d\U0001F469 \u0645\u06cc\u200c\u062e\u0648\u0627\u0645"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_controls(c.text), c.shown) << c.text;
    }
}

TEST(EscapeControls, OneLineShowsLineEndsToo) {
    EXPECT_EQ(escape_controls("a\nb\tc\r\nd\u202e", LineEnds::shown), "a^Jb^Ic^M^Jd<U+202E>");
    EXPECT_EQ(escape_controls("ls -l | wc", LineEnds::shown), "ls -l | wc");
    EXPECT_FALSE(needs_escaping("echo \u4f60\u597d", LineEnds::shown));
    EXPECT_TRUE(needs_escaping("echo a\nb", LineEnds::shown));
    EXPECT_FALSE(needs_escaping("echo a\nb"));
}

// Against the character database: every format character is shown but the
// few kept on purpose, and no letter, mark, number, punctuation, symbol or
// space is touched.
TEST(EscapeControls, FormatCharactersAreShownAndNothingElseAbove127) {
    const std::set<char32_t> kept_formats = {0x200C, 0x200D, 0x0600, 0x0601,  0x0602,
                                             0x0603, 0x0604, 0x0605, 0x06DD,  0x070F,
                                             0x0890, 0x0891, 0x08E2, 0x110BD, 0x110CD};
    // Planes 2 to 13 hold only ideographs and unassigned code points, 15 and
    // 16 only private use.
    for (char32_t cp = 0xA0; cp < 0xE1000; ++cp) {
        if ((cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0x20000 && cp < 0xE0000)) {
            continue;
        }
        std::array<utf8proc_uint8_t, 4> buffer{};
        const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buffer.data());
        const std::string text(reinterpret_cast<const char*>(buffer.data()),  // NOLINT
                               static_cast<std::size_t>(n));
        const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
        const bool tags_block = cp >= 0xE0000 && cp <= 0xE007F;
        const bool hidden = (category == UTF8PROC_CATEGORY_CF && kept_formats.count(cp) == 0) ||
                            category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP ||
                            tags_block;
        ASSERT_EQ(escape_controls(text) != text, hidden)
            << std::hex << "U+" << static_cast<std::uint32_t>(cp);
    }
}

// Printable text is passed over in words of eight bytes: a character to
// escape, or one to keep, at any place in a word or across two words is
// still seen, and needs_escaping() agrees.
TEST(EscapeControls, FoundAtEveryPlaceInALongRun) {
    struct Case {
        std::string character;
        std::string shown;
    };
    const Case cases[] = {
        {"\x1b", "^["},
        {"\x7f", "^?"},
        {"\x1f", "^_"},
        {std::string(1, '\0'), "^@"},
        {"\r", "^M"},
        {"\r\n", "\r\n"},
        {"\t", "\t"},
        {"\x80", "<0x80>"},
        {"\xff", "<0xFF>"},
        {"\xc2\x9b", "<U+009B>"},
        {"\u202e", "<U+202E>"},
        {"\ufeff", "<U+FEFF>"},
        {"\xe4\xb8", "<0xE4><0xB8>"},
        {"\u00e9", "\u00e9"},
        {"\u4e2d", "\u4e2d"},
        {"\U0001F600", "\U0001F600"},
    };
    for (const Case& c : cases) {
        for (std::size_t before = 0; before <= 17; ++before) {
            const std::string head(before, 'a');
            const std::string tail(24 - before, '~');
            const std::string text = head + c.character + tail;
            EXPECT_EQ(escape_controls(text), head + c.shown + tail) << before << " " << c.shown;
            EXPECT_EQ(needs_escaping(text), c.shown != c.character) << before << " " << c.shown;
        }
    }
}

// A streamed answer is escaped piece by piece into the text already held
// back: the bytes are those of escaping each piece on its own, a character
// cut between pieces is two broken ones, and a carriage return at the end
// of a piece has no line feed after it.
TEST(AppendEscaped, PiecesAddTheirEscapedBytesToWhatIsHeld) {
    struct Case {
        std::vector<std::string> pieces;
        std::string held;
    };
    const Case cases[] = {
        {{"plain ", "words, no escaping at all in them\n"},
         "plain words, no escaping at all in them\n"},
        {{"a\x1b]52;c;eA==\x07", "b"}, "a^[]52;c;eA==^Gb"},
        {{"\xe4", "\xb8\xad"}, "<0xE4><0xB8><0xAD>"},
        {{"\xe4\xb8\xad\xe6", "\x96\x87 ok"}, "\u4e2d<0xE6><0x96><0x87> ok"},
        {{"ls \xe2\x80",
          "\xae"
          "fr"},
         "ls <0xE2><0x80><0xAE>fr"},
        {{"ls \u202e", "fr- mr"}, "ls <U+202E>fr- mr"},
        {{"x\u200b", "y\u2066z\U000E0068", "\u200d"}, "x<U+200B>y<U+2066>z<U+E0068>\u200d"},
        {{"line\r", "\nnext\r\n"}, "line^M\nnext\r\n"},
        {{"", "\xc2",
          "\x9b"
          "2J"},
         "<0xC2><0x9B>2J"},
        {{"tab\there", std::string("\0", 1)}, "tab\there^@"},
    };
    for (const Case& c : cases) {
        std::string out = "held:";
        std::string one_by_one = "held:";
        for (const std::string& piece : c.pieces) {
            append_escaped(out, piece);
            one_by_one += escape_controls(piece);
        }
        EXPECT_EQ(out, "held:" + c.held) << c.held;
        EXPECT_EQ(one_by_one, out) << c.held;
    }
    std::string line = "> ";
    append_escaped(line, "a\tb\r\n", LineEnds::shown);
    EXPECT_EQ(line, "> a^Ib^M^J");
}

TEST(EscapeControls, OutputHasNoControlBytesLeft) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    all += "\xc2\x80\xc2\x9f";
    const std::string shown = escape_controls(all);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto byte = static_cast<unsigned char>(shown[i]);
        EXPECT_TRUE(byte == '\n' || byte == '\t' || (byte >= 0x20 && byte < 0x7f))
            << "byte " << static_cast<int>(byte) << " at " << i;
    }
}

}  // namespace
}  // namespace nolu::base
