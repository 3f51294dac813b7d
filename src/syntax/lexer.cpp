/*
 * Cuts shell text into a flat vector of Tokens: words, redirections and operators. Lexer keeps one
 * cursor, pos_, and step() picks by the character under it whether to skip a blank or comment,
 * emit an operator, scan a redirection or scan a word; every one of these moves pos_ forward.
 * Words are built through put(), which keeps Word::text and Word::quoting the same length, and
 * each command or process substitution met on the way also leaves its inner text in the token's
 * bodies. A << or <<- redirection is remembered by token index and gets its body right after the
 * next newline token is emitted. The end_of_* helpers find closing quotes and brackets for both
 * the lexer and end_of_expansion.
 */
#include "syntax/lexer.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace nolu::syntax {
namespace {

// Nesting of quotes and substitutions is followed at most this deep, so
// hostile input cannot exhaust the stack.
constexpr int kMaxNesting = 200;

// A newline is not blank: it becomes an operator token that ends a command and starts
// here-document reading. A carriage return is skipped like a space.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The characters that end an unquoted word. '#', '{' and '}' are not among them, so inside a word
// they are ordinary bytes.
bool is_meta(char c) {
    return is_blank(c) || c == '\n' || c == ';' || c == '&' || c == '|' || c == '<' || c == '>' ||
           c == '(' || c == ')';
}

// A plain ASCII range test on char, so it can be handed straight to std::all_of without the
// unsigned cast the <cctype> functions need.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool contains(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

// ---------------------------------------------------------------------------
// Finding the end of quoted and nested text. Each returns the index just past
// the construct that opens at `open`, or text.size() when it never closes.

std::size_t end_of_group(std::string_view t, std::size_t open, char o, char c, int nest);

// Single quotes allow no escape, so the next quote closes: in "'ab'c" with open 0 the close is at
// 3 and 4 is returned.
std::size_t end_of_single(std::string_view t, std::size_t open) {
    const auto close = t.find('\'', open + 1);
    return close == std::string_view::npos ? t.size() : close + 1;
}

// A backslash skips the byte after it, so an escaped backquote does not close; i may step past the
// end, which only ends the loop. For "`a\`b`" the result is 6.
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

// Nested $(…), ${…} and backquotes are skipped whole, so the quote in "$(echo ")" does not end the
// string; nest grows with each level so end_of_group can bound the recursion.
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
            i = end_of_group(t, i + 1, next, next == '(' ? ')' : '}', nest + 1);
        } else if (c == '`') {
            i = end_of_backquote(t, i);
        } else {
            ++i;
        }
    }
    return t.size();
}

// Counts the depth of o and c from `open`, which must hold o so its byte lifts level to 1; quoted
// text and backslash escapes are jumped over, so their brackets never count. For "$((1+2))" with
// open 1 the level goes 1, 2, 1, 0 and 8 is returned. Past kMaxNesting the rest of the text counts
// as unclosed.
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
        // Up to two hex digits are read; with none the value is 0 and i stays put, so "\x41" gives
        // 'A' and "\xg" gives a NUL byte, after which the caller reads "g" as a plain byte.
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
            // Octal takes the first digit plus at most two more: "\101" is 1*64 + 0*8 + 1 = 65,
            // 'A'.
            if (c >= '0' && c <= '7') {
                int value = c - '0';
                for (int k = 0; k < 2 && i < t.size() && t[i] >= '0' && t[i] <= '7'; ++k, ++i) {
                    value = value * 8 + (t[i] - '0');
                }
                return static_cast<char>(value);
            }
            // Any other escaped byte stands for itself, which covers \\, \' and \".
            return c;
    }
}

// Holds the cursor, the tokens so far and the pending here documents for a single text; lex()
// makes a fresh one per call.
class Lexer {
  public:
    // Only a view is kept, so the text must outlive run().
    explicit Lexer(std::string_view text) : t_(text) {}

    // Meant to run once: the tokens are moved out at the end.
    std::vector<Token> run() {
        while (pos_ < t_.size()) {
            step();
        }
        return std::move(tokens_);
    }

  private:
    [[nodiscard]] char at(std::size_t i) const { return at_of(t_, i); }

    // The order of tests matters: a backslash-newline is a line continuation and vanishes before
    // any token; '#' starts a comment only here, at the start of a token, since inside a word
    // scan_word_part takes it as a byte; redirections are tested before operators so "&>" and "2>"
    // are not read as "&" or as the word "2".
    void step() {
        const char c = t_[pos_];
        const char next = at(pos_ + 1);
        if (is_blank(c)) {
            ++pos_;
        } else if (c == '\\' && next == '\n') {
            pos_ += 2;
        } else if (c == '\n') {
            // emit_op moves pos_ past the newline first, so here-document bodies are read from the
            // start of the next line.
            emit_op("\n", 1);
            read_here_documents();
        } else if (c == '#') {
            // The comment stops before its newline, which the next step emits as an operator.
            const auto eol = t_.find('\n', pos_);
            pos_ = eol == std::string_view::npos ? t_.size() : eol;
        } else if ((is_digit(c) && starts_fd_redirect()) ||
                   ((c == '<' || c == '>') && next != '(') || (c == '&' && next == '>')) {
            // <(…) and >(…) are words: process substitutions.
            scan_redirect();
        } else if (c == '&' || c == '|' || c == ';' || c == '(' || c == ')') {
            scan_operator(c, next);
        } else {
            emit_word();
        }
    }

    // Longer operators are matched first: "&&" before "&", "||" and "|&" before "|", ";;&" before
    // ";;" and ";&".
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
            // The "((" token spans the whole arithmetic text up to the matching "))", so nothing
            // inside is tokenized: "((i=0))" becomes one op token seven bytes long.
            emit_op("((", end - pos_);
        } else {
            emit_op(std::string(1, c), 1);
        }
    }

    // `length` is how far to advance and may exceed the op's own size, as with "((".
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

    // True only when the digits are directly followed by < or > but not by <( or >(: "2>err" is a
    // redirection; "12abc" is a word, and "2>(cmd)" becomes the word "2" and then the word
    // ">(cmd)".
    [[nodiscard]] bool starts_fd_redirect() const {
        std::size_t i = pos_;
        while (i < t_.size() && is_digit(t_[i])) {
            ++i;
        }
        const char c = at(i);
        return (c == '<' || c == '>') && at(i + 1) != '(';
    }

    void scan_redirect() {
        Token token;
        token.kind = TokenKind::redirect;
        Redirect& r = token.redirect;
        if (is_digit(t_[pos_])) {
            int fd = 0;
            while (pos_ < t_.size() && is_digit(t_[pos_])) {
                // The number is clamped at 100000 so a long digit run cannot overflow int:
                // "99999999999>x" gives fd 100000.
                fd = std::min(fd * 10 + (t_[pos_] - '0'), 100000);
                ++pos_;
            }
            r.fd = fd;
        }
        // The first match wins, so each longer operator is listed before its prefixes ("&>>"
        // before "&>", "<<<" and "<<-" before "<<").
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
        // A metacharacter right after the operator leaves the target empty, as in "> ;"; a process
        // substitution such as "< <(cmd)" is still taken as the target.
        if (pos_ < t_.size() && (!is_meta(c) || ((c == '<' || c == '>') && at(pos_ + 1) == '('))) {
            r.target = scan_word(token.bodies);
        }
        if (r.op == "<<<") {
            // A here-string's text is its target after quote removal, with any expansion still as
            // written.
            r.here_document = r.target.text;
        } else if (r.op == "<<" || r.op == "<<-") {
            // The index this token is about to take; an index rather than a reference is kept
            // because tokens_ may reallocate before the newline arrives.
            pending_here_documents_.push_back(tokens_.size());
        }
        tokens_.push_back(std::move(token));
    }

    // After a newline: the bodies of the here documents opened on the line.
    void read_here_documents() {
        // Pending here documents take lines in order, each until a line equals its delimiter, the
        // target after quote removal, so <<'EOF' and <<EOF both end at "EOF". For "cat <<A
        // <<B\nx\nA\ny\nB\n" the bodies are "x\n" and "y\n".
        for (const auto index : pending_here_documents_) {
            Redirect& r = tokens_[index].redirect;
            const bool strip_tabs = r.op == "<<-";
            std::string body;
            while (pos_ < t_.size()) {
                const auto eol = t_.find('\n', pos_);
                const auto line = t_.substr(pos_, eol == std::string_view::npos ? eol : eol - pos_);
                pos_ = eol == std::string_view::npos ? t_.size() : eol + 1;
                // With <<- only this compared copy loses its leading tabs; the body keeps the line
                // as written.
                auto check = line;
                while (strip_tabs && !check.empty() && check.front() == '\t') {
                    check.remove_prefix(1);
                }
                if (check == r.target.text) {
                    break;
                }
                // Every body line, the last too, gets a '\n'; with no delimiter line the body runs
                // to the end of the text.
                body.append(line).push_back('\n');
            }
            r.here_document = std::move(body);
        }
        pending_here_documents_.clear();
    }

    // A word may open with <( or >(; what follows is appended to the same word, so "<(a)b" is one
    // word.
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
        // A backslash makes the next byte literal; a backslash-newline is dropped as a
        // continuation, and a backslash at the very end is dropped too.
        if (c == '\\') {
            if (next != '\n' && pos_ + 1 < t_.size()) {
                put(w, next, 'l');
            }
            pos_ = std::min(pos_ + 2, t_.size());
        } else if (c == '\'') {
            // An unterminated single quote takes the rest of the text.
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
            // ${…} is kept whole and marked unquoted, quotes inside included, after any
            // substitution in it has been recorded.
            const auto end = end_of_group(t_, pos_ + 1, '{', '}', 0);
            substitutions_in(t_.substr(pos_, end - pos_), bodies);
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
        // The last byte must be unquoted; quoting.back() is valid because quoting is as long as
        // text.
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
        // The text before '=' must be a valid name: "arr=(" opens a group, "a-b=(" does not.
        const auto name = std::string_view(w.text).substr(0, w.text.size() - 1);
        return !name.empty() && is_name_start(name.front()) &&
               std::all_of(name.begin(), name.end(), is_name_char);
    }

    // Each put appends one quoting mark per byte, the length match that has_expansion,
    // is_single_expansion and opens_word_group index by.
    static void put(Word& w, char c, char mark) {
        w.text.push_back(c);
        w.quoting.push_back(mark);
    }

    static void put(Word& w, std::string_view s, char mark) {
        w.text.append(s);
        w.quoting.append(s.size(), mark);
    }

    // Starts after "$'". An escaped quote is decoded by the default case to itself, so it does not
    // close; unterminated text runs to the end. Every byte is marked literal.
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
                substitutions_in(t_.substr(pos_, end - pos_), bodies);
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

    // ${x:-$(cmd)}, ${x:=`cmd`}: a substitution inside a parameter expansion
    // runs when the word is expanded.
    static void substitutions_in(std::string_view group, std::vector<std::string>& bodies) {
        // `group` opens with "${", hence i from 2; "$((" is arithmetic and yields no body. For
        // "${x:-$(ls)}" the $( is at 5, end_of_group returns 10 and the body is "ls". Backquoted
        // bodies are taken as written.
        for (std::size_t i = 2; i + 1 < group.size(); ++i) {
            if (group[i] == '$' && group[i + 1] == '(' && at_of(group, i + 2) != '(') {
                const auto end = end_of_group(group, i + 1, '(', ')', 0);
                const auto to = (end <= group.size() && group[end - 1] == ')') ? end - 1 : end;
                bodies.emplace_back(group.substr(i + 2, to > i + 2 ? to - i - 2 : 0));
                i = end - 1;
            } else if (group[i] == '`') {
                const auto end = end_of_backquote(group, i);
                const auto to = (group[end - 1] == '`' && end - 1 > i) ? end - 1 : end;
                bodies.emplace_back(group.substr(i + 1, to - i - 1));
                i = end - 1;
            }
        }
    }

    // Reads '\0' past the end so lookahead needs no bounds check; a NUL byte inside the text reads
    // the same.
    static char at_of(std::string_view text, std::size_t i) {
        return i < text.size() ? text[i] : '\0';
    }

    void scan_dollar_paren(Word& w, std::vector<std::string>& bodies, char mark) {
        // "$((" is arithmetic and adds no body. The body leaves out "$(" and the closing ')' when
        // there is one: "$(ls -l)" gives "ls -l", an unterminated "$(ls" gives "ls". The word
        // keeps the full text.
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

    void scan_process_substitution(Word& w, std::vector<std::string>& bodies) {
        // Like $(…), but the body is kept even when it opens with '(' and the word is flagged.
        const auto end = end_of_group(t_, pos_ + 1, '(', ')', 0);
        const std::size_t from = pos_ + 2;
        const std::size_t to = t_[end - 1] == ')' && end - 1 >= from ? end - 1 : end;
        bodies.emplace_back(t_.substr(from, to - from));
        put(w, t_.substr(pos_, end - pos_), 'u');
        w.process_substitution = true;
        pos_ = end;
    }

    std::string_view t_;
    std::size_t pos_ = 0;
    std::vector<Token> tokens_;
    // Indices of redirect tokens whose bodies start after the next newline.
    std::vector<std::size_t> pending_here_documents_;
};

}  // namespace

// ---------------------------------------------------------------------------

bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The unsigned char cast keeps negative char values away from std::isalnum, whose argument must be
// representable as unsigned char.
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// A fresh Lexer per call; tokens hold their own strings, so the result does not refer to `text`.
std::vector<Token> lex(std::string_view text) { return Lexer(text).run(); }

// Bytes marked 'l' are skipped, so '$x' or \$x is no expansion, and a '$' as the last byte is
// literal: "cost$" gives false, "a$b" true.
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

// "${X}" qualifies but "${a}${b}" does not, since its first '}' is not its last byte; "$1" and
// "$HOME" qualify, "$12" and "$HOME/x" do not.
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

// With ">&" a target of digits or "-" copies or closes a descriptor ("2>&1", ">&-"); any other
// target, as in ">&out", is a file. "<>" opens the file for reading and writing and so counts.
bool Redirect::writes_file() const {
    if (op == ">&") {
        const auto& t = target.text;
        const bool copies = t == "-" || (!t.empty() && std::all_of(t.begin(), t.end(), is_digit));
        return !copies;
    }
    return op == ">" || op == ">>" || op == ">|" || op == "&>" || op == "&>>" || op == "<>";
}

// ">>" and "&>>" append and "<>" opens without truncating; ">&out" truncates.
bool Redirect::truncates() const {
    return writes_file() && op != ">>" && op != "&>>" && op != "<>";
}

bool Redirect::feeds_input_text() const { return op == "<<" || op == "<<-" || op == "<<<"; }

// "$HOME/x" at 0 gives 5, "$1x" gives 2, "${a}b" gives 4; a byte that is neither '$' nor a
// backquote, or a '$' at the end, gives at + 1.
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

}  // namespace nolu::syntax
