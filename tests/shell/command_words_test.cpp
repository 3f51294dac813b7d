// The shell-aware reader: how a line splits into simple commands, what their
// words are after quote removal, which text is read again, and the
// redirections. Only text is read; nothing runs.

#include "shell/command_words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace nolu::shell {
namespace {

// "program arg arg" per command, "-" for a command that runs no program.
std::vector<std::string> outline(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& c : read_commands(text).commands) {
        // program_name gives the name without its directory, so "/usr/bin/rm x" prints "rm x".
        // Wrapper words and assignments before the program never show, since only the arguments
        // after it are appended.
        std::string line = c.has_program() ? std::string(c.program_name()) : "-";
        for (const auto& w : c.arguments()) {
            line += " " + w.text;
        }
        out.push_back(line);
    }
    return out;
}

// Used only by SplitsLinesIntoCommands.
struct OutlineCase {
    std::string_view text;
    std::vector<std::string> commands;
};

TEST(CommandWordsTest, SplitsLinesIntoCommands) {
    // An outer command keeps its substitution or -c/eval text as written, and the commands read
    // from that text follow it. A for or if header yields only the commands it runs, "true" among
    // them. A '#' inside quotes stays in the word.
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

TEST(CommandWordsTest, MarksWhereReadAgainTextCameFrom) {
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
    // Every inner rm must carry the expected origin, a parent other than kNoCommand and a depth of
    // at least 1. found catches a case where the inner command was never read at all.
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

TEST(CommandWordsTest, ReadsRedirections) {
    // The five redirections come back in the order written. The descriptor number before ">>" is
    // kept as fd 2. Only ">" truncates, "<" writes no file, and "2>&1" copies a descriptor rather
    // than naming a file.
    const Script script = read_commands("cmd > out 2>> err.log &> all <in 2>&1");
    ASSERT_EQ(script.commands.size(), 1U);
    const auto& r = script.commands[0].redirects;
    ASSERT_EQ(r.size(), 5U);
    EXPECT_EQ(r[0].op, ">");
    EXPECT_EQ(r[0].target.text, "out");
    EXPECT_TRUE(r[0].truncates());
    EXPECT_EQ(r[1].fd, 2);
    EXPECT_EQ(r[1].op, ">>");
    EXPECT_TRUE(r[1].writes_file());
    EXPECT_FALSE(r[1].truncates());
    EXPECT_EQ(r[2].op, "&>");
    EXPECT_EQ(r[3].op, "<");
    EXPECT_FALSE(r[3].writes_file());
    EXPECT_FALSE(r[4].writes_file());  // 2>&1 copies a descriptor
}

TEST(CommandWordsTest, KeepsHereDocumentBodies) {
    // The body ends with its newline but leaves out the END line, and the line after END is read
    // as a separate command.
    const Script script = read_commands("cat <<'END'\nline one\nEND\nls");
    ASSERT_EQ(script.commands.size(), 2U);
    ASSERT_EQ(script.commands[0].redirects.size(), 1U);
    EXPECT_EQ(script.commands[0].redirects[0].here_document, "line one\n");
    EXPECT_EQ(script.commands[1].program_name(), "ls");
}

TEST(CommandWordsTest, TellsQuotedFromUnquotedExpansions) {
    // Double quotes keep "$HOME" a single expansion, while in single quotes each of the five
    // characters is marked 'l' and nothing expands. "x$Y" has an expansion but is not a single
    // one. "\$Z" is escaped, and "${X}" is a single expansion.
    const Script script = read_commands("rm \"$HOME\" '$HOME' x$Y \\$Z ${X}");
    const auto args = script.commands.at(0).arguments();
    ASSERT_EQ(args.size(), 5U);
    EXPECT_TRUE(args[0].has_expansion());
    EXPECT_TRUE(args[0].is_single_expansion());
    EXPECT_FALSE(args[1].has_expansion());
    EXPECT_EQ(args[1].quoting, "lllll");
    EXPECT_TRUE(args[2].has_expansion());
    EXPECT_FALSE(args[2].is_single_expansion());
    EXPECT_FALSE(args[3].has_expansion());
    EXPECT_TRUE(args[4].is_single_expansion());
    // Quoting always holds one mark per character of text.
    for (const auto& w : args) {
        EXPECT_EQ(w.text.size(), w.quoting.size()) << w.text;
    }
}

TEST(CommandWordsTest, JoinsPipelines) {
    // Within a|b|c the first two pipe into the next and c does not, being last. All three share a
    // pipeline id that differs from d's.
    const Script script = read_commands("a | b | c; d");
    ASSERT_EQ(script.commands.size(), 4U);
    EXPECT_TRUE(script.commands[0].pipes_into_next);
    EXPECT_TRUE(script.commands[1].pipes_into_next);
    EXPECT_FALSE(script.commands[2].pipes_into_next);
    EXPECT_EQ(script.commands[0].pipeline, script.commands[2].pipeline);
    EXPECT_NE(script.commands[2].pipeline, script.commands[3].pipeline);
}

TEST(CommandWordsTest, ListsDefinedFunctions) {
    const Script script = read_commands("greet() { echo hi; }; greet");
    EXPECT_EQ(script.functions, std::vector<std::string>{"greet"});
}

TEST(CommandWordsTest, SurvivesUnterminatedText) {
    // Each text stops mid-construct. The only check is that reading returns.
    const std::string_view texts[] = {"'",     "\"abc", "$(",       "`",  "${",
                                      "((",    "<<EOF", "a |",      "\\", "case x in",
                                      "f() {", "$((1+", "echo $'\\"};
    for (const auto text : texts) {
        (void)read_commands(text);  // must not throw or crash
    }
    // An open quote runs to the end of the text, so its contents still become a word.
    EXPECT_EQ(outline("echo 'open"), std::vector<std::string>{"echo open"});
}

}  // namespace
}  // namespace nolu::shell
