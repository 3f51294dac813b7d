// The lexer: how text splits into words, redirections and operators, with
// quotes removed, expansions kept as written and substitution bodies found.
// Only text is read; nothing runs.

#include "syntax/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace nolu::syntax {
namespace {

// One entry per token: the word's text, "<op>" for an operator, "[fd op target]"
// for a redirection (fd left out when none was written).
std::vector<std::string> tokens(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& t : lex(text)) {
        switch (t.kind) {
            case TokenKind::word:
                out.push_back(t.word.text);
                break;
            case TokenKind::op:
                out.push_back("<" + (t.op == "\n" ? std::string("NL") : t.op) + ">");
                break;
            case TokenKind::redirect:
                out.push_back("[" + (t.redirect.fd >= 0 ? std::to_string(t.redirect.fd) : "") +
                              t.redirect.op + " " + t.redirect.target.text + "]");
                break;
        }
    }
    return out;
}

TEST(LexerTest, CutsTextIntoTokens) {
    struct Case {
        std::string_view text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"ls  -la\t/tmp", {"ls", "-la", "/tmp"}},
        {"a;b&&c||d|e&f|&g",
         {"a", "<;>", "b", "<&&>", "c", "<||>", "d", "<|>", "e", "<&>", "f", "<|&>", "g"}},
        {"a\nb", {"a", "<NL>", "b"}},
        {"(a) { b; }", {"<(>", "a", "<)>", "{", "b", "<;>", "}"}},
        {"case x in a) b;; c) d;& esac",
         {"case", "x", "in", "a", "<)>", "b", "<;;>", "c", "<)>", "d", "<;&>", "esac"}},
        {"'a b'\"c d\"e\\ f", {"a bc de f"}},
        {"a\\\nb", {"ab"}},
        {"$'\\x41\\t\\101'", {"A\tA"}},
        {"echo $(a b) `c` ${d} $((1+2))", {"echo", "$(a b)", "`c`", "${d}", "$((1+2))"}},
        {"echo \"$(a \"b c\")\"", {"echo", "$(a \"b c\")"}},
        {"cmd >out 2>>err &>all <in 2>&1 <>rw >|f",
         {"cmd", "[> out]", "[2>> err]", "[&> all]", "[< in]", "[2>& 1]", "[<> rw]", "[>| f]"}},
        {"x=(a b) !(c) @(d)", {"x=(a b)", "!(c)", "@(d)"}},
        {"diff <(a) >(b)", {"diff", "<(a)", ">(b)"}},
        {"echo a # b c", {"echo", "a"}},
        {"echo a#b", {"echo", "a#b"}},
        {"((i++)); x", {"<((>", "<;>", "x"}},
        {"cat <<<'w x'", {"cat", "[<<< w x]"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tokens(c.text), c.tokens) << c.text;
    }
}

TEST(LexerTest, MarksHowEachByteWasQuoted) {
    struct Case {
        std::string_view text;
        std::string_view word;
        std::string_view quoting;
    };
    const Case cases[] = {
        {"a'b'\"c\"\\d", "abcd", "uldl"},
        {"$'\\n'x", "\nx", "lu"},
        {"\"$X\"$Y", "$X$Y", "dduu"},
        {"\"\\$\\\\\"", "$\\", "ll"},
    };
    for (const auto& c : cases) {
        const auto all = lex(c.text);
        ASSERT_EQ(all.size(), 1U) << c.text;
        EXPECT_EQ(all[0].word.text, c.word) << c.text;
        EXPECT_EQ(all[0].word.quoting, c.quoting) << c.text;
    }
}

TEST(LexerTest, FindsSubstitutionBodiesAndHereDocuments) {
    struct Case {
        std::string_view text;
        std::vector<std::string> bodies;  // of every token, in order
    };
    const Case cases[] = {
        {"echo $(rm x) `rm y`", {"rm x", "rm y"}}, {"echo \"$(a)\" '$(b)'", {"a"}},
        {"echo `a \\`b\\``", {"a `b`"}},           {"diff <(ls a) > $(c)", {"ls a", "c"}},
        {"echo $((1 + 2)) ${x:-$(d)}", {"d"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> bodies;
        for (const auto& t : lex(c.text)) {
            bodies.insert(bodies.end(), t.bodies.begin(), t.bodies.end());
        }
        EXPECT_EQ(bodies, c.bodies) << c.text;
    }
    const auto here = lex("cat <<-END >f\n\tone\n\tEND\nls");
    ASSERT_GE(here.size(), 3U);
    EXPECT_EQ(here[1].redirect.here_document, "\tone\n");
    EXPECT_EQ(here[2].redirect.target.text, "f");
    EXPECT_EQ(here.back().word.text, "ls");
}

TEST(LexerTest, EndsExpansionsWhereTheShellWould) {
    struct Case {
        std::string_view text;
        std::size_t at;
        std::size_t end;
    };
    const Case cases[] = {
        {"$HOME/x", 0, 5}, {"${A:-b}c", 0, 7}, {"$(a (b) c)d", 0, 10}, {"`a`b", 0, 3},
        {"$1x", 0, 2},     {"x$", 1, 2},       {"$(open", 0, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(end_of_expansion(c.text, c.at), c.end) << c.text;
    }
}

}  // namespace
}  // namespace nolu::syntax
