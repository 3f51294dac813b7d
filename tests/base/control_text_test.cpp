#include "base/control_text.hpp"

#include <gtest/gtest.h>

#include <string>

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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_controls(c.text), c.shown) << c.text;
    }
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
