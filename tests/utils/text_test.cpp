/*
 * Table-driven checks of three text helpers: is_chinese_start, which judges only a string's first
 * character; is_valid_utf8, which accepts or rejects whole byte strings; and trim, which strips a
 * given character set from both ends. Each case carries a label that is streamed into the failure
 * message, so one loop reports exactly which row failed.
 */
#include "utils/text.hpp"

#include <gtest/gtest.h>

namespace nolu::utils {
namespace {

TEST(IsChineseStart, TrueForLettersOfCaselessScripts) {
    struct Case {
        const char* script;
        const char* text;
        bool expected;
    };
    // Only the first character decides the result. "\x80你" is false despite the Han that follows,
    // and "\U00020000x" shows that a four-byte sequence outside the Basic Multilingual Plane must
    // be decoded, not just its lead byte checked.
    const Case cases[] = {
        {"Han", "怎么查看磁盘", true},
        {"Han, extension B", "\U00020000x", true},
        {"Hangul", "디스크 확인", true},
        {"Hiragana", "ひらがな", true},
        {"Katakana", "カタカナ", true},
        {"Arabic", "مرحبا", true},
        {"Hebrew", "שלום", true},
        {"Thai", "สวัสดี", true},
        {"Latin", "ls -la", false},
        {"Latin, capital", "Zebra", false},
        {"Latin, accented", "éclair", false},
        {"Cyrillic", "привет", false},
        {"Greek", "αβγ", false},
        {"digit", "1你好", false},
        {"full-width digit", "１你好", false},
        {"punctuation", "?你好", false},
        {"CJK punctuation", "，你好", false},
        {"space before Han", " 你好", false},
        {"emoji", "\U0001F600你好", false},
        {"empty", "", false},
        {"invalid UTF-8", "\xe4\xbd", false},
        {"lone continuation byte", "\x80你", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_chinese_start(c.text), c.expected) << c.script;
    }
}

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
    struct Case {
        const char* name;
        // The text is held as std::string rather than const char* so that the embedded NUL case
        // keeps all three bytes; a C string would end at the NUL.
        std::string text;
        bool expected;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII", "ls -la\n", true},
        {"mixed scripts", "grep 你好 | wc -l 😀", true},
        {"embedded NUL", std::string("a\0b", 3), true},
        {"truncated sequence", "ab\xe4\xbd", false},
        {"lone continuation byte", "\x80", false},
        {"overlong slash", "\xc0\xaf", false},
        {"surrogate half", "\xed\xa0\x80", false},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
        {"invalid byte", "abc\xff", false},
        // Past runs of eight ASCII bytes, which are skipped a word at a time.
        {"bad byte after a long ASCII run", "0123456789abcdef\xff", false},
        {"character across a word's end", "0123456你好 and more ASCII", true},
        {"truncated after a long ASCII run", "0123456789abcdef\xe4\xbd", false},
        {"continuation byte inside a word",
         "0123\x80"
         "567",
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.text), c.expected) << c.name;
    }
}

TEST(Trim, DropsTheGivenCharactersAtBothEndsOnly) {
    struct Case {
        std::string_view text;
        std::string_view chars;
        std::string_view expected;
    };
    // The character set is the only thing stripped, and stripping stops at the first byte outside
    // it. That is why " \nanswer\n " is unchanged with "\n": the outer spaces shield the inner
    // newlines.
    const Case cases[] = {
        {" \t\n\r\f\vls -l \v\f\r\n\t ", kAsciiWhitespace, "ls -l"},
        {"a  b", kAsciiWhitespace, "a  b"},
        {"", kAsciiWhitespace, ""},
        {" \t\n", kAsciiWhitespace, ""},
        // Unicode spaces are not ASCII white space.
        {"\u3000x\u00a0", kAsciiWhitespace, "\u3000x\u00a0"},
        {"\n\nanswer\n\n", "\n", "answer"},
        {" \nanswer\n ", "\n", " \nanswer\n "},
        {"\n\n\n", "\n", ""},
        {"\na\nb\n", "\n", "a\nb"},
        {"\f12\n", " \t\r\n", "\f12"},
    };
    for (const Case& c : cases) {
        // These cases have no name field, so the printed input serves as the label.
        EXPECT_EQ(trim(c.text, c.chars), c.expected) << ::testing::PrintToString(c.text);
    }
    // This call checks the overload without a character set, which still strips surrounding
    // spaces.
    EXPECT_EQ(trim("  x  "), "x");
}

}  // namespace
}  // namespace nolu::utils
