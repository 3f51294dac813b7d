// The real shell port's look before a command runs: the warning from the
// classifier and the programs PATH does not hold. Nothing is run.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/terminal_console.hpp"
#include "support/temp_env.hpp"

namespace nolu::app {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// The two files with owner_all permissions count as present programs. The read-only file counts as
// missing only where it stands as a command, not as an argument of nolu-wrapper. cd, echo and
// export are never reported.
TEST(SystemShellTest, NamesTheProgramsPathDoesNotHold) {
    TempDir bin;
    for (const char* program : {"nolu-present", "nolu-wrapper"}) {
        const std::string path = bin.write(program, "not a program\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    const std::string not_executable = bin.write("nolu-plain-file", "text\n");
    std::filesystem::permissions(not_executable, std::filesystem::perms::owner_read);
    SystemShell shell;
    {
        const ScopedEnv path("PATH", bin.path());
        EXPECT_EQ(shell.missing_programs(
                      "nolu-present | nolu-absent && cd /tmp && nolu-wrapper nolu-plain-file"),
                  (std::vector<std::string>{"nolu-absent"}));
        EXPECT_EQ(shell.missing_programs("nolu-wrapper; nolu-plain-file x"),
                  (std::vector<std::string>{"nolu-plain-file"}));
        EXPECT_TRUE(shell.missing_programs("echo hi; export X=1").empty());
    }
    // With PATH unset, no program is reported missing.
    const ScopedEnv no_path("PATH", std::nullopt);
    EXPECT_TRUE(shell.missing_programs("nolu-absent").empty());
}

// judge returns the classifier's findings for the whole line: "shutdown now" after ";" gives one
// power finding, and "ls -la" gives none.
TEST(SystemShellTest, JudgesWithTheClassifier) {
    SystemShell shell;
    const auto findings = shell.judge("ls; shutdown now");
    ASSERT_EQ(findings.size(), 1U);
    EXPECT_EQ(findings[0].kind, safety::Kind::power);
    EXPECT_TRUE(shell.judge("ls -la").empty());
}

}  // namespace
}  // namespace nolu::app
