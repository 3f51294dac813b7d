#pragma once

// The on-disk form of the program's two JSON files: 4-space indent, keys in
// insertion order, every non-ASCII character as a \u escape (lowercase hex,
// surrogate pairs beyond U+FFFF), "/" unescaped, no final line feed.

#include <nlohmann/json.hpp>
#include <string>

namespace nolu::config {

[[nodiscard]] std::string to_file_form(const nlohmann::ordered_json& data);

// Writes the file form to a temporary file beside `path` and renames it over
// `path`, so a crash mid-write never leaves a truncated file. Throws ConfigError.
void save_json_file(const nlohmann::ordered_json& data, const std::string& path);

// Reads and parses the whole file. Throws ConfigError when it cannot be read
// or is not JSON.
[[nodiscard]] nlohmann::ordered_json read_json_file(const std::string& path);

}  // namespace nolu::config
