#pragma once

// Reading UTF-8 one character at a time, for the sanitisers that must tell a
// character from a stray byte without trusting the text.

#include <cstddef>
#include <string_view>

namespace nolu::base {

struct Utf8Character {
    std::size_t length = 1;   // bytes taken: at least 1
    bool valid = false;       // false: `length` bytes start no character
    char32_t code_point = 0;  // when valid
};

// The character at the front of `text`, which is not empty. Overlong forms,
// surrogates and values above U+10FFFF are not characters. When the front is
// ill-formed, `length` is its longest start that could have begun a
// character (the "maximal subpart"), so one U+FFFD can stand for each broken
// sequence.
[[nodiscard]] Utf8Character front_character(std::string_view text);

}  // namespace nolu::base
