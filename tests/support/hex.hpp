#pragma once

// Bytes as lowercase hex, for the drivers that report texts through a
// terminal whose newline translation would otherwise blur them.

#include <string>
#include <string_view>

inline std::string hex(std::string_view bytes) {
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4U];
        out += digits[byte & 0x0fU];
    }
    return out;
}
