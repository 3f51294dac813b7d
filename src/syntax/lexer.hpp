#pragma once

// The lexer of shell command text: it cuts a line into words, redirections
// and operators the way a POSIX shell (bash, zsh) would, with quotes removed
// and every expansion kept as written ("$HOME" stays "$HOME"), so a reader
// can judge what a word may become. It runs nothing and knows no program.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nolu::syntax {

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

enum class TokenKind { word, redirect, op };

struct Token {
    TokenKind kind = TokenKind::word;
    std::string op;  // ";" "&" "&&" "|" "||" "|&" "(" ")" ";;" ";&" ";;&" "\n" "(("
    Word word;
    Redirect redirect;
    // The texts of the command substitutions inside the word or the
    // redirection's target ($(…), `…`, <(…), >(…)), unquoted one level.
    std::vector<std::string> bodies;
};

// Every token of `text`, here-document bodies attached to their redirection.
// Unterminated quotes and groups end at the end of the text.
[[nodiscard]] std::vector<Token> lex(std::string_view text);

// Index just past the expansion ($NAME, ${…}, $(…), $((…)), `…`) that starts
// at `at` in a word's text.
[[nodiscard]] std::size_t end_of_expansion(std::string_view text, std::size_t at);

// NAME and NAME's continuation as the shell reads a variable name.
[[nodiscard]] bool is_name_start(char c);
[[nodiscard]] bool is_name_char(char c);

}  // namespace nolu::syntax
