#pragma once

#include <string_view>

namespace nolu::terminal::ANSICOLOR {  // NOLINT(readability-identifier-naming): the colour table's
                                       // name

inline constexpr std::string_view RED = "\x1b[91m";
inline constexpr std::string_view GREEN = "\x1b[92m";
inline constexpr std::string_view YELLOW = "\x1b[93m";
inline constexpr std::string_view BLUE = "\x1b[94m";
inline constexpr std::string_view WEAKEN = "\x1b[2m";
// Written after coloured text.
inline constexpr std::string_view RESET = "\x1b[0m";

}  // namespace nolu::terminal::ANSICOLOR
