#pragma once

// Where the shell integration wants the command run from the menu left for
// its history: the file NOLU_AGENT_HISTORY_FILE names.

#include <string>

namespace nolu::config {

// The file NOLU_AGENT_HISTORY_FILE names; "" when it is unset or empty, or
// when NOLU_AGENT_HISTORY is "off". Takes the variable out of the
// environment, so that the command that runs (and a nolu-agent it may start)
// never sees it. Called once, at start.
[[nodiscard]] std::string take_history_file();

}  // namespace nolu::config
