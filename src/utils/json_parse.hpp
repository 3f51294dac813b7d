#pragma once

// The one way the program turns text into JSON: files it reads and every
// reply or event an AI service sends. Nesting is capped while parsing, before
// any deep value exists: copying, printing or comparing a value recurses once
// per level, so a reply nested a hundred thousand levels deep would overflow
// the stack in whatever touched it next.

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

namespace nolu::utils {

// Arrays and objects nested more deeply than this are refused. Real
// configuration files and replies use a handful of levels.
inline constexpr int kMaxJsonDepth = 256;

// Text that is not JSON, or JSON nested deeper than kMaxJsonDepth.
class JsonTextError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Parses the whole of `text` (one JSON value, blanks around it allowed).
// Throws JsonTextError.
[[nodiscard]] nlohmann::ordered_json parse_json(std::string_view text);

}  // namespace nolu::utils
