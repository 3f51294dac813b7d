// What the destructive-command check says of a line, for the classifier's
// table tests: whether it warns, and its findings spelled out for a failure
// message.

#pragma once

#include <string>
#include <string_view>

#include "safety/classifier.hpp"

namespace nolu::testing {

inline bool flagged(std::string_view command) { return !safety::classify_command(command).empty(); }

inline std::string describe(std::string_view command) {
    std::string out(command);
    for (const auto& f : safety::classify_command(command)) {
        out += "\n    " + std::string(to_string(f.kind)) + ": " + f.reason;
    }
    return out;
}

}  // namespace nolu::testing
