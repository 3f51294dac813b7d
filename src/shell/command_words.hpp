#pragma once

// A reader of shell command text: it splits a line into the simple commands a
// POSIX shell (bash, zsh) would run, with their words after quote removal,
// their redirections and how they are joined. It runs nothing and expands
// nothing: "$HOME" stays "$HOME", so callers can judge what a word may become.
// Text passed to another shell (`sh -c '…'`, `eval`, `ssh host '…'`, a here
// document fed to `bash`, ...) is read again and its commands are listed too.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nolu::shell {

// One word after quote removal. Expansions ($VAR, ${…}, $(…), `…`) are kept
// as written; `quoting` tells which bytes were quoted.
struct Word {
    std::string text;
    // One mark per byte of `text`: 'u' unquoted, 'd' inside double quotes,
    // 'l' literal (single quotes, $'…' or a backslash escape).
    std::string quoting;
    bool process_substitution = false;  // the word is <(…) or >(…)

    // An unquoted or double-quoted $ or backtick: the shell would expand it.
    [[nodiscard]] bool has_expansion() const;
    // The whole word is one parameter expansion such as $SUDO or "${X}".
    [[nodiscard]] bool is_single_expansion() const;
};

struct Redirect {
    int fd = -1;     // the descriptor written before the operator, -1 when none
    std::string op;  // ">", ">>", ">|", "&>", "&>>", ">&", "<", "<>", "<&", "<<", "<<-", "<<<"
    Word target;
    std::string here_document;  // body of << and <<-, text of <<<

    // Writes to the target file: every output operator except a copy of a
    // descriptor (2>&1, >&-).
    [[nodiscard]] bool writes_file() const;
    // Like writes_file, and the file is truncated first (not >>).
    [[nodiscard]] bool truncates() const;
    [[nodiscard]] bool feeds_input_text() const;  // << <<- <<<
};

// Where a command's text came from.
enum class Origin {
    line,          // the text itself
    substitution,  // $(…), `…`, <(…), >(…)
    shell_string,  // sh -c '…', su -c '…', env -S '…', flock -c '…', watch '…', trap '…'
    eval_string,   // eval …
    piped_text,    // echo '…' | sh
    here_document,  // sh <<EOF … / sh <<< '…'
    remote,         // ssh host '…', docker exec c …, kubectl exec p -- …
    find_action,    // find … -exec cmd {} \;
};

inline constexpr std::size_t kNoCommand = static_cast<std::size_t>(-1);

// One simple command.
struct Command {
    std::vector<Word> words;  // every word: assignments and wrappers included
    std::vector<Redirect> redirects;
    std::size_t program = 0;            // index of the program word; == words.size() when none runs
    std::vector<std::size_t> wrappers;  // indices of wrapper words (sudo, env, nice, xargs, ...)
    std::size_t pipeline = 0;           // commands joined by | share this number
    bool pipes_into_next = false;       // followed by | or |&
    bool background = false;            // followed by &
    std::string function;               // the function (defined in the text) whose body this is
    Origin origin = Origin::line;
    std::size_t parent = kNoCommand;  // for read-again text: the command that holds it
    int depth = 0;                    // 0 for the text itself, +1 per reading again

    [[nodiscard]] bool has_program() const { return program < words.size(); }
    // Base name of the program word: "/usr/bin/rm" and "\rm" are "rm"; empty
    // when no program runs or the word is an expansion.
    [[nodiscard]] std::string_view program_name() const;
    // The words after the program word.
    [[nodiscard]] std::span<const Word> arguments() const;
    [[nodiscard]] bool wrapped_by(std::string_view wrapper) const;
};

struct Script {
    std::vector<Command> commands;       // in the order they appear
    std::vector<std::string> functions;  // names of functions the text defines
};

[[nodiscard]] Script read_commands(std::string_view text);

// Index just past the expansion ($NAME, ${…}, $(…), $((…)), `…`) that starts
// at `at` in a word's text.
[[nodiscard]] std::size_t end_of_expansion(std::string_view text, std::size_t at);

// "/usr/bin/rm" -> "rm".
[[nodiscard]] std::string_view base_name(std::string_view program);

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

}  // namespace nolu::shell
