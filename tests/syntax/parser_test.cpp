// The parser on its own: how a line splits into simple commands, their
// redirections, pipelines and functions; substitutions are read, the text a
// program carries is not. Only text is read; nothing runs.

#include "syntax/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace nolu::syntax {
namespace {

// "program arg arg" per command, "-" for a command that runs no program.
std::vector<std::string> outline(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& c : parse(text).commands) {
        std::string line = c.has_program() ? std::string(c.program_name()) : "-";
        for (const auto& w : c.arguments()) {
            line += " " + w.text;
        }
        out.push_back(line);
    }
    return out;
}

TEST(ParserTest, ReadsSubstitutionsButNoProgramKnowledge) {
    struct Case {
        std::string_view text;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {"A=1 B=2 make -j4", {"make -j4"}},
        {"X=1", {"-"}},
        {"sudo rm x", {"sudo rm x"}},
        {"sh -c 'rm x'", {"sh -c rm x"}},
        {"echo $(rm x) | cat", {"echo $(rm x)", "rm x", "cat"}},
        {"a && (b; c) || { d; }", {"a", "b", "c", "d"}},
        {"while read l; do echo \"$l\"; done < f", {"read l", "echo $l", "-"}},
        {"[[ -n $(id -u) ]] && ls", {"id -u", "ls"}},
        {"for f in $(ls); do rm \"$f\"; done", {"ls", "-", "rm $f"}},
        {"case $x in a) one;; b|c) two;; esac", {"one", "two"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outline(c.text), c.commands) << c.text;
    }
}

TEST(ParserTest, ReadsRedirections) {
    const Script script = parse("cmd > out 2>> err.log &> all <in 2>&1");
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

TEST(ParserTest, KeepsHereDocumentBodies) {
    const Script script = parse("cat <<'END'\nline one\nEND\nls");
    ASSERT_EQ(script.commands.size(), 2U);
    ASSERT_EQ(script.commands[0].redirects.size(), 1U);
    EXPECT_EQ(script.commands[0].redirects[0].here_document, "line one\n");
    EXPECT_EQ(script.commands[1].program_name(), "ls");
}

TEST(ParserTest, TellsQuotedFromUnquotedExpansions) {
    const Script script = parse("rm \"$HOME\" '$HOME' x$Y \\$Z ${X}");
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
    for (const auto& w : args) {
        EXPECT_EQ(w.text.size(), w.quoting.size()) << w.text;
    }
}

TEST(ParserTest, JoinsPipelines) {
    const Script script = parse("a | b | c; d");
    ASSERT_EQ(script.commands.size(), 4U);
    EXPECT_TRUE(script.commands[0].pipes_into_next);
    EXPECT_TRUE(script.commands[1].pipes_into_next);
    EXPECT_FALSE(script.commands[2].pipes_into_next);
    EXPECT_EQ(script.commands[0].pipeline, script.commands[2].pipeline);
    EXPECT_NE(script.commands[2].pipeline, script.commands[3].pipeline);
}

// Which commands run in the background: "b" for each that does, "." for each
// that does not, in order.
TEST(ParserTest, TellsWhichCommandsRunInTheBackground) {
    struct Case {
        std::string_view text;
        std::string_view background;
    };
    const Case cases[] = {
        {"a & b", "b."},
        {"a | b &", "bb"},
        {"a && b &", "bb"},
        {"a; b || c &", ".bb"},
        {"x && (a) &", "bb"},
        {"(a & b)", "b."},
        {"(a; b) &", "bb"},
        {"( a && b ) & c", "bb."},
        {"{ a; b; } & c", "bb."},
        {"{ a; } > log 2>&1 &", "bb"},  // the group's redirections come between
        {"(a) & (b)", "b."},
        {"x; (a; (b) &); c", "..b."},
        {"(a); b &", ".b"},
        {"(a) ; & b", ".."},  // a stray & after ; runs nothing
        {"{ a; }; b &", ".b"},
        {"(a) | b &", "bb"},
        {"( echo $(date) ) &", "bb"},
        {"a &> log", "."},
        {"(a) &> log", ".."},
    };
    for (const auto& c : cases) {
        std::string got;
        for (const auto& command : parse(c.text).commands) {
            got += command.background ? 'b' : '.';
        }
        EXPECT_EQ(got, c.background) << c.text;
    }
}

// What a group writes is what its last command writes; `time` times a group.
TEST(ParserTest, PipesAGroupsOutputFromItsLastCommand) {
    for (const auto text : {"(a; b) | c", "{ a; b; } | c", "time { a; b; } | c"}) {
        const Script script = parse(text);
        ASSERT_EQ(outline(text), (std::vector<std::string>{"a", "b", "c"})) << text;
        EXPECT_FALSE(script.commands[0].pipes_into_next) << text;
        EXPECT_TRUE(script.commands[1].pipes_into_next) << text;
        EXPECT_EQ(script.commands[1].pipeline, script.commands[2].pipeline) << text;
    }
}

// A for loop's header holds its variable and words, and knows where its body ends.
TEST(ParserTest, KeepsALoopsVariableWordsAndBody) {
    const Script script = parse("for d in build \"$X\"; do rm -r \"$d\"; ls; done; pwd");
    ASSERT_EQ(outline("for d in build \"$X\"; do rm -r \"$d\"; ls; done; pwd"),
              (std::vector<std::string>{"-", "rm -r $d", "ls", "pwd"}));
    const auto& header = script.commands[0];
    EXPECT_EQ(header.loop_variable, "d");
    ASSERT_EQ(header.loop_values.size(), 2U);
    EXPECT_EQ(header.loop_values[0].text, "build");
    EXPECT_TRUE(header.loop_values[1].has_expansion());
    EXPECT_EQ(header.loop_end, 3U);
    const Script nested = parse("for a in x; do while true; do b; done; c; done");
    EXPECT_EQ(nested.commands[0].loop_end, nested.commands.size());
}

TEST(ParserTest, ListsDefinedFunctions) {
    const Script script = parse("greet() { echo hi; }; greet");
    EXPECT_EQ(script.functions, std::vector<std::string>{"greet"});
}

TEST(ParserTest, SurvivesUnterminatedText) {
    const std::string_view texts[] = {"'",     "\"abc", "$(",       "`",  "${",
                                      "((",    "<<EOF", "a |",      "\\", "case x in",
                                      "f() {", "$((1+", "echo $'\\"};
    for (const auto text : texts) {
        (void)parse(text);  // must not throw or crash
    }
    EXPECT_EQ(outline("echo 'open"), std::vector<std::string>{"echo open"});
}

}  // namespace
}  // namespace nolu::syntax
