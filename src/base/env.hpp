#pragma once

// Reading the process environment. Every setting the program takes from the
// environment goes through these two, so "unset" and "empty" mean the same
// thing wherever the caller wants them to.

#include <optional>
#include <string>

namespace nolu::base {

// The variable's value; "" when it is unset.
[[nodiscard]] std::string env_text(const char* name);

// The variable's value; nothing when it is unset or empty.
[[nodiscard]] std::optional<std::string> env_value(const char* name);

}  // namespace nolu::base
