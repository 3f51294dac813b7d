#pragma once

#include <string_view>

namespace nolu::utils {

// True when `s` is well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view s);

// True when the first code point of `s` has the Unicode general category Lo
// (letters of caseless scripts: CJK ideographs, Hangul, kana, Arabic, ...).
[[nodiscard]] bool is_chinese_start(std::string_view s);

}  // namespace nolu::utils
