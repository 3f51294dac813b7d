// Starting other programs: captured output for the probes, exit statuses
// (128+N for a signal) for the accepted command.

#include "base/process.hpp"

#include <gtest/gtest.h>

#include <system_error>

namespace nolu::base {
namespace {

TEST(RunCapture, TakesStandardOutputOnlyAndTheStatus) {
    const CapturedRun run = run_capture({"sh", "-c", "printf 'a\\0b'; echo err >&2; exit 4"});
    EXPECT_EQ(run.output, std::string("a\0b", 3));
    EXPECT_EQ(run.status, 4);
}

TEST(RunCapture, AMissingProgramThrows) {
    EXPECT_THROW(static_cast<void>(run_capture({"nolu-no-such-program-here"})), std::system_error);
}

TEST(RunShell, ReportsExitStatusOrSignal) {
    const struct {
        const char* command;
        int status;
    } cases[] = {
        {"true", 0},
        {"exit 3", 3},
        {"kill -TERM $$", 128 + 15},
        {"kill -KILL $$", 128 + 9},
        {"nolu-no-such-program-here 2>/dev/null", 127},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run_shell(c.command), c.status) << c.command;
    }
}

}  // namespace
}  // namespace nolu::base
