#pragma once

// Judges a shell command by its text: does it destroy data, lock the user
// out, weaken the system's security or run code fetched from the network?
// Pure: it runs nothing and touches no file.

#include <string>
#include <string_view>
#include <vector>

namespace nolu::safety {

struct Finding {
    std::string kind;    // a short tag for the log: "recursive-delete", "disk-write", ...
    std::string reason;  // what the command does, in plain words, to follow "warning: "
};

// Every finding for `command`, each once, in the order the command's parts
// appear. Empty for a harmless command.
[[nodiscard]] std::vector<Finding> classify_command(std::string_view command);

}  // namespace nolu::safety
