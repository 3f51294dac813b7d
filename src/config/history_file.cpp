/*
 * Hands over the history file path once, removing its variable from the environment, and yields ""
 * when history is off.
 */
#include "config/history_file.hpp"

#include <cstdlib>

#include "base/env.hpp"

namespace nolu::config {

std::string take_history_file() {
    std::string path = base::env_text("NOLU_AGENT_HISTORY_FILE");
    ::unsetenv("NOLU_AGENT_HISTORY_FILE");
    if (base::env_text("NOLU_AGENT_HISTORY") == "off") {
        return "";
    }
    return path;
}

}  // namespace nolu::config
