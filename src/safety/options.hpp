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

// The fields are in the order a table reads best ({'r', "recursive", false});
// the few bytes of padding in tables of constants do not matter.
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
struct Option {
    char letter = 0;             // the short spelling (-r), 0 when there is none
    std::string_view name = {};  // the long spelling without "--" (recursive), "" when none
    bool takes_value = false;    // -s SIZE, --size=SIZE
};

struct Options {
    std::span<const Option> list = {};
    bool stop_at_operand = false;  // options end at the first operand (POSIX order)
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
    [[nodiscard]] const std::vector<const Word*>& operands() const { return operands_; }

  private:
    void read_long(std::span<const Word> words, std::size_t& i);
    void read_cluster(std::span<const Word> words, std::size_t& i);
    [[nodiscard]] const Option* row_of(char letter) const;
    [[nodiscard]] const Option* row_named(std::string_view name) const;

    Options options_;
    std::vector<std::pair<char, std::string>> shorts_;
    std::vector<std::pair<std::string, std::optional<std::string>>> longs_;
    std::vector<const Word*> operands_;
};

// True when `name` is written `--written` with `written` equal to it or an
// abbreviation of at least four letters.
[[nodiscard]] bool long_option_matches(std::string_view written, std::string_view name);

}  // namespace nolu::safety
