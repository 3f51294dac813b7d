// Which programs a line names.

#include "safety/programs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace nolu::safety {
namespace {

// Each program appears once, in order of first use. Builtins, keywords, functions the line defines
// and words that start with an expansion are left out. Wrappers such as sudo, env and nice are
// listed along with what they run, and so is the text given to bash -c, but not ssh's remote
// string. time itself is not listed.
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

TEST(ProgramsTest, KnowsBuiltinsAndKeywords) {
    for (const auto name : {"cd", "export", "source", ".", "[[", "if", "then", "alias", "eval"}) {
        EXPECT_TRUE(is_shell_builtin_or_keyword(name)) << name;
    }
    // An empty name is not a builtin or keyword.
    for (const auto name : {"ls", "htop", "rm", "sudo", ""}) {
        EXPECT_FALSE(is_shell_builtin_or_keyword(name)) << name;
    }
}

}  // namespace
}  // namespace nolu::safety
