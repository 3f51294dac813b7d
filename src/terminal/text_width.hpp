#pragma once

// Text measured the way a terminal shows it: what the prompts need to keep one
// item on one screen line, and to tell a blank answer from a real one.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nolu::terminal {

// Number of characters (code points) in UTF-8 text; each byte of a malformed
// sequence counts as one character.
[[nodiscard]] std::size_t count_characters(std::string_view text);

// Screen cells `text` takes as fit_to_width shows it (a wide character two,
// a combining mark none).
[[nodiscard]] std::size_t display_width(std::string_view text);

// True when `text` holds nothing but whitespace (ASCII and Unicode spaces,
// such as the ideographic space U+3000).
[[nodiscard]] bool is_blank(std::string_view text);

// Makes `text` safe to show on one screen line of `columns` cells: control
// characters become caret notation (^J), tabs become a space, malformed
// bytes become '?', and text wider than `columns` is cut and ends in "...".
[[nodiscard]] std::string fit_to_width(std::string_view text, int columns);

// A run of this many blanks or more is shown by its count.
inline constexpr std::size_t kLongBlankRun = 4;

// A command as it must be shown before it runs: nothing in it may hide. Runs
// of kLongBlankRun or more spaces become "<N spaces>", a tab "<TAB>", control
// characters caret notation (^J, ^[, DEL ^?), C1 controls, format characters
// (zero-width ones, bidirectional overrides such as U+202E), other invisible
// ones and every space that is not U+0020 "<U+XXXX>", malformed bytes
// "<0xFF>". Everything else is kept.
[[nodiscard]] std::string visible_text(std::string_view text);

// Breaks `text` (already free of control characters) into pieces of at most
// `columns` cells each, never splitting a character. Nothing is cut.
[[nodiscard]] std::vector<std::string> wrap_to_width(std::string_view text, int columns);

}  // namespace nolu::terminal
