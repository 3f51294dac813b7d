/*
 * Two wrappers over std::getenv that copy the value out: env_text turns unset into an empty
 * string, env_value turns unset or empty into nothing.
 */
#include "base/env.hpp"

#include <cstdlib>

namespace nolu::base {

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace nolu::base
