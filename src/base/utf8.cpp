#include "base/utf8.hpp"

namespace nolu::base {

Utf8Character front_character(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t cp = 0;
    if (lead < 0x80) {
        return {1, true, lead};
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0FU;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07U;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        return {1, false, 0};
    }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        if (i >= text.size()) {
            return {i, false, 0};
        }
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < low || b > high) {
            return {i, false, 0};
        }
        low = 0x80;
        high = 0xBF;
        cp = (cp << 6U) | (b & 0x3FU);
    }
    return {i, true, cp};
}

}  // namespace nolu::base
