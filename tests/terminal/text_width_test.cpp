#include "terminal/text_width.hpp"

#include <gtest/gtest.h>

namespace nolu::terminal {
namespace {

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

}  // namespace
}  // namespace nolu::terminal
