// Options read from a program's description: either spelling of a pair
// answers for both, values attach or follow, clusters split, "--" ends them.

#include "safety/options.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nolu::safety {
namespace {

// The rows are a letter, a long name and whether the option takes a value. r and R share the long
// name recursive, so each test asks for one spelling and expects the other to answer too. n has
// only a letter and reference only a long name; both take a value.
constexpr Option kExample[] = {
    {'r', "recursive", false}, {'R', "recursive", false}, {'s', "size", true},
    {'n', "", true},           {0, "reference", true},    {'f', "force", false},
};

// Every space ends a word, with no quote handling, so two spaces in a row would give an empty
// word. The cases use single spaces.
std::vector<Word> words_of(std::string_view line) {
    std::vector<Word> out;
    std::size_t at = 0;
    while (at < line.size()) {
        auto end = line.find(' ', at);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        Word w;
        w.text = line.substr(at, end - at);
        // Each character is marked 'u', one mark per character, so every word reads as wholly
        // unquoted text.
        w.quoting.assign(w.text.size(), 'u');
        out.push_back(std::move(w));
        at = end + 1;
    }
    return out;
}

// Joins operand texts with one space and gives "" when there are none, which is the form the case
// tables use.
std::string operands_of(const Args& args) {
    std::string out;
    for (const auto* w : args.operands()) {
        out += (out.empty() ? "" : " ") + w->text;
    }
    return out;
}

TEST(OptionsTest, EitherSpellingAnswersForThePair) {
    struct Case {
        std::string_view line;
        bool recursive;
        bool force;
        std::optional<std::string> size;
        std::string operands;
    };
    // "--rec a" shows that three letters are too few: recursive stays unset, and the word is still
    // not an operand. "-fs 10 a" ends a cluster on s, which then takes the next word as its value.
    // "-n 3 a" sets neither size nor an operand, because n consumes "3".
    const Case cases[] = {
        {"-rf a", true, true, std::nullopt, "a"},
        {"-R a", true, false, std::nullopt, "a"},
        {"--recursive --force a", true, true, std::nullopt, "a"},
        {"--recu a", true, false, std::nullopt, "a"},  // four letters abbreviate
        {"--rec a", false, false, std::nullopt, "a"},
        {"-s 10 a", false, false, "10", "a"},
        {"-s10 a", false, false, "10", "a"},
        {"-fs 10 a", false, true, "10", "a"},
        {"--size=0 a", false, false, "0", "a"},
        {"--size 5 a", false, false, "5", "a"},
        {"a -r b", true, false, std::nullopt, "a b"},
        {"-- -r a", false, false, std::nullopt, "-r a"},
        {"-n 3 a", false, false, std::nullopt, "a"},  // -n takes its value
        {"--reference x a", false, false, std::nullopt, "a"},
    };
    // Each case is checked through both spellings of each option, and streaming c.line names the
    // failing case.
    for (const auto& c : cases) {
        const auto words = words_of(c.line);
        const Args args(words, {kExample});
        EXPECT_EQ(args.has("recursive"), c.recursive) << c.line;
        EXPECT_EQ(args.has('R'), c.recursive) << c.line;
        EXPECT_EQ(args.has("force"), c.force) << c.line;
        EXPECT_EQ(args.has('f'), c.force) << c.line;
        EXPECT_EQ(args.value("size"), c.size) << c.line;
        EXPECT_EQ(args.value('s'), c.size) << c.line;
        EXPECT_EQ(operands_of(args), c.operands) << c.line;
    }
}

// The words are read with the full kExample list, so "--recu" resolves to recursive before the
// test against kReading. given_only is false as soon as one given option, such as f in "-rf" or
// reference, is in neither spelling of kReading's rows.
TEST(OptionsTest, GivenOnlyAcceptsEitherSpellingOfTheRowsAndNothingElse) {
    constexpr Option kReading[] = {{'r', "recursive", false}, {'s', "size", true}};
    struct Case {
        std::string_view line;
        bool only;
    };
    const Case cases[] = {
        {"a b", true},
        {"-r a", true},
        {"--recursive -s 5 a", true},
        {"--size=5 a", true},
        {"--recu a", true},
        {"-rf a", false},
        {"-r --force a", false},
        {"--reference x a", false},
    };
    for (const auto& c : cases) {
        const auto words = words_of(c.line);
        EXPECT_EQ(Args(words, {kExample}).given_only(kReading), c.only) << c.line;
    }
}

// The second Options field makes the first operand end option reading. With it, "-f" after "host"
// is an operand; without it, -f is still read as an option and drops out of the operands.
TEST(OptionsTest, StopsAtTheFirstOperandWhenTheProgramDoes) {
    const auto words = words_of("-r host -f x");
    EXPECT_EQ(operands_of(Args(words, {kExample, true})), "host -f x");
    EXPECT_EQ(operands_of(Args(words, {kExample})), "host x");
}

// Values that only attach (perl -i.bak, --replace[=R]), attached digits
// (perl -0777), options after which every word is an operand (python -c),
// and where the first operand is: what readers of position need.
TEST(OptionsTest, ReadsEachKindOfValueAndWhereTheOperandsStart) {
    // The fourth field of c makes every word after its value an operand. x has only a letter and
    // takes no value.
    constexpr Option kKinds[] = {
        {'i', "in-place", Value::attached},
        {'0', "", Value::digits},
        {'c', "", Value::required, true},
        {'n', "", true},
        {'x'},
    };
    struct Case {
        std::string_view line;
        Options options;
        std::string given;  // letter or name, =value when given one, in order
        // An index into the words, not a character position: for "-xn 3 a" the words are "-xn",
        // "3" and "a", so it is 2.
        std::size_t first_operand;
    };
    // "-0777x" shows digits attaching and the cluster going on to x, while "-0x" gives 0 with no
    // value. A lone "-" is the first operand (index 0) unless dash_is_option is set; then it
    // neither stops reading nor shows in given. "+x" is read as x only with plus_too.
    const Case cases[] = {
        {"-i a", {kKinds, true}, "i", 1},
        {"-i.bak a", {kKinds, true}, "i=.bak", 1},
        {"--in-place a", {kKinds, true}, "in-place", 1},
        {"--in-place=.bak a", {kKinds, true}, "in-place=.bak", 1},
        {"-0777x a", {kKinds, true}, "0=777 x", 1},
        {"-0x a", {kKinds, true}, "0 x", 1},
        {"-xn 3 a", {kKinds, true}, "x n=3", 2},
        {"-c code -x a", {kKinds}, "c=code", 2},  // options end after -c CODE
        {"-xccode -x", {kKinds}, "x c=code", 1},
        {"-x", {kKinds}, "x", 1},
        {"-- -x", {kKinds}, "", 1},
        {"- -x", {kKinds, true}, "", 0},
        {"- -x a", {.list = kKinds, .stop_at_operand = true, .dash_is_option = true}, "x", 2},
        {"+x a", {.list = kKinds, .stop_at_operand = true, .plus_too = true}, "x", 1},
        {"+x a", {kKinds, true}, "", 0},
    };
    for (const auto& c : cases) {
        const auto words = words_of(c.line);
        const Args args(words, c.options);
        std::string given;
        // Each Given is written as its letter, or its long name when the letter is 0, with
        // "=value" after it when it has a value, which matches the form of Case::given.
        for (const auto& g : args.given()) {
            given +=
                (given.empty() ? "" : " ") + (g.letter != 0 ? std::string(1, g.letter) : g.name);
            if (g.value) {
                given += "=" + *g.value;
            }
        }
        EXPECT_EQ(given, c.given) << c.line;
        EXPECT_EQ(args.first_operand_index(), c.first_operand) << c.line;
    }
}

// A tool whose options are not known: -name is Go's long option, and no
// abbreviation counts, since none can be told from another option.
TEST(OptionsTest, AnUnknownToolsOptionsAreReadAsWritten) {
    // The options are given only by unknown_tool, with no list. So "-force" counts as the long
    // name, "-fx" is not split into a cluster, and "--forc" and "--forceful" do not match. "x
    // --force=1" counts, since reading goes on past an operand, but "--" still ends it.
    constexpr Option kForce[] = {{'f', "force"}};
    struct Case {
        std::string_view line;
        bool force;
    };
    const Case cases[] = {
        {"-f x", true},   {"--force x", true},     {"-force x", true},    {"--forc x", false},
        {"-fx y", false}, {"--forceful x", false}, {"x --force=1", true}, {"-- --force", false},
    };
    for (const auto& c : cases) {
        const auto words = words_of(c.line);
        EXPECT_EQ(Args(words, {.unknown_tool = true}).given_any(kForce), c.force) << c.line;
    }
    // A value is found by the same reading: in full only.
    constexpr Option kPrefix[] = {{0, "prefix", true}};
    const auto full = words_of("--prefix=a -prefix b");
    // Only the exact "--prefix=a" yields a value here; the test expects "a".
    EXPECT_EQ(Args(full, {.list = kPrefix, .unknown_tool = true}).value("prefix"), "a");
    const auto cut = words_of("--pref=a");
    EXPECT_FALSE(Args(cut, {.list = kPrefix, .unknown_tool = true}).value("prefix"));
    // The same "--pref=a" read with kPrefix as a known list resolves the abbreviation and finds
    // "a".
    EXPECT_EQ(Args(cut, {kPrefix}).value("prefix"), "a");
    // The same words read as a known program's: clusters and abbreviations.
    const auto cluster = words_of("-fx");
    EXPECT_TRUE(Args(cluster, {kForce}).has('f'));
    const auto abbreviated = words_of("--forc");
    EXPECT_TRUE(Args(abbreviated, {kForce}).has("force"));
}

// A row's long name with '*' at one end stands for a family of options; a
// row with no long name never matches a long option with an empty name.
TEST(OptionsTest, APatternRowStandsForTheOptionsItsNameBeginsOrEnds) {
    // "dry-run*" matches long names that begin with dry-run and "*-force" those that end with it,
    // so "--force", which lacks the leading hyphen, does not match. The letter-only row d matches
    // neither "--=x", a long option with an empty name, nor "--d".
    constexpr Option kRows[] = {{'d'}, {0, "dry-run*"}, {0, "*-force"}};
    struct Case {
        std::string_view line;
        bool given;
    };
    const Case cases[] = {
        {"--dry-run", true},   {"--dry-run-server x", true},
        {"-dry-runner", true}, {"--skip-checks-force", true},
        {"--force", false},    {"--dry", false},
        {"--forced", false},   {"-d", true},
        {"--=x", false},       {"--d", false},
    };
    for (const auto& c : cases) {
        const auto words = words_of(c.line);
        const Args args(words, {.unknown_tool = true});
        EXPECT_EQ(args.given_any(kRows), c.given) << c.line;
        // given_in, asked of each Given in turn, must agree with given_any for every case.
        const bool each = std::any_of(args.given().begin(), args.given().end(),
                                      [&](const Given& g) { return args.given_in(g, kRows); });
        EXPECT_EQ(each, c.given) << c.line;
    }
}

// spelled accepts only the exact words "-c" and "--command". It rejects a cluster, an
// abbreviation, an attached value, a bare letter, another case and a longer name.
TEST(OptionsTest, AnOptionIsSpelledOnlyByItsOwnWords) {
    constexpr Option kCommand{'c', "command", true};
    EXPECT_TRUE(kCommand.spelled("-c"));
    EXPECT_TRUE(kCommand.spelled("--command"));
    for (const std::string_view other : {"-cx", "--comm", "--command=x", "c", "-C", "--commands"}) {
        EXPECT_FALSE(kCommand.spelled(other)) << other;
    }
}

}  // namespace
}  // namespace nolu::safety
