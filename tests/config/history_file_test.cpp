// Where the shell integration wants the accepted command left: read once,
// and taken out of the environment the command will run in.

#include "config/history_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_env.hpp"

namespace nolu::config {
namespace {

TEST(TakeHistoryFile, IsTakenOutOfTheEnvironmentAndCanBeSwitchedOff) {
    struct Case {
        std::optional<std::string> file;
        std::optional<std::string> setting;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"/run/user/1000/nolu-agent.x/command", std::nullopt,
         "/run/user/1000/nolu-agent.x/command"},
        {"/tmp/nolu-agent.x/command", "on", "/tmp/nolu-agent.x/command"},
        {"/tmp/nolu-agent.x/command", "off", ""},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const testing::ScopedEnv file("NOLU_AGENT_HISTORY_FILE", c.file);
        const testing::ScopedEnv setting("NOLU_AGENT_HISTORY", c.setting);
        EXPECT_EQ(take_history_file(), c.expected);
        // The command that runs must not find it and leave a note of its own.
        EXPECT_EQ(std::getenv("NOLU_AGENT_HISTORY_FILE"), nullptr);
    }
}

}  // namespace
}  // namespace nolu::config
