#pragma once

// The escape sequences the terminal code writes, each defined once: the
// colours text is wrapped in, and the line erase the prompts and the spinner
// redraw with.

#include <string_view>

namespace nolu::terminal::ANSICOLOR {  // NOLINT(readability-identifier-naming): the colour table's
                                       // name

inline constexpr std::string_view RED = "\x1b[91m";
inline constexpr std::string_view GREEN = "\x1b[92m";
inline constexpr std::string_view YELLOW = "\x1b[93m";
inline constexpr std::string_view BLUE = "\x1b[94m";
inline constexpr std::string_view WEAKEN = "\x1b[2m";
// The attributes and the colour a rendered Markdown answer adds (on top of
// GREEN): strong text and headings, emphasis, code.
inline constexpr std::string_view BOLD = "\x1b[1m";
inline constexpr std::string_view ITALIC = "\x1b[3m";
inline constexpr std::string_view CODE = "\x1b[36m";
// Bold cyan: the menu's current item.
inline constexpr std::string_view HIGHLIGHT = "\x1b[1;36m";
// Written after coloured text.
inline constexpr std::string_view RESET = "\x1b[0m";

}  // namespace nolu::terminal::ANSICOLOR

namespace nolu::terminal {

// Back to the start of the line, then erase all of it.
inline constexpr std::string_view kEraseLine = "\r\x1b[2K";

}  // namespace nolu::terminal
