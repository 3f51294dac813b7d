/*
 * Expands one parsed Word the way a shell might, without running anything. `expand` handles a
 * leading tilde and then walks the word, passing each live `$` or backtick expression to an
 * Expander. The Expander appends text and one quoting mark per byte to an Expanded, and records
 * expressions it cannot resolve in `unknown`. Values come first from the caller's Variables and
 * then from a fixed table of well-known names; a few command substitutions are recognized by their
 * body. `brace_alternatives` then splits unquoted `{a,b}` groups into separate Expanded words.
 */
#include "syntax/expansion.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace nolu::syntax {
namespace {

// Upper bound on the words brace_alternatives returns: `{a,b}{c,d}{e,f}{g,h}{i,j}` has 32
// combinations but yields only the first 16.
constexpr std::size_t kMaxBraceAlternatives = 16;

// An all-blank string yields an empty view, so `$( )` gives an empty body and ends up unknown.
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\n");
    return s.substr(first, last - first + 1);
}

// ---------------------------------------------------------------------------
// Expansion

// Variables whose meaning is known without running anything.
std::optional<std::string> well_known(std::string_view name) {
    struct Known {
        std::string_view name;
        std::string_view value;
    };
    // Searched linearly by exact name. A name missing here returns nullopt, and the callers then
    // record the expression as unknown.
    static constexpr auto kKnown = std::to_array<Known>({
        {"HOME", "~"},
        {"PWD", "."},
        {"USER", "$USER"},
        {"LOGNAME", "$USER"},
        {"TMPDIR", "/tmp"},
        {"XDG_CONFIG_HOME", "~/.config"},
        {"XDG_CACHE_HOME", "~/.cache"},
        {"XDG_DATA_HOME", "~/.local/share"},
        {"XDG_STATE_HOME", "~/.local/state"},
        {"XDG_RUNTIME_DIR", "/run/user/uid"},
        {"HOSTNAME", "host"},
        {"RANDOM", "1"},
        {"UID", "1000"},
        {"EUID", "1000"},
        {"$", "1"},
        {"!", "1"},
        {"?", "0"},
        {"#", "0"},
        {"SHELL", "/bin/sh"},
    });
    for (const auto& k : kKnown) {
        if (k.name == name) {
            return std::string(k.value);
        }
    }
    return std::nullopt;
}

// A name the caller assigned wins over the table even when its value is unknown: after
// `assign_unknown("HOME")`, `$HOME` gives nullopt instead of "~".
std::optional<std::string> lookup(std::string_view name, const Variables& vars) {
    if (vars.knows(name)) {
        const auto* value = vars.find(name);
        return value != nullptr ? std::optional<std::string>(*value) : std::nullopt;
    }
    return well_known(name);
}

class Expander {
  public:
    Expander(const Variables& vars, Expanded& out) : vars_(vars), out_(out) {}

    // Only the first byte of the whole output can be the home tilde, so `"$HOME/x"` keeps its ~
    // marked 'u' even inside double quotes, while other bytes take `mark`.
    void put(std::string_view value, char mark) {
        for (const char c : value) {
            // A leading ~ that came from $HOME still means the home directory.
            const bool home = out_.text.empty() && c == '~';
            out_.text.push_back(c);
            out_.quoting.push_back(home ? 'u' : mark);
        }
    }

    void unknown(std::string_view expression) { out_.unknown.emplace_back(expression); }

    // Callers pass at least 3 bytes. The body is the trimmed text inside the backticks or inside
    // `$(` and `)`, so `$( pwd )` becomes ".". The mktemp and whoami results are marked 'l', so
    // brace and tilde handling leave them alone.
    void substitution(std::string_view expression, char mark) {
        const bool backquote = expression.front() == '`';
        const auto inner = backquote ? expression.substr(1, expression.size() - 2)
                                     : expression.substr(2, expression.size() - 3);
        const std::string body(trimmed(inner));
        if (body == "pwd") {
            put(".", mark);
        } else if (body.starts_with("mktemp")) {
            put("/tmp/tmp.placeholder", 'l');
        } else if (body == "whoami" || body == "id -un") {
            put("$USER", 'l');
        } else {
            unknown(expression);
        }
    }

    // `inner` drops `${` and `}`. A first character that is not a name character is a one-byte
    // special name, so `${?}` has name "?" and an empty operator. `${HOME:-/x}` splits into name
    // "HOME" and operator ":-/x".
    void braced(std::string_view expression, char mark) {
        auto inner = expression.substr(2, expression.size() > 3 ? expression.size() - 3 : 0);
        if (!inner.empty() && inner.front() == '#') {
            put("1", mark);  // a length
            return;
        }
        std::size_t n = 0;
        if (!inner.empty() && !is_name_char(inner[0])) {
            n = 1;  // ${@} ${?} …
        }
        while (n < inner.size() && is_name_char(inner[n])) {
            ++n;
        }
        const auto name = inner.substr(0, n);
        const auto op = inner.substr(n);
        if (op == "[@]" || op == "[*]") {
            // Every member of an array assigned earlier, split into words.
            if (const auto* members = vars_.find(std::string(name) + "[@]")) {
                put(*members, 'u');
            } else {
                unknown(expression);
            }
            return;
        }
        const auto value = name.empty() ? std::nullopt : lookup(name, vars_);
        // `${x[0]}` is treated as plain `${x}` by passing an empty operator.
        with_operator(expression, op == "[0]" ? std::string_view() : op, value, mark);
    }

    void with_operator(std::string_view expression, std::string_view op,
                       const std::optional<std::string>& value, char mark) {
        const auto take = [&](std::string_view prefix) { return op.starts_with(prefix); };
        // The ":" check in changes_value would catch ":-" and ":=", so the default forms must be
        // tested first. With X unknown, `${X:-/tmp}` gives "/tmp", and `${X-}` is unknown.
        if (take(":-") || take(":=") || take("-") || take("=")) {
            const auto fallback = op.substr(op[0] == ':' ? 2 : 1);
            if (value) {
                put(*value, mark);
            } else if (fallback.empty()) {
                unknown(expression);
            } else {
                put(fallback, mark);
            }
        } else if (take(":?") || take("?")) {
            // The shell stops when the variable is unset: it is never empty.
            put(value ? *value : std::string("required-value"), value ? mark : 'l');
        } else if (value && !changes_value(op)) {
            put(*value, mark);
        } else {
            // Unset, or ${x:0:2}, ${x/a/b}, ${x^^}: only known when it runs.
            unknown(expression);
        }
    }

    // Operators that make a different word of the value: substrings,
    // replacements, case changes, indirection, array members.
    static bool changes_value(std::string_view op) {
        // An empty operator means a plain `${name}`. The '@' case covers forms such as `${x@Q}`.
        return !op.empty() && (op[0] == ':' || op[0] == '/' || op[0] == '^' || op[0] == ',' ||
                               op[0] == '[' || op[0] == '@');
    }

    void simple(std::string_view expression, char mark) {
        // Drops the `$`, so `$?` looks up "?" and gives "0".
        if (const auto value = lookup(expression.substr(1), vars_)) {
            put(*value, mark);
        } else {
            unknown(expression);
        }
    }

    void expression(std::string_view expression, char mark) {
        // "$((" must be tested before "$(" so that arithmetic is not read as a command
        // substitution. Every arithmetic expansion gives "1".
        if (expression.starts_with("$((")) {
            put("1", mark);
        } else if (expression.starts_with("$(") || expression.front() == '`') {
            if (expression.size() >= 3) {
                substitution(expression, mark);
            } else {
                unknown(expression);
            }
        } else if (expression.starts_with("${")) {
            braced(expression, mark);
        } else {
            simple(expression, mark);
        }
    }

  private:
    const Variables& vars_;
    Expanded& out_;
};

// A leading ~ or ~user.
std::size_t expand_tilde(const Word& w, Expander& expander) {
    const auto& t = w.text;
    // A quoted ~ is literal text for the shell.
    if (t.empty() || t[0] != '~' || w.quoting[0] != 'u') {
        return 0;
    }
    std::size_t end = 1;
    while (end < t.size() && t[end] != '/' && w.quoting[end] == 'u' &&
           (is_name_char(t[end]) || t[end] == '-' || t[end] == '.')) {
        ++end;
    }
    // The scan stopped at a character that cannot be part of a user name and is not '/', as in
    // "~+x", so the word is left as written.
    if (end < t.size() && t[end] != '/') {
        return 0;  // ~ followed by something that is not a user name
    }
    const auto user = std::string_view(t).substr(1, end - 1);
    if (user.empty()) {
        expander.put("~", 'u');
    } else if (user == "root") {
        expander.put("/root", 'u');
    } else {
        expander.put("/home/" + std::string(user), 'u');
    }
    return end;
}

// ---------------------------------------------------------------------------
// Braces

struct BraceSpan {
    std::size_t open = 0;
    std::size_t close = 0;
    std::vector<std::pair<std::size_t, std::size_t>> alternatives;  // [from, to) in the text
};

// Finds the leftmost unquoted '{' that opens a usable group. `level` tracks nesting, so only
// commas at level 1 split alternatives. For "a{b,c}d" it returns open 1, close 4 and alternatives
// [2,3) and [4,4)... [3,4)? No: [2,3) and [4,5) with close 5. A nonzero `close` marks a closed
// group, since close is always past open.
std::optional<BraceSpan> find_braces(const Expanded& e) {
    const auto& t = e.text;
    for (std::size_t open = 0; open < t.size(); ++open) {
        if (t[open] != '{' || e.quoting[open] != 'u') {
            continue;
        }
        int level = 0;
        BraceSpan span{open, 0, {}};
        std::size_t from = open + 1;
        for (std::size_t i = open; i < t.size(); ++i) {
            if (e.quoting[i] != 'u') {
                continue;
            }
            if (t[i] == '{') {
                ++level;
            } else if (t[i] == '}' && --level == 0) {
                span.close = i;
                span.alternatives.emplace_back(from, i);
                break;
            } else if (t[i] == ',' && level == 1) {
                span.alternatives.emplace_back(from, i);
                from = i + 1;
            }
        }
        // A closed group with a single alternative and no "..", such as "{x}", is not expanded,
        // and the scan moves to the next '{'.
        if (span.close != 0 && span.alternatives.size() > 1) {
            return span;
        }
        if (span.close != 0 && t.substr(open, span.close - open).find("..") != std::string::npos) {
            // {1..5}: a sequence; one member stands for all.
            span.alternatives = {{open + 1, t.find("..", open)}};
            return span;
        }
    }
    return std::nullopt;
}

// Each alternative is rescanned after substitution, so later groups multiply out: "a{b,c}{d,e}"
// gives abd, abe, acd, ace, each carrying the original `unknown` list.
void expand_braces(const Expanded& e, std::vector<Expanded>& out) {
    if (out.size() >= kMaxBraceAlternatives) {
        return;
    }
    const auto span = find_braces(e);
    if (!span) {
        out.push_back(e);
        return;
    }
    for (const auto& [from, to] : span->alternatives) {
        Expanded one;
        one.unknown = e.unknown;
        one.text = e.text.substr(0, span->open) + e.text.substr(from, to - from) +
                   e.text.substr(span->close + 1);
        one.quoting = e.quoting.substr(0, span->open) + e.quoting.substr(from, to - from) +
                      e.quoting.substr(span->close + 1);
        expand_braces(one, out);
    }
}

}  // namespace

// ---------------------------------------------------------------------------

void Variables::assign(std::string name, std::string value) {
    for (auto& [known, old] : values_) {
        if (known == name) {
            old = std::move(value);
            return;
        }
    }
    values_.emplace_back(std::move(name), std::move(value));
}

// Keeps the name known but with no value, so lookup reports it unknown instead of using the
// well-known table.
void Variables::assign_unknown(std::string name) {
    for (auto& [known, old] : values_) {
        if (known == name) {
            old.reset();
            return;
        }
    }
    values_.emplace_back(std::move(name), std::nullopt);
}

bool Variables::knows(std::string_view name) const {
    return std::any_of(values_.begin(), values_.end(),
                       [&](const auto& entry) { return entry.first == name; });
}

// Returns null both for a name never assigned and for one assigned as unknown; knows tells these
// apart.
const std::string* Variables::find(std::string_view name) const {
    for (const auto& [known, value] : values_) {
        if (known == name) {
            return value ? &*value : nullptr;
        }
    }
    return nullptr;
}

Expanded expand(const Word& word, const Variables& vars) {
    Expanded out;
    Expander expander(vars, out);
    const auto& t = word.text;
    std::size_t i = expand_tilde(word, expander);
    while (i < t.size()) {
        const char mark = word.quoting[i];
        // A `$` is live only when it is not literal and not the last byte, so a trailing "$" is
        // copied as text.
        const bool live = mark != 'l' && (t[i] == '`' || (t[i] == '$' && i + 1 < t.size()));
        if (!live) {
            out.text.push_back(t[i]);
            out.quoting.push_back(mark);
            ++i;
            continue;
        }
        // Taking the max with i + 1 guarantees the loop advances even if end_of_expansion returns
        // `at` itself.
        const auto end = std::max(end_of_expansion(t, i), i + 1);
        expander.expression(std::string_view(t).substr(i, end - i), mark);
        i = end;
    }
    return out;
}

std::vector<Expanded> brace_alternatives(const Expanded& word) {
    std::vector<Expanded> out;
    expand_braces(word, out);
    return out;
}

}  // namespace nolu::syntax
