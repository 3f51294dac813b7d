#include "safety/programs.hpp"

#include <algorithm>
#include <array>

#include "safety/carriers.hpp"

namespace nolu::safety {
namespace {

constexpr auto kBuiltinsAndKeywords = std::to_array<std::string_view>(
    {// reserved words
     "!", "[[", "]]", "{", "}", "case", "do", "done", "elif", "else", "esac", "fi", "for",
     "function", "if", "in", "select", "then", "time", "until", "while", "coproc",
     // bash builtins
     ".", ":", "[", "alias", "bg", "bind", "break", "builtin", "caller", "cd", "command", "compgen",
     "complete", "compopt", "continue", "declare", "dirs", "disown", "echo", "enable", "eval",
     "exec", "exit", "export", "false", "fc", "fg", "getopts", "hash", "help", "history", "jobs",
     "kill", "let", "local", "logout", "mapfile", "popd", "printf", "pushd", "pwd", "read",
     "readarray", "readonly", "return", "set", "shift", "shopt", "source", "suspend", "test",
     "times", "trap", "true", "type", "typeset", "ulimit", "umask", "unalias", "unset", "wait",
     // zsh builtins
     "autoload", "bindkey", "compdef", "disable", "emulate", "functions", "integer", "float",
     "noglob", "nocorrect", "print", "rehash", "setopt", "unsetopt", "whence", "where", "zle",
     "zmodload", "zstyle"});

// Wrappers that are shell builtins or keywords rather than programs.
bool is_builtin_wrapper(std::string_view name) {
    return name == "command" || name == "builtin" || name == "exec" || name == "time" ||
           name == "noglob" || name == "nocorrect";
}

bool is_defined_function(const Script& script, std::string_view name) {
    return std::find(script.functions.begin(), script.functions.end(), name) !=
           script.functions.end();
}

bool starts_a_program(const Script& script, const Word& word) {
    const auto& t = word.text;
    return !t.empty() && !word.has_expansion() && t[0] != '~' && !is_shell_builtin_or_keyword(t) &&
           !is_defined_function(script, t);
}

void add_once(std::vector<std::string>& out, const std::string& name) {
    if (std::find(out.begin(), out.end(), name) == out.end()) {
        out.push_back(name);
    }
}

bool runs_elsewhere(const Script& script, const Command& c) {
    const Command* at = &c;
    while (true) {
        if (at->origin == Origin::remote) {
            return true;
        }
        if (at->parent == kNoCommand) {
            return false;
        }
        at = &script.commands[at->parent];
    }
}

}  // namespace

bool is_shell_builtin_or_keyword(std::string_view name) {
    return std::find(kBuiltinsAndKeywords.begin(), kBuiltinsAndKeywords.end(), name) !=
           kBuiltinsAndKeywords.end();
}

std::vector<std::string> programs_named(std::string_view command) {
    const Script script = read_commands(command);
    std::vector<std::string> out;
    for (const auto& c : script.commands) {
        if (runs_elsewhere(script, c)) {
            continue;
        }
        bool busybox = false;
        for (const auto i : c.wrappers) {
            const auto& word = c.words[i];
            busybox = busybox || base_name(word.text) == "busybox";
            if (!is_builtin_wrapper(base_name(word.text)) && starts_a_program(script, word)) {
                add_once(out, word.text);
            }
        }
        if (c.has_program() && !busybox && starts_a_program(script, c.words[c.program])) {
            add_once(out, c.words[c.program].text);
        }
    }
    return out;
}

}  // namespace nolu::safety
