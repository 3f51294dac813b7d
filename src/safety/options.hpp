#pragma once

// Command-line options read the way GNU getopt reads them: short options
// cluster (-rf), long options may carry =value, options may follow operands,
// and "--" ends them. Each program's options are described once, as data: a
// row per spelling pair (-r and --recursive), and whether it takes a value.
// Readers ask for an option by one name and get either spelling.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "safety/carriers.hpp"

namespace nolu::safety {

// How an option takes its value.
enum class Value : unsigned char {
    none,      // a switch: -f, --force
    required,  // -s SIZE, -sSIZE, --size=SIZE, --size SIZE
    attached,  // only in the same word, and it may be absent: perl -i.bak, --replace[=R]
    digits,    // the digits attached to it, which may be absent: perl -l, -0777
};

// The fields are in the order a table reads best ({'r', "recursive", false});
// the few bytes of padding in tables of constants do not matter.
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
struct Option {
    char letter = 0;             // the short spelling (-r), 0 when there is none
    std::string_view name = {};  // the long spelling without "--" (recursive), "" when none
    Value value = Value::none;
    // Every word after it (and its value) is an operand: python -c CODE, -m MODULE.
    bool ends_options = false;

    constexpr Option() = default;
    // {'s', "size", true}: a switch, or an option that requires a value.
    constexpr Option(char short_spelling, std::string_view long_spelling = {},
                     bool takes_value = false)
        : letter(short_spelling),
          name(long_spelling),
          value(takes_value ? Value::required : Value::none) {}
    constexpr Option(char short_spelling, std::string_view long_spelling, Value how,
                     bool ends = false)
        : letter(short_spelling), name(long_spelling), value(how), ends_options(ends) {}

    // The word is exactly one of its spellings (-c, --command).
    [[nodiscard]] bool spelled(std::string_view word) const;
};

struct Options {
    std::span<const Option> list = {};
    bool stop_at_operand = false;  // options end at the first operand (POSIX order)
    bool dash_is_option = false;   // a lone "-" is an option (env -), not an operand
    bool plus_too = false;         // +x clusters as -x does (set +o, bash +x)
    // A word such as -c"$CODE" still starts with its option; by default a word
    // with an expansion is an operand, since what it becomes is not known.
    bool expanded_options = false;
    // For a tool whose options are not known: -name with one dash and several
    // letters is a long option (Go's flag style), and a long option matches
    // only in full, since no abbreviation can be told from another option.
    bool unknown_tool = false;
};

// One option as given, in the order of the words.
struct Given {
    char letter = 0;                   // 0 for a long option
    std::string name;                  // the long option as written, without "--"
    std::optional<std::string> value;  // absent for a switch or a missing value
    std::size_t word = 0;              // index of the word that holds the value (or the option)
};

class Args {
  public:
    Args(std::span<const Word> words, const Options& options);

    // -x, or the long spelling that the description pairs with it.
    [[nodiscard]] bool has(char letter) const;
    // --name or an abbreviation of it of at least four letters, or a short
    // spelling that the description pairs with it.
    [[nodiscard]] bool has(std::string_view name) const;
    // How often -x is given (-vv).
    [[nodiscard]] int count(char letter) const;
    // Any long option whose name starts with `prefix` (--delete-after for "delete").
    [[nodiscard]] bool has_long_prefix(std::string_view prefix) const;
    // The value of the first spelling given.
    [[nodiscard]] std::optional<std::string> value(char letter) const;
    [[nodiscard]] std::optional<std::string> value(std::string_view name) const;
    // True when every option given is one of `rows` in either spelling (and
    // when none is given): a program's read-only actions, say.
    [[nodiscard]] bool given_only(std::span<const Option> rows) const;
    // True when any of `rows` is given in either of its own spellings. A row
    // whose long name ends in '*' stands for every long option that starts
    // with the rest (dry-run* for --dry-run-server), one that starts with '*'
    // for every long option that ends so (*-force for --skip-checks-force).
    [[nodiscard]] bool given_any(std::span<const Option> rows) const;
    // True when `given` (one of given()) is one of `rows`, read as given_any reads.
    [[nodiscard]] bool given_in(const Given& given, std::span<const Option> rows) const;
    // The options in the order given.
    [[nodiscard]] const std::vector<Given>& given() const { return given_; }
    [[nodiscard]] const std::vector<const Word*>& operands() const { return operands_; }
    // Index of the first operand among the words read, or their number when
    // there is none: where a wrapped program or a script file starts.
    [[nodiscard]] std::size_t first_operand_index() const { return first_operand_; }
    // The word that holds the value of --name (or its short spelling) when the
    // value is a word of its own, so its quoting and expansions can be judged;
    // nullptr when the value is attached or absent.
    [[nodiscard]] const Word* value_word(std::string_view name) const;

  private:
    // Each returns true when the option read ends the options.
    bool read_long(std::span<const Word> words, std::size_t& i, std::size_t dashes);
    bool read_cluster(std::span<const Word> words, std::size_t& i);
    [[nodiscard]] const Option* row_of(char letter) const;
    [[nodiscard]] const Option* row_named(std::string_view name) const;
    [[nodiscard]] bool looks_like_option(const Word& word) const;
    [[nodiscard]] bool matches(std::string_view written, std::string_view name) const;
    [[nodiscard]] std::optional<std::string> long_value(std::string_view name) const;

    std::span<const Word> words_;
    Options options_;
    std::vector<Given> given_;
    std::vector<const Word*> operands_;
    std::size_t first_operand_ = 0;
};

// True when `name` is written `--written` with `written` equal to it or an
// abbreviation of at least four letters.
[[nodiscard]] bool long_option_matches(std::string_view written, std::string_view name);

}  // namespace nolu::safety
