#pragma once

// The on-disk form of the program's two JSON files: 4-space indent, keys in
// insertion order, every non-ASCII character as a \u escape (lowercase hex,
// surrogate pairs beyond U+FFFF), "/" unescaped, no final line feed.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "utils/json_parse.hpp"

namespace nolu::config {

[[nodiscard]] std::string to_file_form(const nlohmann::ordered_json& data);

// Writes the file form to a temporary file beside `path` and renames it over
// `path`, so a crash mid-write never leaves a truncated file. A symlink at
// `path` stays: its target is rewritten. The replaced file's mode is kept; a
// new file is 0600. Throws ConfigError.
void save_json_file(const nlohmann::ordered_json& data, const std::string& path);

// Creates `path` (0600) holding the file form, unless an entry of any kind,
// a dangling symlink included, already exists there: that one is left as it
// is. Returns whether the file was created. Throws ConfigError.
bool create_json_file(const nlohmann::ordered_json& data, const std::string& path);

// Reads and parses the whole file. Throws ConfigError when it cannot be read,
// is not a regular file of at most 1 MiB, or is not JSON nested at most
// utils::kMaxJsonDepth levels; for a syntax error the message reads
// "FILE:LINE:COLUMN: syntax error ...".
[[nodiscard]] nlohmann::ordered_json read_json_file(const std::string& path);

// `path` as the user would write it: the home directory as "~".
[[nodiscard]] std::string shown_path(const std::string& path);

// "FILE:LINE:COLUMN: REASON" for a JSON library parse error on the text of
// `path` (the line and column of the library's message, else counted from
// the byte offset).
[[nodiscard]] std::string syntax_error_text(const std::string& path, std::string_view text,
                                            const utils::JsonTextError& error);

}  // namespace nolu::config
