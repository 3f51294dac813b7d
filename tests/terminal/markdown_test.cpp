#include "terminal/markdown.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace nolu::terminal {
namespace {

// Expected output is written with the escape sequences spelt as tags, so a
// case reads as what the terminal gets: {G} green, {C} the code colour, {B}
// bold, {I} italic, {D} dim, {R} reset.
std::string bytes(std::string_view tagged) {
    const std::pair<std::string_view, std::string_view> tags[] = {
        {"{G}", "\x1b[92m"}, {"{C}", "\x1b[36m"}, {"{B}", "\x1b[1m"},
        {"{I}", "\x1b[3m"},  {"{D}", "\x1b[2m"},  {"{R}", "\x1b[0m"},
    };
    std::string out;
    for (std::size_t i = 0; i < tagged.size();) {
        bool tag = false;
        for (const auto& [name, sequence] : tags) {
            if (tagged.substr(i, name.size()) == name) {
                out.append(sequence);
                i += name.size();
                tag = true;
                break;
            }
        }
        if (!tag) {
            out.push_back(tagged[i++]);
        }
    }
    return out;
}

std::string render_pieces(const std::vector<std::string_view>& pieces) {
    MarkdownStream stream;
    std::string out;
    for (const auto piece : pieces) {
        stream.feed(piece, out);
    }
    stream.finish(out);
    return out;
}

std::string render(std::string_view answer) { return render_pieces({answer}); }

std::string rule() {
    std::string out;
    for (std::size_t k = 0; k < MarkdownStream::kRuleWidth; ++k) {
        out += "─";
    }
    return out;
}

struct Case {
    const char* name;
    std::string answer;
    std::string expected;  // tagged
};

std::vector<Case> answers() {
    const std::string x70(70, 'x');
    std::string dashes;  // "- - - ...": a rule or a list, undecided for 70 bytes
    for (int k = 0; k < 35; ++k) {
        dashes += "- ";
    }
    return {
        {"plain text", "Hello world\nsecond line\n", "{G}Hello world\nsecond line\n{R}"},
        {"heading", "## Set up\ntext\n", "{G}{B}Set up\n{R}{G}text\n{R}"},
        {"strong", "Use **ls -l** now", "{G}Use {R}{G}{B}ls -l{R}{G} now{R}"},
        {"emphasis", "*very* good", "{G}{I}very{R}{G} good{R}"},
        {"strong emphasis", "***both*** x", "{G}{B}{I}both{R}{G} x{R}"},
        {"emphasis inside strong", "**a *b* c**", "{G}{B}a {R}{G}{B}{I}b{R}{G}{B} c{R}"},
        {"inline code", "Run `ls` here", "{G}Run {R}{C}ls{R}{G} here{R}"},
        {"code inside strong", "**use `rm -i`**", "{G}{B}use {R}{C}{B}rm -i{R}"},
        {"double backticks hold a backtick", "`` a`b `` ok", "{C}a`b{R}{G} ok{R}"},
        {"marks inside code stay", "`**not bold**`", "{C}**not bold**{R}"},
        {"fence with language", "Try:\n```bash\nls -l\n  echo *hi*\n```\nDone\n",
         "{G}Try:\n{R}{G}{D}bash\n{R}{C}ls -l\n  echo *hi*\n{R}{G}Done\n{R}"},
        {"fence without language", "```\nx = 1\n\n```\n", "{C}x = 1\n\n{R}"},
        {"tilde fence, longer closing run", "~~~py\nprint(1)\n~~~~\nend",
         "{G}{D}py\n{R}{C}print(1)\n{R}{G}end{R}"},
        {"a shorter run does not close a fence", "````\n```\n````\n", "{C}```\n{R}"},
        {"unclosed fence at the end", "```sh\nmake", "{G}{D}sh\n{R}{C}make{R}"},
        {"nested bullets", "- one\n  - two\n    * three\n+ four\n",
         "{G}  • one\n    • two\n      • three\n  • four\n{R}"},
        {"numbered", "1. first\n2) second\n10. tenth\n",
         "{G}  1. first\n  2) second\n  10. tenth\n{R}"},
        {"bullet with strong", "* **Name**: x\n", "{G}  • {R}{G}{B}Name{R}{G}: x\n{R}"},
        {"fence inside a list", "1. Run:\n   ```sh\n   make\n   ```\n2. Done\n",
         "{G}  1. Run:\n{R}{G}{D}sh\n{R}{C}   make\n{R}{G}  2. Done\n{R}"},
        {"quote", "> note *this*\n>\n", "{G}{D}│ {R}{G}note {R}{G}{I}this\n{R}{G}{D}│ \n{R}"},
        {"quoted list", "> - a\n", "{G}{D}│ {R}{G}  • a\n{R}"},
        {"rules", "a\n---\n* * *\n___\nb",
         "{G}a\n{R}{G}{D}" + rule() + "\n" + rule() + "\n" + rule() + "\n{R}{G}b{R}"},
        {"not rules", "--x\n-- y\n", "{G}--x\n-- y\n{R}"},
        {"link", "See [the *docs*](https://x.org/a_b) now",
         "{G}See the {R}{G}{I}docs{R}{G}{D} (https://x.org/a_b){R}{G} now{R}"},
        {"brackets that are no link", "a[i] and [1]: x", "{G}a[i] and [1]: x{R}"},
        {"table", "| a | bb |\n|---|--:|\n| ccc | d |\n| e |\nafter\n",
         "{G}{B}a{R}{G}  {R}{G}{D} │ {R}{G}{B}bb\n{R}{G}{D}────┼───\n{R}{G}ccc{R}{G}{D} │ "
         "{R}{G} d\ne  {R}{G}{D} │ {R}{G}  \nafter\n{R}"},
        {"table with marks, centred, at the end", "|`x`|**long cell**|\n|:-:|:--|\n|1|2|",
         "{C}{B}x{R}{G}{D} │ {R}{G}{B}long cell\n{R}{G}{D}──┼──────────\n{R}{G}1{R}{G}{D} │ "
         "{R}{G}2{R}"},
        {"pipe lines that are no table", "| grep foo\n| sort\n\nnext\n",
         "{G}| grep foo\n| sort\n\nnext\n{R}"},
        {"unclosed strong at the end", "This is **bold", "{G}This is **bold{R}"},
        {"unclosed strong at a line end", "**a\nb**", "{G}**a\nb**{R}"},
        {"unclosed emphasis around code", "a *b `c` d", "{G}a *b {R}{C}c{R}{G} d{R}"},
        {"arithmetic is no mark", "2 * 3 = 6 and 2*x", "{G}2 * 3 = 6 and 2*x{R}"},
        {"escapes", "\\*not\\* \\`x\\` C:\\dir", "{G}*not* `x` C:\\dir{R}"},
        {"underscores are left alone", "my_var_name __init__", "{G}my_var_name __init__{R}"},
        {"held past the bound: shown as written", "**" + x70 + " end**",
         "{G}**" + x70 + " end**{R}"},
        {"a line start undecided past the bound is text", dashes + "x\n- y",
         "{G}" + dashes + "x\n  • y{R}"},
        {"a long plain line start", std::string(70, '-') + " x",
         "{G}" + std::string(70, '-') + " x{R}"},
        {"marks right after marks", "**a**`b`*c*\\*d", "{G}{B}a{R}{C}b{R}{G}{I}c{R}{G}*d{R}"},
        {"a code span hides a closing run", "**x ```y|**```", "{G}{B}x ```y|{R}{G}```{R}"},
        {"sanitised controls are text", "^[[31m `^[`", "{G}^[[31m {R}{C}^[{R}"},
        {"wide characters in a table", "|名字|x|\n|-|-|\n|a|b|\n",
         "{G}{B}名字{R}{G}{D} │ {R}{G}{B}x\n{R}{G}{D}─────┼──\n{R}{G}a   {R}{G}{D} │ "
         "{R}{G}b\n{R}"},
        {"empty", "", ""},
    };
}

TEST(MarkdownStream, RendersCompleteAnswers) {
    for (const Case& c : answers()) {
        EXPECT_EQ(render(c.answer), bytes(c.expected)) << c.name;
    }
}

// Wherever the network cut the answer, the terminal gets the same bytes:
// every single cut, every byte on its own, and random cuts.
TEST(MarkdownStream, CutsChangeNothing) {
    std::mt19937 random(24);
    for (const Case& c : answers()) {
        const std::string whole = render(c.answer);
        const std::string_view answer = c.answer;
        for (std::size_t k = 1; k < answer.size(); ++k) {
            ASSERT_EQ(render_pieces({answer.substr(0, k), answer.substr(k)}), whole)
                << c.name << " cut at " << k;
        }
        std::vector<std::string_view> bytewise;
        for (std::size_t k = 0; k < answer.size(); ++k) {
            bytewise.push_back(answer.substr(k, 1));
        }
        ASSERT_EQ(render_pieces(bytewise), whole) << c.name << " byte by byte";
        for (int round = 0; round < 50; ++round) {
            std::vector<std::string_view> pieces;
            for (std::size_t pos = 0; pos < answer.size();) {
                const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 9)(random);
                pieces.push_back(answer.substr(pos, size));
                pos += size;
            }
            ASSERT_EQ(render_pieces(pieces), whole) << c.name << " random cuts, round " << round;
        }
    }
}

// What is shown before the answer ends: text as soon as its style is known,
// an open mark only up to its close, its line's end or the hold bound.
TEST(MarkdownStream, ShowsEachPieceAsSoonAsItsStyleIsKnown) {
    struct Step {
        std::string piece;
        std::string shown;  // tagged: what this piece adds
    };
    const std::string x70(70, 'x');
    const std::vector<std::vector<Step>> streams = {
        {{"Use **bo", "{G}Use "}, {"ld** now", "{R}{G}{B}bold{R}{G} now"}},
        {{"- ", ""}, {"item", "{G}  • item"}},
        {{"#", ""}, {"# T", "{G}{B}T"}},
        {{"--", ""}, {"-", ""}, {"\n", "{G}{D}" + rule() + "\n"}},
        {{"```", ""}, {"py", "{G}{D}py"}, {"\nx = 1", "\n{R}{C}x = 1"}},
        {{"a *b", "{G}a "}, {"\nc", "*b\nc"}},
        {{"**" + x70, "{G}**" + x70}, {" y**", " y"}},
        {{"see [doc](http://h", "{G}see doc{R}{G}{D} (http://h"}, {"/x) ok", "/x){R}{G} ok"}},
        {{"|a|\n|-|\n", ""}, {"|b|\nx", "{G}{B}a\n{R}{G}{D}─\n{R}{G}b\nx"}},
    };
    for (const auto& steps : streams) {
        MarkdownStream stream;
        std::string all;
        for (const Step& step : steps) {
            std::string out;
            stream.feed(step.piece, out);
            EXPECT_EQ(out, bytes(step.shown)) << "after " << step.piece;
            all += out;
        }
    }
}

// A long table is shown once it has kTableRowLimit rows; later rows keep the
// widths found so far rather than waiting for the table's end.
TEST(MarkdownStream, LongTableIsShownAtTheRowLimit) {
    std::string table = "|n|v|\n|-|-|\n";
    for (std::size_t k = 2; k < MarkdownStream::kTableRowLimit; ++k) {
        table += "|" + std::to_string(k % 10) + "|y|\n";
    }
    MarkdownStream stream;
    std::string out;
    stream.feed(table, out);
    EXPECT_NE(out.find("─┼─"), std::string::npos);
    std::string more;
    stream.feed("|wide cell|z|\n", more);
    EXPECT_EQ(more, bytes("wide cell{R}{G}{D} │ {R}{G}z\n"));
}

TEST(MarkdownStream, FinishResetsForTheNextAnswer) {
    MarkdownStream stream;
    std::string out;
    stream.feed("```\ncode", out);
    stream.finish(out);
    stream.feed("- a", out);
    stream.finish(out);
    EXPECT_EQ(out, bytes("{C}code{R}{G}  • a{R}"));
}

}  // namespace
}  // namespace nolu::terminal
