// The reader with its knowledge of programs: wrappers are looked through and
// the command text that shells, eval, ssh, find -exec, ... carry is read as
// commands of its own. Only text is read; nothing runs.

#include "safety/carriers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace nolu::safety {
namespace {

// "program arg arg" per command, "-" for a command that runs no program.
std::vector<std::string> outline(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& c : read_commands(text).commands) {
        std::string line = c.has_program() ? std::string(c.program_name()) : "-";
        for (const auto& w : c.arguments()) {
            line += " " + w.text;
        }
        out.push_back(line);
    }
    return out;
}

struct OutlineCase {
    std::string_view text;
    std::vector<std::string> commands;
};

TEST(CarriersTest, SplitsLinesIntoCommands) {
    const OutlineCase cases[] = {
        {"ls -la", {"ls -la"}},
        {"a; b && c || d | e & f", {"a", "b", "c", "d", "e", "f"}},
        {"a\nb\n\nc", {"a", "b", "c"}},
        {"echo 'a b' \"c d\" e\\ f", {"echo a b c d e f"}},
        {"echo 'a;b' \"x|y\" \\&", {"echo a;b x|y &"}},
        {"echo $'tab\\there'", {"echo tab\there"}},
        {"ec'h'o hi", {"echo hi"}},
        {"\\rm -rf x", {"rm -rf x"}},
        {"/usr/bin/rm x", {"rm x"}},
        {"sudo -u bob env A=1 nice -n 5 rm x", {"rm x"}},
        {"FOO=1 BAR=2 make", {"make"}},
        {"X=1", {"-"}},
        {"command -v rm", {"-"}},
        {"(cd /tmp && ls)", {"cd /tmp", "ls"}},
        {"{ ls; pwd; }", {"ls", "pwd"}},
        {"if true; then ls; else pwd; fi", {"true", "ls", "pwd"}},
        {"for f in a b; do echo $f; done", {"echo $f"}},
        {"echo $(date) `whoami`", {"echo $(date) `whoami`", "date", "whoami"}},
        {"diff <(ls a) <(ls b)", {"diff <(ls a) <(ls b)", "ls a", "ls b"}},
        {"sh -c 'ls; pwd'", {"sh -c ls; pwd", "ls", "pwd"}},
        {"eval \"ls -l\"", {"eval ls -l", "ls -l"}},
        {"echo '# not a comment' # a comment", {"echo # not a comment"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outline(c.text), c.commands) << c.text;
    }
}

TEST(CarriersTest, MarksWhereReadAgainTextCameFrom) {
    struct Case {
        std::string_view text;
        std::string_view inner;
        Origin origin;
    };
    const Case cases[] = {
        {"echo $(rm x)", "rm", Origin::substitution},
        {"echo `rm x`", "rm", Origin::substitution},
        {"bash -c 'rm x'", "rm", Origin::shell_string},
        {"eval 'rm x'", "rm", Origin::eval_string},
        {"echo 'rm x' | sh", "rm", Origin::piped_text},
        {"sh <<< 'rm x'", "rm", Origin::here_document},
        {"ssh host 'rm x'", "rm", Origin::remote},
        {"find . -exec rm {} \\;", "rm", Origin::find_action},
    };
    for (const auto& c : cases) {
        const Script script = read_commands(c.text);
        bool found = false;
        for (const auto& command : script.commands) {
            if (command.program_name() == c.inner) {
                found = true;
                EXPECT_EQ(command.origin, c.origin) << c.text;
                EXPECT_NE(command.parent, kNoCommand) << c.text;
                EXPECT_GE(command.depth, 1) << c.text;
            }
        }
        EXPECT_TRUE(found) << c.text;
    }
}

}  // namespace
}  // namespace nolu::safety
