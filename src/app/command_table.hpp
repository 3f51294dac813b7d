#pragma once

// Maps the first command-line word to a controller operation and binds the
// remaining words to its parameters, by position or by name (--model, ...).

#include <string>
#include <vector>

#include "app/controller.hpp"

namespace nolu::app {

// Runs the one command named on the command line and returns the exit status
// for the outcomes it decides: 0 after the operation returns, 1 for a
// command-line mistake (reported with the usage text). Failures inside the
// operation propagate to the caller.
int run_command_line(ZelController& controller, int argc, const char* const* argv);

// True for `cmd` with --print (before any "--"): the command line whose
// standard output carries a found command and nothing else.
[[nodiscard]] bool prints_only(int argc, const char* const* argv);

// A command word, its parameter names in positional order, and its flags.
struct CommandWord {
    std::string word;
    std::vector<std::string> params;
    std::vector<std::string> flags;  // without the leading "--"
};

// The command table's words, in its order: what the bash completion, the
// man page and the README list (a unit test holds them to it).
[[nodiscard]] std::vector<CommandWord> command_words();

}  // namespace nolu::app
