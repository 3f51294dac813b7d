#pragma once

#include <string_view>

namespace nolu::utils {

// The ASCII white space characters: space, tab, line feed, carriage return,
// form feed and vertical tab.
inline constexpr std::string_view kAsciiWhitespace = " \t\n\r\f\v";

// `text` without the leading and trailing characters that are in `chars`.
[[nodiscard]] std::string_view trim(std::string_view text,
                                    std::string_view chars = kAsciiWhitespace);

// True when `s` is well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view s);

// True when the first code point of `s` has the Unicode general category Lo
// (letters of caseless scripts: CJK ideographs, Hangul, kana, Arabic, ...).
[[nodiscard]] bool is_chinese_start(std::string_view s);

}  // namespace nolu::utils
