/*
 * Checks starts_background_jobs against commands that leave work running after they return and
 * commands that do not. True cases are '&' that backgrounds a command, group or subshell, nohup,
 * setsid, disown, or an '&' inside sh -c. False cases are '&' inside "&&", ">&", "&>", "|&", ";&",
 * quotes or an escape, "nohup" as an argument, and an '&' inside ssh's remote command.
 */
#include "app/background_jobs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nolu::app {
namespace {

TEST(StartsBackgroundJobs, TellsCommandsThatLeaveJobsRunning) {
    struct Case {
        std::string command;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"sleep 5 & echo done", true},
        {"long_task &", true},
        {"a && b &", true},
        {"(cd /tmp && make) &", true},
        {"{ sleep 1; echo late; } & echo now", true},
        {"{ make; } > build.log 2>&1 &", true},
        {"x=1; (sleep 1; echo late) & wait", true},
        {"(cd /tmp && make) ; echo done", false},
        {"sh -c 'worker &'", true},
        {"nohup ./server > log 2>&1", true},
        {"sudo nohup ./server", true},
        {"setsid logger-daemon", true},
        {"./start; disown", true},
        {"ls -l", false},
        {"a && b || c", false},
        {"echo 'a & b'", false},
        {"echo a\\&b", false},
        {"ls >&2", false},
        {"ls 2>&1 | less", false},
        {"make |& tee log", false},
        {"case $x in a) echo a ;& b) echo b ;; esac", false},
        {"cmd &>/dev/null", false},
        {"echo nohup", false},
        {"ssh host 'sleep 5 &'", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Streams the command so a failure names its case.
        EXPECT_EQ(starts_background_jobs(c.command), c.expected) << c.command;
    }
}

}  // namespace
}  // namespace nolu::app
