#pragma once

// Word expansion as far as the text alone allows: variables assigned earlier
// on the same line, the few whose meaning is known without running anything
// ($HOME, $PWD, ...), ~ and ~user, and brace alternatives. What cannot be
// known is named, never guessed.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/lexer.hpp"

namespace nolu::syntax {

// Values of variables assigned earlier in the same command text.
class Variables {
  public:
    void assign(std::string name, std::string value);
    // Assigned something whose value cannot be known ($1, $(ls)).
    void assign_unknown(std::string name);
    [[nodiscard]] bool knows(std::string_view name) const;
    // The value, or nullptr when never assigned or assigned an unknown value.
    [[nodiscard]] const std::string* find(std::string_view name) const;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> values_;
};

// A word with the expansions that can be known replaced: $HOME by "~", $PWD
// by ".", a variable assigned earlier by its value. Others become empty and
// are named in `unknown`.
struct Expanded {
    std::string text;
    std::string quoting;               // as Word::quoting
    std::vector<std::string> unknown;  // "$DIR", "$(ls)"
};

[[nodiscard]] Expanded expand(const Word& word, const Variables& vars);

// The words an expanded word stands for once its unquoted braces are
// expanded: "{a,b}c" is "ac" and "bc"; a sequence {1..5} stands for its
// first member. At most a few alternatives are listed.
[[nodiscard]] std::vector<Expanded> brace_alternatives(const Expanded& word);

}  // namespace nolu::syntax
