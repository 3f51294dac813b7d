#pragma once

// The one way the program turns text into JSON: files it reads and every
// reply or event an AI service sends. Nesting is capped while parsing, before
// any deep value exists: copying, printing or comparing a value recurses once
// per level, so a reply nested a hundred thousand levels deep would overflow
// the stack in whatever touched it next.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nolu::utils {

// Arrays and objects nested more deeply than this are refused. Real
// configuration files and replies use a handful of levels.
inline constexpr int kMaxJsonDepth = 256;

// Text that is not JSON, or JSON nested deeper than kMaxJsonDepth.
class JsonTextError : public std::runtime_error {
  public:
    explicit JsonTextError(const std::string& what, std::size_t byte = 0)
        : std::runtime_error(what), byte_(byte) {}
    // Where a syntax error was found (1-based), or 0 when that is not the failure.
    [[nodiscard]] std::size_t byte() const noexcept { return byte_; }

  private:
    std::size_t byte_;
};

// Parses the whole of `text` (one JSON value, blanks around it allowed).
// Throws JsonTextError.
[[nodiscard]] nlohmann::ordered_json parse_json(std::string_view text);

}  // namespace nolu::utils
