#pragma once

// The programs a command line would start, for telling the user before it
// runs that one of them is not installed.

#include <string>
#include <string_view>
#include <vector>

namespace nolu::safety {

// True for the builtins and reserved words of bash and zsh (cd, export,
// source, [[, if, ...), which no PATH lookup finds.
[[nodiscard]] bool is_shell_builtin_or_keyword(std::string_view name);

// Each program `command` would start, once, in order: wrappers such as sudo
// and env included, builtins, keywords, functions defined in the line,
// assignments, programs given by an expansion ($EDITOR) and commands run on
// another machine (ssh host …) left out. A program written with a path
// (/usr/bin/rm, ./configure) is returned as written.
[[nodiscard]] std::vector<std::string> programs_named(std::string_view command);

}  // namespace nolu::safety
