/*
 * Reads shell command text into a flat list of commands, following the text into substitutions,
 * here documents, piped text, and strings handed to shells, eval, su, watch, trap, ssh, container
 * exec and find actions. The Lexer turns text into tokens: words with a quoting mark per
 * character, redirects, and operators, each word carrying the bodies of the substitutions inside
 * it. The Parser groups tokens into Commands, numbers pipelines, and tracks function frames and
 * case, test and loop headers. It finds each finished command's program by skipping assignments
 * and wrapper programs, then parses any nested text with a fresh Parser that shares the same
 * Script and pipeline counter. Nesting depth is bounded by kMaxDepth and the stored command count
 * by kMaxCommands; read_commands is the entry point.
 */
#include "shell/command_words.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>

namespace nolu::shell {
namespace {

// Text is read again at most this deep (sh -c "sh -c '…'"), and nesting of
// quotes and substitutions is followed at most this deep, so hostile input
// cannot exhaust the stack.
constexpr int kMaxDepth = 8;
// end_of_group gives up and treats the rest of the text as the group once `nest` passes this; nest
// grows only when quotes and `$(`/`${` interleave, since plain nested parentheses are counted by a
// level and never recurse.
constexpr int kMaxNesting = 200;
// Cap on commands stored in one Script; finish and read_find_actions stop adding commands once it
// is reached, though the text is still lexed.
constexpr std::size_t kMaxCommands = 4096;

// Newline is not blank, because it ends a command and is where pending here-document bodies begin.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Characters that end an unquoted word; `{`, `}`, `#` and `=` are not here, so they stay inside
// words and `{`/`}` are later recognised as reserved words.
bool is_meta(char c) {
    return is_blank(c) || c == '\n' || c == ';' || c == '&' || c == '|' || c == '<' || c == '>' ||
           c == '(' || c == ')';
}

// The cast to unsigned char keeps std::isalpha defined for chars with the high bit set.
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool contains(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

// ---------------------------------------------------------------------------
// Finding the end of quoted and nested text. Each returns the index just past
// the construct that opens at `open`, or text.size() when it never closes.

std::size_t end_of_group(std::string_view t, std::size_t open, char o, char c, int nest);

// Single quotes allow no escapes, so the next quote closes; for "'ab'c" with open 0 the close is
// at 3 and the result is 4.
std::size_t end_of_single(std::string_view t, std::size_t open) {
    const auto close = t.find('\'', open + 1);
    return close == std::string_view::npos ? t.size() : close + 1;
}

// A backslash skips the following character so an escaped backquote does not close; `i += 2` may
// step past the end, which ends the loop and returns t.size().
std::size_t end_of_backquote(std::string_view t, std::size_t open) {
    std::size_t i = open + 1;
    while (i < t.size()) {
        if (t[i] == '\\') {
            i += 2;
        } else if (t[i] == '`') {
            return i + 1;
        } else {
            ++i;
        }
    }
    return t.size();
}

// Inside double quotes `$(` and `${` open groups that may hold their own quotes, so a `"` inside
// `"$(echo ")")"` does not end the outer string.
std::size_t end_of_double(std::string_view t, std::size_t open, int nest) {
    std::size_t i = open + 1;
    while (i < t.size()) {
        const char c = t[i];
        const char next = i + 1 < t.size() ? t[i + 1] : '\0';
        if (c == '\\') {
            i += 2;
        } else if (c == '"') {
            return i + 1;
        } else if (c == '$' && (next == '(' || next == '{')) {
            // end_of_group is started on the `(` or `{` itself and returns just past its match, so
            // scanning resumes after the whole substitution.
            i = end_of_group(t, i + 1, next, next == '(' ? ')' : '}', nest + 1);
        } else if (c == '`') {
            i = end_of_backquote(t, i);
        } else {
            ++i;
        }
    }
    return t.size();
}

// `open` must point at the opening character, so the first pass raises level to 1; quoted and
// backquoted spans are skipped whole, so brackets inside them never count. For "$(echo ')' )" with
// open 1, the quoted `)` is skipped and the last `)` brings level to 0.
std::size_t end_of_group(std::string_view t, std::size_t open, char o, char c, int nest) {
    if (nest > kMaxNesting) {
        return t.size();
    }
    int level = 0;
    std::size_t i = open;
    while (i < t.size()) {
        const char ch = t[i];
        if (ch == '\\') {
            i += 2;
        } else if (ch == '\'') {
            i = end_of_single(t, i);
        } else if (ch == '"') {
            i = end_of_double(t, i, nest + 1);
        } else if (ch == '`') {
            i = end_of_backquote(t, i);
        } else {
            if (ch == o) {
                ++level;
            } else if (ch == c && --level == 0) {
                return i + 1;
            }
            ++i;
        }
    }
    return t.size();
}

// ---------------------------------------------------------------------------
// Tokens

enum class TokenKind { word, redirect, op };

// One token type for all kinds; only the member matching `kind` is filled, and `bodies` holds
// substitution texts from either a word or a redirect target.
struct Token {
    TokenKind kind = TokenKind::word;
    std::string op;  // ";" "&" "&&" "|" "||" "|&" "(" ")" ";;" ";&" ";;&" "\n" "(("
    Word word;
    Redirect redirect;
    std::vector<std::string> bodies;  // texts of the substitutions inside the word
};

// Decodes one escape of a `$'…'` string. `\x` takes up to two hex digits, so "\x4f" gives 4*16+15
// = 79, and with no hex digits it yields char 0. An octal escape takes up to three digits, so
// "\101" gives 1*64+0*8+1 = 65. Unknown letters, including `'` and `\`, return themselves, which
// is why `\'` does not end the string.
char decode_ansi_escape(std::string_view t, std::size_t& i) {
    // `i` is at the character after the backslash; leaves it past the escape.
    const char c = t[i++];
    switch (c) {
        case 'n':
            return '\n';
        case 't':
            return '\t';
        case 'r':
            return '\r';
        case 'a':
            return '\a';
        case 'b':
            return '\b';
        case 'e':
        case 'E':
            return '\x1b';
        case 'f':
            return '\f';
        case 'v':
            return '\v';
        case 'x': {
            int value = 0;
            for (int k = 0;
                 k < 2 && i < t.size() && std::isxdigit(static_cast<unsigned char>(t[i]));
                 ++k, ++i) {
                const char h = t[i];
                value = value * 16 + (is_digit(h) ? h - '0' : (std::tolower(h) - 'a' + 10));
            }
            return static_cast<char>(value);
        }
        default:
            if (c >= '0' && c <= '7') {
                int value = c - '0';
                for (int k = 0; k < 2 && i < t.size() && t[i] >= '0' && t[i] <= '7'; ++k, ++i) {
                    value = value * 8 + (t[i] - '0');
                }
                return static_cast<char>(value);
            }
            return c;
    }
}

// Lexes in one forward pass: `pos_` walks `t_`, step() picks a branch from the current character,
// and tokens are appended in order. Here-document redirects are remembered by token index until
// the next newline, when their bodies are read from the following lines.
class Lexer {
  public:
    explicit Lexer(std::string_view text) : t_(text) {}

    // Moves the tokens out, so each Lexer is meant to run once.
    std::vector<Token> run() {
        while (pos_ < t_.size()) {
            step();
        }
        return std::move(tokens_);
    }

  private:
    [[nodiscard]] char at(std::size_t i) const { return i < t_.size() ? t_[i] : '\0'; }

    // Branch order matters. `<(`/`>(` is tested before the redirect branches so a process
    // substitution becomes a word. Digits become a redirect only when `<` or `>` follows, so "2>x"
    // is a redirect and "2x" a word. `&>` is a redirect, while any other `&` is an operator. `#`
    // starts a comment only at a token start, since inside a word it is an ordinary character.
    void step() {
        const char c = t_[pos_];
        const char next = at(pos_ + 1);
        if (is_blank(c)) {
            ++pos_;
        } else if (c == '\\' && next == '\n') {
            pos_ += 2;
        } else if (c == '\n') {
            emit_op("\n", 1);
            read_here_documents();
        } else if (c == '#') {
            const auto eol = t_.find('\n', pos_);
            // The comment stops at the newline, not past it, so the newline is still emitted as an
            // operator and here documents are still read.
            pos_ = eol == std::string_view::npos ? t_.size() : eol;
        } else if ((c == '<' || c == '>') && next == '(') {
            emit_word();
        } else if (is_digit(c) && starts_fd_redirect()) {
            scan_redirect();
        } else if (c == '<' || c == '>' || (c == '&' && next == '>')) {
            scan_redirect();
        } else if (c == '&' || c == '|' || c == ';' || c == '(' || c == ')') {
            scan_operator(c, next);
        } else {
            emit_word();
        }
    }

    // Longest match first: ";;&" is tried before ";;" and ";&", and "||" and "|&" before "|".
    void scan_operator(char c, char next) {
        const char third = at(pos_ + 2);
        if (c == '&') {
            emit_op(next == '&' ? "&&" : "&", next == '&' ? 2 : 1);
        } else if (c == '|') {
            if (next == '|' || next == '&') {
                emit_op(std::string{c, next}, 2);
            } else {
                emit_op("|", 1);
            }
        } else if (c == ';') {
            if (next == ';' && third == '&') {
                emit_op(";;&", 3);
            } else if (next == ';' || next == '&') {
                emit_op(std::string{c, next}, 2);
            } else {
                emit_op(";", 1);
            }
        } else if (c == '(' && next == '(') {
            // (( arithmetic )): no command runs inside.
            const auto end = end_of_group(t_, pos_, '(', ')', 0);
            // The whole `((…))` span is consumed but the token text is only "((", which the Parser
            // ignores; for "((i++))" the length is 7.
            emit_op("((", end - pos_);
        } else {
            emit_op(std::string(1, c), 1);
        }
    }

    // Advances by `length` rather than op.size(), since the "((" token covers the whole arithmetic
    // group.
    void emit_op(std::string op, std::size_t length) {
        Token token;
        token.kind = TokenKind::op;
        token.op = std::move(op);
        tokens_.push_back(std::move(token));
        pos_ += length;
    }

    void emit_word() {
        Token token;
        token.word = scan_word(token.bodies);
        tokens_.push_back(std::move(token));
    }

    // Looks past the digits without moving: "10>out" is a descriptor redirect, while "2>(cmd)" is
    // not, so the digits become a word and `>(cmd)` a process substitution.
    [[nodiscard]] bool starts_fd_redirect() const {
        std::size_t i = pos_;
        while (i < t_.size() && is_digit(t_[i])) {
            ++i;
        }
        const char c = at(i);
        return (c == '<' || c == '>') && at(i + 1) != '(';
    }

    // The descriptor number is capped at 100000 so long digit runs cannot overflow an int. kOps
    // lists longer operators before their prefixes, so "&>>" wins over "&>" and "<<<" over "<<"
    // and "<".
    void scan_redirect() {
        Token token;
        token.kind = TokenKind::redirect;
        Redirect& r = token.redirect;
        if (is_digit(t_[pos_])) {
            int fd = 0;
            while (pos_ < t_.size() && is_digit(t_[pos_])) {
                fd = std::min(fd * 10 + (t_[pos_] - '0'), 100000);
                ++pos_;
            }
            r.fd = fd;
        }
        static constexpr auto kOps = std::to_array<std::string_view>(
            {"&>>", "&>", ">>", ">|", ">&", "<<<", "<<-", "<<", "<>", "<&", ">", "<"});
        for (const auto op : kOps) {
            if (t_.substr(pos_, op.size()) == op) {
                r.op = op;
                pos_ += op.size();
                break;
            }
        }
        while (pos_ < t_.size() && is_blank(t_[pos_])) {
            ++pos_;
        }
        const char c = at(pos_);
        // A target is read unless a metacharacter follows, with `<(`/`>(` allowed so "< <(cmd)"
        // gets a process-substitution target; "> ;" leaves the target empty.
        if (pos_ < t_.size() && (!is_meta(c) || ((c == '<' || c == '>') && at(pos_ + 1) == '('))) {
            r.target = scan_word(token.bodies);
        }
        // A here-string's input is its target text. For `<<` and `<<-`, tokens_.size() before the
        // push is this token's own index, recorded so the body can be filled in after the next
        // newline.
        if (r.op == "<<<") {
            r.here_document = r.target.text;
        } else if (r.op == "<<" || r.op == "<<-") {
            pending_here_documents_.push_back(tokens_.size());
        }
        tokens_.push_back(std::move(token));
    }

    // After a newline: the bodies of the here documents opened on the line.
    void read_here_documents() {
        for (const auto index : pending_here_documents_) {
            Redirect& r = tokens_[index].redirect;
            const bool strip_tabs = r.op == "<<-";
            std::string body;
            while (pos_ < t_.size()) {
                const auto eol = t_.find('\n', pos_);
                // A length of npos makes substr take the rest of the text for a last line with no
                // newline.
                const auto line = t_.substr(pos_, eol == std::string_view::npos ? eol : eol - pos_);
                pos_ = eol == std::string_view::npos ? t_.size() : eol + 1;
                auto check = line;
                while (strip_tabs && !check.empty() && check.front() == '\t') {
                    check.remove_prefix(1);
                }
                if (check == r.target.text) {
                    break;
                }
                body.append(line).push_back('\n');
            }
            r.here_document = std::move(body);
        }
        pending_here_documents_.clear();
    }

    // A process substitution is recognised only at the start of a word, before the ordinary parts
    // are added.
    Word scan_word(std::vector<std::string>& bodies) {
        Word w;
        if (at(pos_ + 1) == '(' && (t_[pos_] == '<' || t_[pos_] == '>')) {
            scan_process_substitution(w, bodies);
        }
        while (pos_ < t_.size()) {
            if (!scan_word_part(w, bodies)) {
                break;
            }
        }
        return w;
    }

    // Adds one piece of a word; false at the end of the word.
    bool scan_word_part(Word& w, std::vector<std::string>& bodies) {
        const char c = t_[pos_];
        const char next = at(pos_ + 1);
        if (c == '\\') {
            if (next != '\n' && pos_ + 1 < t_.size()) {
                put(w, next, 'l');
            }
            pos_ = std::min(pos_ + 2, t_.size());
        } else if (c == '\'') {
            const auto close = t_.find('\'', pos_ + 1);
            const auto inner =
                t_.substr(pos_ + 1, close == std::string_view::npos ? close : close - pos_ - 1);
            put(w, inner, 'l');
            pos_ = close == std::string_view::npos ? t_.size() : close + 1;
        } else if (c == '$' && next == '\'') {
            scan_ansi_quoted(w);
        } else if (c == '"') {
            scan_double_quoted(w, bodies);
        } else if (c == '$' && next == '(') {
            scan_dollar_paren(w, bodies, 'u');
        } else if (c == '$' && next == '{') {
            const auto end = end_of_group(t_, pos_ + 1, '{', '}', 0);
            put(w, t_.substr(pos_, end - pos_), 'u');
            pos_ = end;
        } else if (c == '`') {
            scan_backquote(w, bodies, 'u');
        } else if (c == '(' && opens_word_group(w)) {
            const auto end = end_of_group(t_, pos_, '(', ')', 0);
            put(w, t_.substr(pos_, end - pos_), 'u');
            pos_ = end;
        } else if (is_meta(c)) {
            return false;
        } else {
            put(w, c, 'u');
            ++pos_;
        }
        return true;
    }

    // `!(…)`, `@(…)`, `*(…)`, `+(…)`, `?(…)` globs and `name=(…)` arrays keep
    // their parentheses inside the word.
    static bool opens_word_group(const Word& w) {
        if (w.text.empty() || w.quoting.back() != 'u') {
            return false;
        }
        const char last = w.text.back();
        if (contains("!@*+?", last)) {
            return true;
        }
        if (last != '=') {
            return false;
        }
        const auto name = std::string_view(w.text).substr(0, w.text.size() - 1);
        return !name.empty() && is_name_start(name.front()) &&
               std::all_of(name.begin(), name.end(), is_name_char);
    }

    // Both put overloads grow `text` and `quoting` together, keeping them the same length, which
    // has_expansion and is_assignment rely on when indexing quoting[i].
    static void put(Word& w, char c, char mark) {
        w.text.push_back(c);
        w.quoting.push_back(mark);
    }

    static void put(Word& w, std::string_view s, char mark) {
        w.text.append(s);
        w.quoting.append(s.size(), mark);
    }

    // Starts after the `$'` pair; every character, decoded or not, is marked 'l'. An unterminated
    // string ends at the end of the text.
    void scan_ansi_quoted(Word& w) {
        std::size_t i = pos_ + 2;
        while (i < t_.size() && t_[i] != '\'') {
            if (t_[i] == '\\' && i + 1 < t_.size()) {
                ++i;
                put(w, decode_ansi_escape(t_, i), 'l');
            } else {
                put(w, t_[i++], 'l');
            }
        }
        pos_ = std::min(i + 1, t_.size());
    }

    // Within double quotes a backslash escapes only `$`, backquote, `"`, `\` and newline; before
    // any other character the backslash is kept as 'd' text, so "\n" stays a backslash and an n.
    void scan_double_quoted(Word& w, std::vector<std::string>& bodies) {
        ++pos_;
        while (pos_ < t_.size()) {
            const char c = t_[pos_];
            const char next = at(pos_ + 1);
            if (c == '"') {
                ++pos_;
                return;
            }
            if (c == '\\' && contains("$`\"\\\n", next) && pos_ + 1 < t_.size()) {
                if (next != '\n') {
                    put(w, next, 'l');
                }
                pos_ += 2;
            } else if (c == '$' && next == '(') {
                scan_dollar_paren(w, bodies, 'd');
            } else if (c == '$' && next == '{') {
                const auto end = end_of_group(t_, pos_ + 1, '{', '}', 0);
                put(w, t_.substr(pos_, end - pos_), 'd');
                pos_ = end;
            } else if (c == '`') {
                scan_backquote(w, bodies, 'd');
            } else {
                put(w, c, 'd');
                ++pos_;
            }
        }
    }

    // Starts at `$`. `$((…))` is arithmetic and adds no body. Otherwise the body is the text
    // between `$(` and the closing `)`: for "$(id)x" end is 5 and the body is t_[2,4) = "id".
    // Unclosed "$(id" has end 4 and keeps "id". The full `$(…)` text goes into the word so
    // has_expansion still sees the `$`.
    void scan_dollar_paren(Word& w, std::vector<std::string>& bodies, char mark) {
        const auto end = end_of_group(t_, pos_ + 1, '(', ')', 0);
        const bool arithmetic = at(pos_ + 2) == '(';
        if (!arithmetic) {
            const std::size_t from = pos_ + 2;
            const std::size_t to = (end <= t_.size() && t_[end - 1] == ')') ? end - 1 : end;
            bodies.emplace_back(t_.substr(from, to > from ? to - from : 0));
        }
        put(w, t_.substr(pos_, end - pos_), mark);
        pos_ = end;
    }

    // The body drops the backslash before backquote, `\` and `$`, so a word of echo, space,
    // backslash, backquote, i, d, backslash, backquote between outer backquotes yields "echo
    // `id`". When end-1 is the opening quote itself, as with a lone backquote at the end of the
    // text, `to` is `end`, the loop runs empty and the body is "".
    void scan_backquote(Word& w, std::vector<std::string>& bodies, char mark) {
        const auto end = end_of_backquote(t_, pos_);
        std::string body;
        const std::size_t to = (t_[end - 1] == '`' && end - 1 > pos_) ? end - 1 : end;
        for (std::size_t i = pos_ + 1; i < to; ++i) {
            if (t_[i] == '\\' && i + 1 < to && contains("`\\$", t_[i + 1])) {
                ++i;
            }
            body.push_back(t_[i]);
        }
        bodies.push_back(std::move(body));
        put(w, t_.substr(pos_, end - pos_), mark);
        pos_ = end;
    }

    // The body is the text inside `<(`…`)` or `>(`…`)`, and the whole construct becomes unquoted
    // word text flagged as a process substitution.
    void scan_process_substitution(Word& w, std::vector<std::string>& bodies) {
        const auto end = end_of_group(t_, pos_ + 1, '(', ')', 0);
        const std::size_t from = pos_ + 2;
        const std::size_t to = t_[end - 1] == ')' && end - 1 >= from ? end - 1 : end;
        bodies.emplace_back(t_.substr(from, to - from));
        put(w, t_.substr(pos_, end - pos_), 'u');
        w.process_substitution = true;
        pos_ = end;
    }

    // A view only, so the text given to the constructor must outlive run().
    std::string_view t_;
    std::size_t pos_ = 0;
    std::vector<Token> tokens_;
    // Indexes into tokens_ of `<<`/`<<-` redirects still waiting for their bodies.
    std::vector<std::size_t> pending_here_documents_;
};

// ---------------------------------------------------------------------------
// Wrappers: programs that run the rest of their command line.

struct WrapperSpec {
    std::string_view name;
    std::string_view short_values;  // option letters that take a value
    std::string_view long_values;   // long options that take a value, space-separated
    std::string_view stop_options;  // option letters after which nothing runs
    int fixed_operands = 0;         // words after the options that the wrapper keeps
};

// fixed_operands of 1 means one word after the options belongs to the wrapper, so in "timeout 5
// cmd" the 5 is skipped and cmd is the program.
constexpr std::array kWrappers{
    WrapperSpec{"sudo", "ugCDhprtTUR",
                " user group close-from chdir host prompt role type command-timeout other-user "
                "chroot ",
                "leV", 0},
    WrapperSpec{"doas", "uC", "", "L", 0},
    WrapperSpec{"run0", "ugD", " user group chdir setenv unit property description slice nice ", "",
                0},
    WrapperSpec{"pkexec", "", " user ", "", 0},
    WrapperSpec{"env", "uCS", " unset chdir split-string ", "", 0},
    WrapperSpec{"command", "", "", "vV", 0},
    WrapperSpec{"builtin", "", "", "", 0},
    WrapperSpec{"exec", "a", "", "", 0},
    WrapperSpec{"nohup", "", "", "", 0},
    WrapperSpec{"time", "fo", " format output ", "", 0},
    WrapperSpec{"nice", "n", " adjustment ", "", 0},
    WrapperSpec{"ionice", "cn", " class classdata ", "pPu", 0},
    WrapperSpec{"xargs", "adEILnPs",
                " arg-file delimiter eof replace max-lines max-args max-procs max-chars "
                "process-slot-var ",
                "", 0},
    WrapperSpec{"busybox", "", "", "", 0},
    WrapperSpec{"timeout", "ks", " kill-after signal ", "", 1},
    WrapperSpec{"stdbuf", "ioe", " input output error ", "", 0},
    WrapperSpec{"setsid", "", "", "", 0},
    WrapperSpec{"chroot", "", " userspec groups ", "", 1},
    WrapperSpec{"flock", "wEc", " timeout conflict-exit-code command ", "", 1},
    WrapperSpec{"unbuffer", "", "", "", 0},
    WrapperSpec{"strace", "oepsabEIOSuPX", " output trace signal ", "", 0},
    WrapperSpec{"ltrace", "oepsanuA", " output ", "", 0},
    WrapperSpec{"torsocks", "uPa", "", "", 0},
    WrapperSpec{"proxychains", "f", "", "", 0},
    WrapperSpec{"proxychains4", "f", "", "", 0},
    WrapperSpec{"taskset", "", "", "p", 1},
    WrapperSpec{"chrt", "TPD", "", "p", 1},
    WrapperSpec{"noglob", "", "", "", 0},
    WrapperSpec{"nocorrect", "", "", "", 0},
    WrapperSpec{"catchsegv", "", "", "", 0},
};

const WrapperSpec* find_wrapper(std::string_view name) {
    for (const auto& spec : kWrappers) {
        if (spec.name == name) {
            return &spec;
        }
    }
    return nullptr;
}

// Wrappers and their options are only recognised in plain words, so "$W cmd" or an empty quoted
// word stops the skipping.
bool is_plain(const Word& w) { return !w.text.empty() && !w.has_expansion(); }

// The part before `=` must be an unquoted name. "A=1" and "A+=1" pass; "1A=x", "=x", "a-b=x" and a
// word whose name part is single-quoted do not.
bool is_assignment(const Word& w) {
    const auto eq = w.text.find('=');
    if (eq == std::string::npos || eq == 0 || !is_name_start(w.text[0])) {
        return false;
    }
    for (std::size_t i = 0; i < eq; ++i) {
        if (!is_name_char(w.text[i]) || w.quoting[i] != 'u') {
            // NAME+=value also assigns.
            return i + 1 == eq && w.text[i] == '+' && w.quoting[i] == 'u';
        }
    }
    return true;
}

// Index of the first word after the wrapper's options and fixed operands, or
// words.size() when the options say nothing runs.
std::size_t skip_wrapper_options(const WrapperSpec& spec, std::span<const Word> words,
                                 std::size_t i) {
    const std::size_t n = words.size();
    while (i < n && is_plain(words[i])) {
        const std::string_view t = words[i].text;
        if (t == "--") {
            ++i;
            break;
        }
        if (t == "-" && spec.name == "env") {
            ++i;
            continue;
        }
        if (t.size() < 2 || t[0] != '-') {
            break;
        }
        if (t == "--help" || t == "--version" || t == "--list") {
            return n;
        }
        if (t.starts_with("--")) {
            const auto eq = t.find('=');
            const auto name = " " + std::string(t.substr(2, eq == t.npos ? t.npos : eq - 2)) + " ";
            const bool takes_value = eq == t.npos && spec.long_values.find(name) != t.npos;
            i += takes_value ? 2 : 1;
            continue;
        }
        std::size_t step = 1;
        for (std::size_t k = 1; k < t.size(); ++k) {
            if (contains(spec.stop_options, t[k])) {
                return n;
            }
            if (contains(spec.short_values, t[k])) {
                step = k + 1 < t.size() ? 1 : 2;
                break;
            }
        }
        i += step;
    }
    // Fixed operands follow the options; min keeps the result within the words.
    i += static_cast<std::size_t>(spec.fixed_operands);
    // `flock FILE -c TEXT` runs TEXT through a shell rather than a following word, so no program
    // is returned here; read_wrapper_strings reads TEXT.
    if (spec.name == "flock" && i < n && (words[i].text == "-c" || words[i].text == "--command")) {
        return n;
    }
    return std::min(i, n);
}

// ---------------------------------------------------------------------------
// Interpreters

struct InterpreterSpec {
    std::string_view code_letters;   // -c CODE, -e CODE
    std::string_view value_letters;  // options that take a value (attached or next word)
    std::string_view rest_letters;   // options that take the rest of their cluster
    std::string_view digit_letters;  // options that take attached digits
    std::string_view none_letters;   // options after which no code from the line runs
    std::string_view file_letters;   // options whose value is the script file
    std::string_view long_code;      // long options whose value is the code, space-separated
    std::string_view long_values;    // long options that take a value, space-separated
};

// Per-language option tables. Python's -m runs a module, so no code from the line runs. Perl's -M,
// -m, -I, -i and -x take the rest of their cluster, and -l and -0 take attached digits. PHP's -f
// names the script file, and node's --eval and --print carry the code.
constexpr InterpreterSpec kPython{"c", "WXQ", "", "", "m", "", "", ""};
constexpr InterpreterSpec kPerl{"eE", "", "MmIix", "l0", "", "", "", ""};
constexpr InterpreterSpec kRuby{"e", "rICEFKTWx", "", "", "", "", "", ""};
constexpr InterpreterSpec kNode{"ep",
                                "r",
                                "",
                                "",
                                "",
                                "",
                                " eval print ",
                                " require import loader experimental-loader input-type "};
constexpr InterpreterSpec kPhp{"r", "dcz", "", "", "", "f", "", ""};
constexpr InterpreterSpec kLua{"e", "l", "", "", "", "", "", ""};

// Prefix matches cover versioned names such as python3, perl5 or lua5, and anything else gives
// nullptr.
const InterpreterSpec* find_interpreter(std::string_view name) {
    if (name.starts_with("python") || name.starts_with("pypy")) {
        return &kPython;
    }
    if (name == "perl" || name.starts_with("perl5")) {
        return &kPerl;
    }
    if (name == "ruby" || name == "irb") {
        return &kRuby;
    }
    if (name == "node" || name == "nodejs" || name == "bun") {
        return &kNode;
    }
    if (name == "php" || name.starts_with("php8") || name.starts_with("php7")) {
        return &kPhp;
    }
    if (name == "lua" || name == "luajit" || name.starts_with("lua5")) {
        return &kLua;
    }
    return nullptr;
}

// Reads one short-option cluster of an interpreter; sets `found` when the
// cluster decides where the code comes from.
std::size_t interpreter_cluster(const InterpreterSpec& spec, std::span<const Word> words,
                                std::size_t i, ScriptOf& found) {
    const std::string_view t = words[i].text;
    for (std::size_t k = 1; k < t.size(); ++k) {
        const char ch = t[k];
        if (contains(spec.code_letters, ch)) {
            if (k + 1 < t.size()) {
                found = {ScriptSource::argument, i};  // code attached: -c'print(1)'
            } else if (i + 1 < words.size()) {
                found = {ScriptSource::argument, i + 1};
            } else {
                found = {ScriptSource::none, i};
            }
            return i + 2;
        }
        if (contains(spec.none_letters, ch)) {
            found = {ScriptSource::none, i};
            return i + 1;
        }
        if (contains(spec.file_letters, ch)) {
            found = {i + 1 < words.size() ? ScriptSource::file : ScriptSource::none, i + 1};
            return i + 2;
        }
        if (contains(spec.value_letters, ch)) {
            return k + 1 < t.size() ? i + 1 : i + 2;
        }
        if (contains(spec.rest_letters, ch)) {
            return i + 1;
        }
        if (contains(spec.digit_letters, ch)) {
            while (k + 1 < t.size() && is_digit(t[k + 1])) {
                ++k;
            }
        }
    }
    return i + 1;
}

// Walks options until one decides where the code comes from. Failing that, the first non-option
// word is the script file, "-" means standard input, and running out of words also means standard
// input. "python3 -u app.py" gives file at app.py, since `u` is in no table and steps one word.
ScriptOf interpreter_script(const InterpreterSpec& spec, std::span<const Word> words,
                            std::size_t first) {
    std::size_t i = first;
    while (i < words.size()) {
        const std::string_view t = words[i].text;
        if (t == "--") {
            ++i;
            break;
        }
        if (t == "-") {
            return {ScriptSource::standard_input, i};
        }
        if (t.size() < 2 || t[0] != '-') {
            break;
        }
        if (t.starts_with("--")) {
            // When there is no `=`, find returns npos and npos-2 is still huge, so substr takes
            // the whole name after the dashes.
            const auto name = " " + std::string(t.substr(2, t.find('=') - 2)) + " ";
            const bool attached = t.find('=') != std::string_view::npos;
            if (spec.long_code.find(name) != std::string_view::npos) {
                return attached               ? ScriptOf{ScriptSource::argument, i}
                       : i + 1 < words.size() ? ScriptOf{ScriptSource::argument, i + 1}
                                              : ScriptOf{ScriptSource::none, i};
            }
            i += (!attached && spec.long_values.find(name) != std::string_view::npos) ? 2 : 1;
            continue;
        }
        ScriptOf found;
        i = interpreter_cluster(spec, words, i, found);
        if (found.source != ScriptSource::not_interpreter) {
            return found;
        }
    }
    if (i < words.size()) {
        return {words[i].text == "-" ? ScriptSource::standard_input : ScriptSource::file, i};
    }
    return {ScriptSource::standard_input, words.size()};
}

// `c` and `s` count anywhere in a cluster with `-` or `+`, and `o`/`O` make the cluster take the
// next word. "bash -lc 'x'" gives argument at 'x', a bare "sh -c" gives none, "bash -s arg"
// standard input, and "sh run.sh" file. `--rcfile` and `--init-file` take the next word, and "--"
// or "-" ends the options.
ScriptOf shell_script(std::span<const Word> words, std::size_t first) {
    bool command_string = false;
    bool standard_input = false;
    std::size_t i = first;
    while (i < words.size()) {
        const std::string_view t = words[i].text;
        if (t == "--" || t == "-") {
            ++i;
            break;
        }
        if (t.size() < 2 || (t[0] != '-' && t[0] != '+')) {
            break;
        }
        if (t.starts_with("--")) {
            i += (t == "--rcfile" || t == "--init-file") ? 2 : 1;
            continue;
        }
        std::size_t step = 1;
        for (const char ch : t.substr(1)) {
            command_string = command_string || ch == 'c';
            standard_input = standard_input || ch == 's';
            if (ch == 'o' || ch == 'O') {
                step = 2;
            }
        }
        i += step;
    }
    if (command_string) {
        return {i < words.size() ? ScriptSource::argument : ScriptSource::none, i};
    }
    if (standard_input || i >= words.size()) {
        return {ScriptSource::standard_input, i};
    }
    return {ScriptSource::file, i};
}

// ---------------------------------------------------------------------------
// The parser: tokens to commands.

std::string join_texts(std::span<const Word> words) {
    std::string out;
    for (const auto& w : words) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        out += w.text;
    }
    return out;
}

bool is_unquoted(const Word& w) {
    return std::all_of(w.quoting.begin(), w.quoting.end(), [](char m) { return m == 'u'; });
}

// The value of option `names` (e.g. "-c --command") among words[from, to).
std::optional<std::string> option_value(std::span<const Word> words, std::size_t from,
                                        std::size_t to, std::string_view short_name,
                                        std::string_view long_name) {
    for (std::size_t i = from; i < to && i < words.size(); ++i) {
        const std::string_view t = words[i].text;
        if (t == short_name || t == long_name) {
            if (i + 1 < words.size()) {
                return words[i + 1].text;
            }
            return std::nullopt;
        }
        if (!long_name.empty() && t.starts_with(std::string(long_name) + "=")) {
            return std::string(t.substr(long_name.size() + 1));
        }
        if (short_name.size() == 2 && t.size() > 2 && t[0] == '-' && t[1] != '-' &&
            t[1] == short_name[1]) {
            return std::string(t.substr(2));
        }
    }
    return std::nullopt;
}

// One Parser reads one level of text. Nested Parsers share `script_` and the `next_pipeline_`
// counter, so pipeline numbers stay unique across the whole Script. The constructor claims a
// pipeline number at once.
class Parser {
  public:
    Parser(Script& script, std::size_t& next_pipeline, int depth, Origin origin, std::size_t parent)
        : script_(script),
          next_pipeline_(next_pipeline),
          depth_(depth),
          origin_(origin),
          parent_(parent),
          pipeline_(next_pipeline_++) {}

    // The closing finish flushes the last command when the text ends without a separator.
    void run(std::string_view text) {
        tokens_ = Lexer(text).run();
        for (at_ = 0; at_ < tokens_.size(); ++at_) {
            Token& token = tokens_[at_];
            if (token.kind == TokenKind::word) {
                on_word(token);
            } else if (token.kind == TokenKind::redirect) {
                on_redirect(token);
            } else {
                on_op(token.op);
            }
        }
        finish(false, false);
    }

  private:
    // Header states in which words and operators do not form commands.
    enum class Skip { none, loop_header, test, case_header, function_name };

    // Reserved words count only as the first word of a command and only when wholly unquoted, so a
    // quoted "if" is kept as a program word.
    void on_word(Token& token) {
        Word& w = token.word;
        if (skip_ != Skip::none || case_pattern_) {
            on_skipped_word(token);
            return;
        }
        if (current_.words.empty() && is_unquoted(w) && on_reserved_word(w.text)) {
            return;
        }
        current_.words.push_back(std::move(w));
        move_bodies(token);
    }

    // Substitutions in header words are parsed at once with this level's parent_, because no
    // command index exists for them to belong to.
    void on_skipped_word(Token& token) {
        const std::string& t = token.word.text;
        read_bodies_now(token);
        if (skip_ == Skip::test && t == "]]") {
            skip_ = Skip::none;
        } else if (skip_ == Skip::case_header && t == "in") {
            skip_ = Skip::none;
            case_pattern_ = true;
        } else if (skip_ == Skip::function_name) {
            pending_function_ = t;
            script_.functions.push_back(t);
            skip_ = Skip::none;
        } else if (case_pattern_ && t == "esac") {
            end_case();
        }
    }

    // Reserved words at the start of a command; true when consumed.
    bool on_reserved_word(const std::string& t) {
        static constexpr auto kIgnored = std::to_array<std::string_view>(
            {"if", "then", "elif", "else", "while", "until", "do", "!", "coproc", "fi", "done"});
        if (std::find(kIgnored.begin(), kIgnored.end(), t) != kIgnored.end()) {
            return true;
        }
        if (t == "{") {
            frames_.push_back({'{', std::exchange(pending_function_, {})});
        } else if (t == "}") {
            pop_frame('{');
        } else if (t == "for" || t == "select") {
            skip_ = Skip::loop_header;
        } else if (t == "case") {
            skip_ = Skip::case_header;
            ++case_depth_;
        } else if (t == "esac") {
            end_case();
        } else if (t == "[[") {
            skip_ = Skip::test;
        } else if (t == "function") {
            skip_ = Skip::function_name;
        } else {
            return false;
        }
        return true;
    }

    // Clamped at zero so a stray esac cannot make the depth negative.
    void end_case() {
        case_depth_ = std::max(0, case_depth_ - 1);
        case_pattern_ = false;
    }

    void on_redirect(Token& token) {
        if (skip_ != Skip::none || case_pattern_) {
            read_bodies_now(token);
            return;
        }
        current_.redirects.push_back(std::move(token.redirect));
        move_bodies(token);
    }

    // Operators inside `[[ … ]]`, case headers and function names are ignored, so `[[ a && b ]]`
    // is not split. A loop header is not in that list, so its `;` or newline ends the header. `|`
    // and `|&` keep the same pipeline, while `&`, `&&`, `||`, `;` and newline start a new one.
    // `;;`, `;&` and `;;&` inside a case begin the next pattern.
    void on_op(const std::string& op) {
        if (skip_ == Skip::test || skip_ == Skip::case_header || skip_ == Skip::function_name) {
            return;
        }
        if (op == "(") {
            on_open_paren();
        } else if (op == ")") {
            if (case_pattern_) {
                case_pattern_ = false;
            } else {
                finish(false, false);
                pop_frame('(');
            }
        } else if (case_pattern_) {
            // `a|b)` and newlines between case patterns.
        } else if (op == "|" || op == "|&") {
            finish(true, false);
        } else if (op == "&") {
            finish(false, true);
            new_pipeline();
        } else if (op == "((") {
            // Arithmetic runs no program.
        } else {
            if (skip_ == Skip::loop_header && (op == ";" || op == "\n")) {
                skip_ = Skip::none;
            }
            finish(false, false);
            new_pipeline();
            if (op.front() == ';' && op.size() > 1 && case_depth_ > 0) {
                case_pattern_ = true;
            }
        }
    }

    // Three cases. "name()" with one word is a function definition, and the `)` token is skipped
    // via at_. "function name () {" has its name already pending. Otherwise `(` ends the current
    // command and opens a subshell frame; inside a case pattern such as "(a|b)" it is ignored.
    void on_open_paren() {
        const bool empty_pair = at_ + 1 < tokens_.size() &&
                                tokens_[at_ + 1].kind == TokenKind::op &&
                                tokens_[at_ + 1].op == ")";
        if (empty_pair && current_.words.size() == 1 && current_.redirects.empty()) {
            // name() — a function definition; its body follows.
            pending_function_ = current_.words.front().text;
            script_.functions.push_back(pending_function_);
            current_ = {};
            bodies_.clear();
            ++at_;
            return;
        }
        if (empty_pair && current_.words.empty() && !pending_function_.empty()) {
            ++at_;  // function name () { … }
            return;
        }
        if (case_pattern_) {
            return;
        }
        finish(false, false);
        frames_.push_back({'(', std::exchange(pending_function_, {})});
    }

    // Removes the innermost frame of this kind together with every frame opened after it; with no
    // match nothing changes.
    void pop_frame(char kind) {
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
            if (it->kind == kind) {
                frames_.erase(std::next(it).base(), frames_.end());
                return;
            }
        }
    }

    // The innermost frame that opened a function body names the function; frames without a name
    // are passed over.
    [[nodiscard]] std::string enclosing_function() const {
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
            if (!it->function.empty()) {
                return it->function;
            }
        }
        return {};
    }

    void new_pipeline() { pipeline_ = next_pipeline_++; }

    // Bodies wait in bodies_ until the command finishes, so the commands inside them can name that
    // command's index as their parent.
    void move_bodies(Token& token) {
        for (auto& body : token.bodies) {
            bodies_.push_back(std::move(body));
        }
    }

    // Substitutions in words that start no command (for headers, [[ tests ]]).
    void read_bodies_now(const Token& token) {
        for (const auto& body : token.bodies) {
            read_nested(body, Origin::substitution, parent_);
        }
    }

    // An empty command drops its bodies and, unless it pipes, any piped text. For "echo hi | sh",
    // echo finishes with pipes set and leaves "hi" in piped_text_; sh then takes it and read_again
    // parses it as piped text. Bodies and piped text are taken before the cap check, so they are
    // dropped along with a command over the cap. The stored command is addressed by its index,
    // because nested parsing keeps appending commands.
    void finish(bool pipes, bool background) {
        if (current_.words.empty() && current_.redirects.empty()) {
            bodies_.clear();
            if (!pipes) {
                piped_text_.reset();
            }
            return;
        }
        Command c = std::exchange(current_, {});
        c.pipes_into_next = pipes;
        c.background = background;
        c.pipeline = pipeline_;
        c.origin = origin_;
        c.parent = parent_;
        c.depth = depth_;
        c.function = enclosing_function();
        c.program = skip_wrappers(c.words, 0, c.wrappers);
        auto bodies = std::exchange(bodies_, {});
        auto piped = std::exchange(piped_text_, std::nullopt);
        if (script_.commands.size() >= kMaxCommands) {
            return;
        }
        const std::size_t index = script_.commands.size();
        script_.commands.push_back(std::move(c));
        if (pipes) {
            piped_text_ = text_passed_down(script_.commands[index]);
        }
        for (const auto& body : bodies) {
            read_nested(body, Origin::substitution, index);
        }
        read_again(index, piped);
    }

    // Text that `echo`, `printf` or `cat <<EOF` sends down a pipe.
    static std::optional<std::string> text_passed_down(const Command& c) {
        const auto name = c.program_name();
        if (name == "echo" || name == "printf") {
            auto args = c.arguments();
            while (name == "echo" && !args.empty() && args.front().text.size() > 1 &&
                   args.front().text[0] == '-' &&
                   args.front().text.find_first_not_of("neE", 1) == std::string::npos) {
                args = args.subspan(1);
            }
            return join_texts(args);
        }
        for (const auto& r : c.redirects) {
            if (r.feeds_input_text() && name == "cat") {
                return r.here_document;
            }
        }
        return std::nullopt;
    }

    // Each nested Parser runs one level deeper, and text is ignored once kMaxDepth would be
    // passed.
    void read_nested(const std::string& text, Origin origin, std::size_t parent) {
        if (depth_ + 1 > kMaxDepth || text.empty()) {
            return;
        }
        Parser nested(script_, next_pipeline_, depth_ + 1, origin, parent);
        nested.run(text);
    }

    // Commands whose arguments are themselves command text.
    void read_again(std::size_t index, const std::optional<std::string>& piped) {
        if (depth_ + 1 > kMaxDepth) {
            return;
        }
        const Command c = script_.commands[index];
        read_wrapper_strings(c, index);
        const auto name = c.program_name();
        if (is_shell(name)) {
            read_shell_input(c, index, piped);
        } else if (name == "eval") {
            read_nested(join_texts(c.arguments()), Origin::eval_string, index);
        } else if (name == "su" || name == "runuser" || name == "sg") {
            read_switch_user(c, index);
        } else if (name == "watch") {
            read_watch(c, index);
        } else if (name == "trap" && !c.arguments().empty()) {
            read_nested(c.arguments().front().text, Origin::shell_string, index);
        } else if (name == "ssh") {
            read_ssh(c, index);
        } else if (name == "docker" || name == "podman" || name == "kubectl" || name == "oc") {
            read_container_exec(c, index);
        } else if (name == "find") {
            read_find_actions(c, index);
        }
    }

    // With standard input as the source, every here document and here-string is read, and the
    // piped text too when there is any.
    void read_shell_input(const Command& c, std::size_t index,
                          const std::optional<std::string>& piped) {
        const auto script = script_of(c);
        if (script.source == ScriptSource::argument) {
            read_nested(c.words[script.word].text, Origin::shell_string, index);
        } else if (script.source == ScriptSource::standard_input) {
            for (const auto& r : c.redirects) {
                if (r.feeds_input_text()) {
                    read_nested(r.here_document, Origin::here_document, index);
                }
            }
            if (piped) {
                read_nested(*piped, Origin::piped_text, index);
            }
        }
    }

    // env -S '…' and flock … -c '…' carry a command line as one string.
    void read_wrapper_strings(const Command& c, std::size_t index) {
        for (std::size_t k = 0; k < c.wrappers.size(); ++k) {
            const std::size_t from = c.wrappers[k] + 1;
            const std::size_t to = k + 1 < c.wrappers.size() ? c.wrappers[k + 1] : c.program;
            const auto name = base_name(c.words[c.wrappers[k]].text);
            std::optional<std::string> text;
            if (name == "env") {
                text = option_value(c.words, from, to, "-S", "--split-string");
            } else if (name == "flock") {
                text = option_value(c.words, from, to, "-c", "--command");
            }
            if (text) {
                read_nested(*text, Origin::shell_string, index);
            }
        }
    }

    // "-c TEXT" wins. Otherwise everything after "--" is joined and read, as in "runuser -u u --
    // cmd args".
    void read_switch_user(const Command& c, std::size_t index) {
        const auto args = c.arguments();
        if (auto text = option_value(args, 0, args.size(), "-c", "--command")) {
            read_nested(*text, Origin::shell_string, index);
            return;
        }
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i].text == "--") {
                read_nested(join_texts(args.subspan(i + 1)), Origin::shell_string, index);
                return;
            }
        }
    }

    // -n and --interval take a value, and any other dash word is one word, so "watch -n 5 'df -h'"
    // reads "df -h".
    void read_watch(const Command& c, std::size_t index) {
        const auto args = c.arguments();
        std::size_t i = 0;
        while (i < args.size() && args[i].text.starts_with("-")) {
            const auto& t = args[i].text;
            i += (t == "-n" || t == "--interval") ? 2 : 1;
        }
        if (i < args.size()) {
            read_nested(join_texts(args.subspan(i)), Origin::shell_string, index);
        }
    }

    // kValues are letters whose option, when given alone, takes the next word. After the options
    // the first word is the host, and the rest is the remote command. When no remote command
    // follows, here documents and here-strings are read as remote text instead; "ssh -i key host
    // uptime" reads "uptime".
    void read_ssh(const Command& c, std::size_t index) {
        static constexpr std::string_view kValues = "BbcDEeFIiJLlmOoPpQRSWw";
        const auto args = c.arguments();
        std::size_t i = 0;
        while (i < args.size() && args[i].text.size() > 1 && args[i].text[0] == '-') {
            const auto& t = args[i].text;
            i += (t.size() == 2 && contains(kValues, t[1])) ? 2 : 1;
        }
        if (i >= args.size()) {
            return;
        }
        ++i;  // the host
        if (i < args.size()) {
            read_nested(join_texts(args.subspan(i)), Origin::remote, index);
            return;
        }
        for (const auto& r : c.redirects) {
            if (r.feeds_input_text()) {
                read_nested(r.here_document, Origin::remote, index);
            }
        }
    }

    // docker exec [options] container cmd…; kubectl exec pod -- cmd…
    void read_container_exec(const Command& c, std::size_t index) {
        const auto args = c.arguments();
        if (args.empty() || args.front().text != "exec") {
            return;
        }
        if (c.program_name() == "kubectl" || c.program_name() == "oc") {
            for (std::size_t i = 1; i < args.size(); ++i) {
                if (args[i].text == "--") {
                    read_nested(join_texts(args.subspan(i + 1)), Origin::remote, index);
                    return;
                }
            }
            return;
        }
        static constexpr auto kValues = std::to_array<std::string_view>(
            {"-u", "-e", "-w", "--user", "--env", "--workdir", "--env-file", "--detach-keys"});
        std::size_t i = 1;
        while (i < args.size() && args[i].text.starts_with("-")) {
            const bool value =
                std::find(kValues.begin(), kValues.end(), args[i].text) != kValues.end();
            i += value ? 2 : 1;
        }
        if (i + 1 < args.size()) {
            read_nested(join_texts(args.subspan(i + 1)), Origin::remote, index);
        }
    }

    // find … -exec cmd {} \; — the action words form a command of their own.
    void read_find_actions(const Command& c, std::size_t index) {
        const auto args = c.arguments();
        for (std::size_t i = 0; i < args.size(); ++i) {
            const auto& t = args[i].text;
            if (t != "-exec" && t != "-execdir" && t != "-ok" && t != "-okdir") {
                continue;
            }
            std::size_t end = i + 1;
            while (end < args.size() && args[end].text != ";" && args[end].text != "+") {
                ++end;
            }
            if (end > i + 1 && script_.commands.size() < kMaxCommands) {
                Command action;
                action.words.assign(args.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                    args.begin() + static_cast<std::ptrdiff_t>(end));
                action.program = skip_wrappers(action.words, 0, action.wrappers);
                action.origin = Origin::find_action;
                action.parent = index;
                action.depth = depth_ + 1;
                action.pipeline = next_pipeline_++;
                action.function = c.function;
                const std::size_t action_index = script_.commands.size();
                script_.commands.push_back(std::move(action));
                read_again(action_index, std::nullopt);
            }
            i = end;
        }
    }

    // kind is '(' or '{'; function names the function whose body the frame opened, or is empty.
    struct Frame {
        char kind;
        std::string function;
    };

    Script& script_;
    std::size_t& next_pipeline_;
    int depth_;
    Origin origin_;
    // Index of the command whose text this Parser reads, or kNoCommand at the top level.
    std::size_t parent_;
    std::size_t pipeline_;
    std::vector<Token> tokens_;
    // Position in tokens_; on_open_paren advances it to skip the `)` of "name()".
    std::size_t at_ = 0;
    Command current_;
    // Substitution texts gathered for current_, read once it finishes.
    std::vector<std::string> bodies_;
    std::vector<Frame> frames_;
    // Function name waiting for the `{` or `(` that opens its body.
    std::string pending_function_;
    Skip skip_ = Skip::none;
    int case_depth_ = 0;
    // True while reading case patterns, where words and most operators are not commands.
    bool case_pattern_ = false;
    // Text the last finished command sends into a pipe, kept only until the next command takes it.
    std::optional<std::string> piped_text_;
};

// Matched exactly against base names, so "bash5" or "busybox" are not shells here.
constexpr auto kShells =
    std::to_array<std::string_view>({"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash", "yash",
                                     "fish", "csh", "tcsh", "rbash", "lksh"});

}  // namespace

// ---------------------------------------------------------------------------

bool Word::has_expansion() const {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (quoting[i] == 'l') {
            continue;
        }
        if (text[i] == '`' || (text[i] == '$' && i + 1 < text.size())) {
            return true;
        }
    }
    return false;
}

// True when the whole word is one expansion: "$HOME", "${x}", "$1", "$@". "${a}${b}" fails because
// its first `}` is not its last, and "$10" fails since two characters after `$` must form a name.
// Only the first character's quoting is checked.
bool Word::is_single_expansion() const {
    if (text.size() < 2 || text[0] != '$' || quoting[0] == 'l') {
        return false;
    }
    if (text[1] == '{') {
        return text.back() == '}' && text.find('}') == text.size() - 1;
    }
    const auto rest = std::string_view(text).substr(1);
    return (rest.size() == 1 && contains("@*#?!$-0123456789", rest[0])) ||
           (is_name_start(rest[0]) && std::all_of(rest.begin(), rest.end(), is_name_char));
}

// ">&" to digits or "-" duplicates or closes a descriptor, as in "2>&1", and writes no file, while
// ">&out" does. "<>" opens read-write and counts as writing.
bool Redirect::writes_file() const {
    if (op == ">&") {
        const auto& t = target.text;
        const bool copies = t == "-" || (!t.empty() && std::all_of(t.begin(), t.end(), is_digit));
        return !copies;
    }
    return op == ">" || op == ">>" || op == ">|" || op == "&>" || op == "&>>" || op == "<>";
}

// Appending forms and "<>" keep existing content, so only the writing forms left can truncate.
bool Redirect::truncates() const {
    return writes_file() && op != ">>" && op != "&>>" && op != "<>";
}

bool Redirect::feeds_input_text() const { return op == "<<" || op == "<<-" || op == "<<<"; }

// Empty when there is no program or its word holds an expansion, so "$CMD" gives "" and
// "/usr/bin/sh" gives "sh".
std::string_view Command::program_name() const {
    if (!has_program() || words[program].has_expansion()) {
        return {};
    }
    return base_name(words[program].text);
}

// Only words after the program; assignments and wrapper words before it are excluded.
std::span<const Word> Command::arguments() const {
    if (!has_program()) {
        return {};
    }
    return std::span<const Word>(words).subspan(program + 1);
}

bool Command::wrapped_by(std::string_view wrapper) const {
    return std::any_of(wrappers.begin(), wrappers.end(),
                       [&](std::size_t i) { return base_name(words[i].text) == wrapper; });
}

// "/bin/ls" and "ls" both give "ls".
std::string_view base_name(std::string_view program) {
    const auto slash = program.rfind('/');
    return slash == std::string_view::npos ? program : program.substr(slash + 1);
}

// Repeats assignments, then a wrapper, until a non-wrapper word. For "FOO=1 sudo -u x env A=2 nice
// -n 5 rm f", the wrappers recorded are indexes 1, 4 and 6, and 9 (rm) is returned. When only
// assignments and wrappers remain, words.size() is returned and no word is the program.
std::size_t skip_wrappers(std::span<const Word> words, std::size_t from,
                          std::vector<std::size_t>& wrappers) {
    std::size_t i = from;
    while (true) {
        while (i < words.size() && is_assignment(words[i])) {
            ++i;
        }
        if (i >= words.size()) {
            return words.size();
        }
        if (!is_plain(words[i])) {
            return i;
        }
        const WrapperSpec* spec = find_wrapper(base_name(words[i].text));
        if (spec == nullptr) {
            return i;
        }
        wrappers.push_back(i);
        i = skip_wrapper_options(*spec, words, i + 1);
    }
}

// Exact match against kShells; callers pass base names.
bool is_shell(std::string_view program_name) {
    return std::find(kShells.begin(), kShells.end(), program_name) != kShells.end();
}

bool is_interpreter(std::string_view program_name) {
    return is_shell(program_name) || find_interpreter(program_name) != nullptr;
}

// A default ScriptOf is returned when there is no program or the program is neither a shell nor a
// known interpreter.
ScriptOf script_of(const Command& command) {
    if (!command.has_program()) {
        return {};
    }
    const auto name = command.program_name();
    if (is_shell(name)) {
        return shell_script(command.words, command.program + 1);
    }
    if (const auto* spec = find_interpreter(name)) {
        return interpreter_script(*spec, command.words, command.program + 1);
    }
    return {};
}

// Index just past the expansion starting at `at`. "$HOME/x" at 0 gives 5, "$1x" gives 2, "$(a)"
// gives 4, and a lone trailing "$" or a non-expansion character gives at+1.
std::size_t end_of_expansion(std::string_view text, std::size_t at) {
    if (at >= text.size()) {
        return text.size();
    }
    if (text[at] == '`') {
        return end_of_backquote(text, at);
    }
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    if (text[at] != '$' || next == '\0') {
        return at + 1;
    }
    if (next == '(' || next == '{') {
        return end_of_group(text, at + 1, next, next == '(' ? ')' : '}', 0);
    }
    if (!is_name_start(next)) {
        return at + 2;  // $1 $@ $? $$ …
    }
    std::size_t i = at + 1;
    while (i < text.size() && is_name_char(text[i])) {
        ++i;
    }
    return i;
}

// The top-level Parser runs at depth 0 with origin line, no parent command, and a pipeline counter
// starting at 0.
Script read_commands(std::string_view text) {
    Script script;
    std::size_t next_pipeline = 0;
    Parser parser(script, next_pipeline, 0, Origin::line, kNoCommand);
    parser.run(text);
    return script;
}

}  // namespace nolu::shell
