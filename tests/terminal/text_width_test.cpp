#include "terminal/text_width.hpp"

#include <gtest/gtest.h>

namespace nolu::terminal {
namespace {

// Table cells are aligned by this count: printable ASCII a column a byte,
// and whatever follows it still measured a character at a time.
TEST(DisplayWidth, CountsScreenColumns) {
    struct Case {
        const char* text;
        std::size_t width;
    };
    const Case cases[] = {
        {"", 0},
        {"plain words", 11},
        {"a\tb", 3},        // a tab shows as one blank
        {"a\x1b[b", 5},     // a control shows as ^[, two columns
        {"ab你好", 6},      // wide characters after ASCII
        {"你好ab", 6},      // and before it
        {"e\xcc\x81x", 2},  // a combining accent takes no column
        {"ab\xff"
         "c",
         4},  // a stray byte shows as ?
        {"caf\xc3\xa9!", 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_width(c.text), c.width) << c.text;
    }
}

TEST(FitToWidth, KeepsEachItemOnOneScreenLine) {
    struct Case {
        const char* text;
        int columns;
        const char* shown;
    };
    const Case cases[] = {
        {"ls -la", 20, "ls -la"},
        {"ls -la", 6, "ls -la"},
        {"ls -la /tmp", 8, "ls -l..."},
        // Wide characters take two cells; one that does not fit is left out.
        {"你好世界", 8, "你好世界"},
        {"你好世界", 7, "你好..."},
        {"a你好世界", 7, "a你..."},
        // Control characters would move the cursor: shown in caret notation.
        {"echo a\nrm b", 40, "echo a^Jrm b"},
        {"a\tb\x1b[2Jc", 40, "a b^[[2Jc"},
        {"bad\xff", 10, "bad?"},
        {"abcdef", 2, ".."},
        {"abcdef", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_to_width(c.text, c.columns), c.shown) << c.text << " in " << c.columns;
    }
}

TEST(CountCharacters, CountsCodePointsAndEachMalformedByte) {
    EXPECT_EQ(count_characters(""), 0U);
    EXPECT_EQ(count_characters("Processing"), 10U);
    EXPECT_EQ(count_characters("处理中"), 3U);
    EXPECT_EQ(count_characters("a\xff\xfe"), 3U);
}

TEST(VisibleText, NothingInACommandStaysHidden) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"ls -la /tmp", "ls -la /tmp"},
        {"echo 'a   b'", "echo 'a   b'"},  // a few blanks stay blanks
        {"ls    ; touch PWNED", "ls<4 spaces>; touch PWNED"},
        {"a\tb", "a<TAB>b"},
        {"echo a\nrm b\r", "echo a^Jrm b^M"},
        {"x\x1b[2Ky\x7f", "x^[[2Ky^?"},
        // Zero-width and format characters, bidirectional overrides, odd blanks.
        {"rm \u202e-rf /\u202c", "rm <U+202E>-rf /<U+202C>"},
        {"l\u200bs \u200d\ufeff", "l<U+200B>s <U+200D><U+FEFF>"},
        {"a\u00a0b\u3000c\u2028", "a<U+00A0>b<U+3000>c<U+2028>"},
        {"\xc2\x9b"
         "2J",
         "<U+009B>2J"},
        {"ls \xff", "ls <0xFF>"},
        {"echo 你好 é", "echo 你好 é"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visible_text(c.text), c.shown) << c.text;
    }
    const std::string padded = "ls" + std::string(120, ' ') + "; touch PWNED";
    EXPECT_EQ(visible_text(padded), "ls<120 spaces>; touch PWNED");
}

TEST(WrapToWidth, BreaksLongTextWithoutLosingAnyOfIt) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(wrap_to_width("", 10), Lines{""});
    EXPECT_EQ(wrap_to_width("abcdef", 10), Lines{"abcdef"});
    EXPECT_EQ(wrap_to_width("abcdefghij", 4), (Lines{"abcd", "efgh", "ij"}));
    // A wide character that does not fit starts the next line.
    EXPECT_EQ(wrap_to_width("ab你好", 3), (Lines{"ab", "你", "好"}));
}

}  // namespace
}  // namespace nolu::terminal
