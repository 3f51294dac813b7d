#pragma once

// The parser of shell command text: it turns the lexer's tokens into the
// simple commands a shell would run, with their words, their redirections
// and how they are joined, and reads the text of command substitutions as
// commands of their own. What a program does with its arguments is not its
// business: a Reading supplied by the caller says where the program word is
// (after sudo, env, ...) and which text a command carries to run again
// (sh -c '…', ssh host '…'), and the parser reads that text in place.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/lexer.hpp"

namespace nolu::syntax {

// Where a command's text came from.
enum class Origin {
    line,           // the text itself
    substitution,   // $(…), `…`, <(…), >(…)
    shell_string,   // a command line given as one argument: sh -c '…', su -c '…', trap '…'
    eval_string,    // eval …
    piped_text,     // text piped into a shell: echo '…' | sh
    here_document,  // sh <<EOF … / sh <<< '…'
    remote,         // run on another machine or in a container: ssh host '…'
    find_action,    // run once per file found: find … -exec cmd {} \;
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
    int subshells = 0;                  // how many ( … ) groups it runs inside
    Origin origin = Origin::line;
    std::size_t parent = kNoCommand;  // for read-again text: the command that holds it
    int depth = 0;                    // 0 for the text itself, +1 per reading again
    // The header of `for NAME in WORDS; do … done`, which runs no program:
    // the loop's variable, the words it takes in turn, and the index just
    // past the last command of the loop's body.
    std::string loop_variable;
    std::vector<Word> loop_values;
    std::size_t loop_end = kNoCommand;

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

// What a Reading may add for the command it is shown.
class Carried {
  public:
    virtual ~Carried() = default;
    // `text` is command text of its own, read as commands held by this one.
    virtual void text(const std::string& text, Origin origin) = 0;
    // `words` form a command of their own, held by this one (find -exec).
    virtual void command(std::vector<Word> words, Origin origin) = 0;
};

// The knowledge of programs that the parser asks for. Without one, the
// program of a command is its first word that is not an assignment and no
// text is read again.
class Reading {
  public:
    virtual ~Reading() = default;
    // The index of the program word from `from` on, words.size() when none
    // runs; the indices of words that only start the program (sudo, env) are
    // appended to `wrappers`.
    [[nodiscard]] virtual std::size_t find_program(std::span<const Word> words, std::size_t from,
                                                   std::vector<std::size_t>& wrappers) const;
    // The text a command writes down a pipe when it can be known from the
    // line (echo 'rm x' | sh).
    [[nodiscard]] virtual std::optional<std::string> text_passed_down(const Command& command) const;
    // Adds the text that `command` runs again; `piped` is the text piped
    // into it, if known.
    virtual void read_carried(const Command& command, const std::optional<std::string>& piped,
                              Carried& out) const;
};

// The commands of `text`, in the order they appear, each followed by the
// commands read from text it holds.
[[nodiscard]] Script parse(std::string_view text, const Reading& reading);
[[nodiscard]] Script parse(std::string_view text);

// NAME=value or NAME+=value with an unquoted name.
[[nodiscard]] bool is_assignment(const Word& word);
// A word with text and no expansion.
[[nodiscard]] bool is_plain(const Word& word);
// The texts of `words` joined by single spaces, as a shell would pass them on.
[[nodiscard]] std::string join_texts(std::span<const Word> words);
// "/usr/bin/rm" -> "rm".
[[nodiscard]] std::string_view base_name(std::string_view program);

}  // namespace nolu::syntax
