// Which programs a line names, and whether PATH finds them. The PATH test
// creates a file with the executable bit in a temporary directory; it is
// looked up, never run.

#include "shell/programs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "shell/path_lookup.hpp"
#include "support/temp_env.hpp"

namespace nolu::shell {
namespace {

// The same cases as the safety version, here answered by the shell reader's programs_named: names
// are unique and in order of first use. Builtins, keywords, defined functions and expansions are
// left out, and wrappers are listed with what they run.
TEST(ProgramsTest, NamesTheProgramsALineStarts) {
    struct Case {
        std::string_view line;
        std::vector<std::string> programs;
    };
    const Case cases[] = {
        {"htop", {"htop"}},
        {"ls -la | grep x && wc -l", {"ls", "grep", "wc"}},
        {"sudo htop", {"sudo", "htop"}},
        {"env A=1 nice -n 5 foo", {"env", "nice", "foo"}},
        {"A=1 foo", {"foo"}},
        {"cd /tmp && export X=1 && source env.sh", {}},
        {"if true; then echo hi; fi", {}},
        {"greet() { echo hi; }; greet", {}},
        {"$EDITOR file", {}},
        {"ssh host 'htop'", {"ssh"}},
        {"./configure && make", {"./configure", "make"}},
        {"/usr/bin/foo", {"/usr/bin/foo"}},
        {"echo $(whoami)", {"whoami"}},
        {"bash -c 'foo; bar'", {"bash", "foo", "bar"}},
        {"ls; ls", {"ls"}},
        {"command -v htop", {}},
        {"time make", {"make"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(programs_named(c.line), c.programs) << c.line;
    }
}

// An empty name is neither a builtin nor a keyword.
TEST(ProgramsTest, KnowsBuiltinsAndKeywords) {
    for (const auto name : {"cd", "export", "source", ".", "[[", "if", "then", "alias", "eval"}) {
        EXPECT_TRUE(is_shell_builtin_or_keyword(name)) << name;
    }
    for (const auto name : {"ls", "htop", "rm", "sudo", ""}) {
        EXPECT_FALSE(is_shell_builtin_or_keyword(name)) << name;
    }
}

// Each test gets two files in dir_'s directory that differ only in mode. The mode 0755 sets the
// executable bits and 0644 sets none. An ASSERT in SetUp stops the test when chmod fails.
class PathLookupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tool_ = dir_.file("fake-tool");
        std::ofstream(tool_) << "not a real program\n";
        ASSERT_EQ(::chmod(tool_.c_str(), 0755), 0);
        plain_ = dir_.file("plain-file");
        std::ofstream(plain_) << "no executable bit\n";
        ASSERT_EQ(::chmod(plain_.c_str(), 0644), 0);
    }

    testing::TempDir dir_;
    std::string tool_;
    std::string plain_;
};

TEST_F(PathLookupTest, FindsExecutablesInPathDirectories) {
    // A directory in PATH that does not exist is skipped and the search goes on to the next one.
    // An empty PATH, a file with no executable bit, a missing name and an empty name all find
    // nothing.
    const std::string path = "/nonexistent-dir:" + dir_.path();
    EXPECT_TRUE(is_on_path("fake-tool", path));
    EXPECT_FALSE(is_on_path("fake-tool", "/nonexistent-dir"));
    EXPECT_FALSE(is_on_path("fake-tool", ""));
    EXPECT_FALSE(is_on_path("plain-file", path));  // not executable
    EXPECT_FALSE(is_on_path("missing", path));
    EXPECT_FALSE(is_on_path("", path));
}

TEST_F(PathLookupTest, ChecksAProgramWithAPathAsGiven) {
    // tool_ is a path, so it is checked as given and the PATH argument is not searched. A
    // directory is rejected even though directories carry execute bits.
    EXPECT_TRUE(is_on_path(tool_, "/nonexistent-dir"));
    EXPECT_FALSE(is_on_path(plain_, "/nonexistent-dir"));
    EXPECT_FALSE(is_on_path(dir_.path(), dir_.path()));  // a directory is not a program
}

}  // namespace
}  // namespace nolu::shell
