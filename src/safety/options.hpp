#pragma once

// Command-line options read the way GNU getopt reads them: short options
// cluster (-rf), long options may carry =value, options may follow operands,
// and "--" ends them.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "safety/carriers.hpp"

namespace nolu::safety {

struct OptionSpec {
    std::string_view short_values;  // letters whose option takes a value
    std::string_view long_values;   // long options that take a value, space-separated
    bool stop_at_operand = false;   // options end at the first operand (POSIX order)
};

class Args {
  public:
    Args(std::span<const Word> words, const OptionSpec& spec);

    [[nodiscard]] bool has(char letter) const;
    // `--name`, or an abbreviation of it of at least four letters.
    [[nodiscard]] bool has(std::string_view long_name) const;
    [[nodiscard]] int count(char letter) const;
    // Any long option whose name starts with `prefix` (--delete-after for "delete").
    [[nodiscard]] bool has_long_prefix(std::string_view prefix) const;
    [[nodiscard]] std::optional<std::string> value(char letter) const;
    [[nodiscard]] std::optional<std::string> value(std::string_view long_name) const;
    // The short and the long spelling of one option: -r or --recursive.
    [[nodiscard]] bool has(char letter, std::string_view long_name) const {
        return has(letter) || has(long_name);
    }
    // The short spelling's value if given, else the long one's.
    [[nodiscard]] std::optional<std::string> value(char letter, std::string_view long_name) const {
        auto short_value = value(letter);
        return short_value ? short_value : value(long_name);
    }
    [[nodiscard]] const std::vector<const Word*>& operands() const { return operands_; }

  private:
    void read_long(std::span<const Word> words, std::size_t& i, const OptionSpec& spec);
    void read_cluster(std::span<const Word> words, std::size_t& i, const OptionSpec& spec);

    std::vector<std::pair<char, std::string>> shorts_;
    std::vector<std::pair<std::string, std::optional<std::string>>> longs_;
    std::vector<const Word*> operands_;
};

// True when `name` is written `--written` with `written` equal to it or an
// abbreviation of at least four letters.
[[nodiscard]] bool long_option_matches(std::string_view written, std::string_view name);

}  // namespace nolu::safety
