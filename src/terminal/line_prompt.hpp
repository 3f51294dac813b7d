#pragma once

// The one-line text prompt, with GNU readline's full line editing.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/keyboard.hpp"

namespace nolu::terminal {

struct LinePromptOptions {
    // Text already on the line when the prompt opens, ready to edit.
    std::string prefill;
    // Called on Enter: a message refuses the line (the prompt stays open and
    // shows the message under it), nothing accepts it.
    std::function<std::optional<std::string>(std::string_view)> validator;
    // Keep accepted lines for recall with the up arrow, in memory only.
    bool remember = false;
    // Drop keys typed before the prompt opened (a question about a command
    // must be answered after it is seen).
    bool discard_typeahead = false;
};

// Shows `message` and reads one line. Text before the message's last line
// feed is printed once above the line being edited. Returns nothing when the
// user cancels with Ctrl+C, or with Ctrl+D on an empty line (or the input
// ends). Throws base::TerminalUnavailable when there is no keyboard to read.
[[nodiscard]] std::optional<std::string> read_line(const Keyboard& keyboard,
                                                   const std::string& message,
                                                   const LinePromptOptions& options);

}  // namespace nolu::terminal
