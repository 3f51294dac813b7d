#pragma once

#include <string_view>

namespace nolu::run {

// True when `program` would be found and could be run: a name containing '/'
// is checked as given, any other name in each directory of `path_env` (a
// PATH value; an empty entry is the current directory). Reads the file
// system; runs nothing.
[[nodiscard]] bool is_on_path(std::string_view program, std::string_view path_env);

}  // namespace nolu::run
