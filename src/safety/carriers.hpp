#pragma once

// Programs that run other programs, kept as tables: wrappers that start the
// rest of their command line (sudo, env, nice, xargs, ...), interpreters and
// where they take their program from (sh -c, python -c, a script file), and
// programs that carry command text of their own (eval, su -c, ssh host CMD,
// docker exec, find -exec, watch, trap, ...). read_commands gives the syntax
// parser this knowledge, so the text those programs carry is read too.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "syntax/lexer.hpp"
#include "syntax/parser.hpp"

namespace nolu::safety {

using syntax::base_name;
using syntax::Command;
using syntax::kNoCommand;
using syntax::Origin;
using syntax::Redirect;
using syntax::Script;
using syntax::Word;

// The simple commands of `text`, and those of the text they carry (sh -c '…',
// eval, ssh host '…', a here document fed to bash, ...), each listed after
// the command that holds it.
[[nodiscard]] Script read_commands(std::string_view text);

// From `from`, the index of the first word that is neither an assignment
// (NAME=value) nor a wrapper or one of a wrapper's options; the indices of
// wrapper words are appended to `wrappers`. Returns words.size() when the
// wrappers run nothing (`sudo -l`, `command -v rm`, a bare `env`).
[[nodiscard]] std::size_t skip_wrappers(std::span<const Word> words, std::size_t from,
                                        std::vector<std::size_t>& wrappers);

// How an interpreter (sh, bash, python, perl, ...) gets the program it runs.
enum class ScriptSource {
    not_interpreter,
    argument,        // -c '…', -e '…'
    file,            // a script named on the command line
    standard_input,  // no script named: reads it from standard input
    none,            // runs nothing from the line (python -m module)
};

struct ScriptOf {
    ScriptSource source = ScriptSource::not_interpreter;
    std::size_t word = 0;  // index into Command::words of the code or the file name
};

[[nodiscard]] bool is_shell(std::string_view program_name);
[[nodiscard]] bool is_interpreter(std::string_view program_name);  // shells included
[[nodiscard]] ScriptOf script_of(const Command& command);

}  // namespace nolu::safety
