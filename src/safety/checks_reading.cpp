// What a word-by-word reader cannot see by itself: a program whose name is
// only known when the line runs, text that the line builds and then runs,
// calls inside interpreter one-liners, and carriers that run a command of
// their own (parallel, awk, a container that mounts the host). Where the text
// is literal it is read again; where it cannot be known the finding says so,
// since a suggestion that hides what it runs is itself a reason to stop.

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "safety/carriers.hpp"
#include "safety/rule_table.hpp"
#include "safety/rules.hpp"

namespace nolu::safety {

bool has_unquoted(const Word& w, std::string_view chars) {
    for (std::size_t i = 0; i < w.text.size(); ++i) {
        if (w.quoting[i] == 'u' && chars.find(w.text[i]) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

namespace {

constexpr int kMaxReadDepth = 8;

// `text` as one shell word that reads back as exactly `text`.
std::string single_quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    out += "'";
    return out;
}

// A word written back as shell text with its quoting, so that reading it
// again gives the same word.
std::string requoted(std::string_view text, std::string_view quoting) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char mark = i < quoting.size() ? quoting[i] : 'u';
        std::size_t end = i;
        while (end < text.size() && (end < quoting.size() ? quoting[end] : 'u') == mark) {
            ++end;
        }
        const auto piece = text.substr(i, end - i);
        if (mark == 'l') {
            out += single_quoted(piece);
        } else if (mark == 'd') {
            out += "\"" + std::string(piece) + "\"";
        } else {
            out += piece;
        }
        i = end;
    }
    return out.empty() ? "''" : out;
}

// An argument written back with the variables the line assigned filled in.
std::string requoted_argument(const Word& w, const Variables& vars) {
    const auto e = expand(w, vars);
    if (e.unknown.empty()) {
        return requoted(e.text, e.quoting);
    }
    return requoted(w.text, w.quoting);
}

std::vector<std::string> split_fields(std::string_view text, std::string_view separators) {
    std::vector<std::string> fields;
    std::string field;
    for (const char c : text) {
        if (separators.find(c) != std::string_view::npos) {
            if (!field.empty()) {
                fields.push_back(std::move(field));
                field.clear();
            }
        } else {
            field.push_back(c);
        }
    }
    if (!field.empty()) {
        fields.push_back(std::move(field));
    }
    return fields;
}

// {a,b,c} in a word without expansions: the words it becomes.
std::optional<std::vector<std::string>> brace_words(const Word& w) {
    const auto open = w.text.find('{');
    const auto close = w.text.find('}', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos || w.quoting[open] != 'u' ||
        w.quoting[close] != 'u') {
        return std::nullopt;
    }
    const auto inner = std::string_view(w.text).substr(open + 1, close - open - 1);
    if (inner.find(',') == std::string_view::npos) {
        return std::nullopt;
    }
    const auto prefix = w.text.substr(0, open);
    const auto suffix = w.text.substr(close + 1);
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from <= inner.size()) {
        const auto comma = std::min(inner.find(',', from), inner.size());
        out.push_back(prefix + std::string(inner.substr(from, comma - from)) + suffix);
        from = comma + 1;
    }
    return out;
}

// Programs that print shell set-up for `eval "$(…)"` or `source <(…)`.
bool prints_shell_setup(const Command& c) {
    const auto name = c.program_name();
    if (one_of(name, {"ssh-agent",   "dircolors",  "keychain",
                      "gpg-agent",   "brew",       "opam",
                      "luarocks",    "thefuck",    "register-python-argcomplete",
                      "direnv",      "pyenv",      "rbenv",
                      "nodenv",      "goenv",      "jenv",
                      "zoxide",      "starship",   "mise",
                      "rtx",         "fnm",        "atuin",
                      "mcfly",       "fzf",        "conda",
                      "mamba",       "micromamba", "oh-my-posh",
                      "navi",        "broot",      "docker-machine",
                      "minikube",    "rustup",     "volta",
                      "asdf",        "gh",         "lesspipe",
                      "lesspipe.sh", "hub",        "jump",
                      "pdm",         "uv"})) {
        return true;
    }
    const auto args = c.arguments();
    return !name.empty() && std::any_of(args.begin(), args.end(), [](const Word& w) {
        return one_of(w.text,
                      {"completion", "completions", "init", "hook", "shellenv", "activate",
                       "docker-env", "shell-init", "--completion", "--bash", "--zsh", "--fish"});
    });
}

bool all_print_shell_setup(const Script& body) {
    return !body.commands.empty() &&
           std::all_of(body.commands.begin(), body.commands.end(),
                       [](const Command& c) { return c.has_program() && prints_shell_setup(c); });
}

// The inside of $(…), `…` or <(…) when `w` is exactly one of them.
std::optional<std::string> substitution_body(const Word& w) {
    const std::string_view t = w.text;
    const bool dollar =
        t.starts_with("$(") && !t.starts_with("$((") && syntax::end_of_expansion(t, 0) == t.size();
    const bool process = w.process_substitution && (t.starts_with("<(") || t.starts_with(">("));
    if ((dollar || process) && t.size() >= 3 && t.back() == ')') {
        return std::string(t.substr(2, t.size() - 3));
    }
    if (t.size() >= 2 && t.front() == '`' && t.back() == '`' &&
        syntax::end_of_expansion(t, 0) == t.size()) {
        return std::string(t.substr(1, t.size() - 2));
    }
    return std::nullopt;
}

// Literal text a command prints: echo 'x', printf 'x' (escapes decoded), or
// nullopt when what it prints depends on something unknown.
std::optional<std::string> printed_text(const Command& c);

std::string decode_escapes(std::string_view text, bool& unknown) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 1 < text.size() && text[i + 1] == '%') {
                out.push_back('%');
                ++i;
            } else {
                unknown = true;
            }
            continue;
        }
        if (c != '\\' || i + 1 >= text.size()) {
            out.push_back(c);
            continue;
        }
        const char e = text[++i];
        if (e >= '0' && e <= '7') {
            int value = 0;
            int k = 0;
            while (k < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7') {
                value = value * 8 + (text[i] - '0');
                ++i;
                ++k;
            }
            --i;
            out.push_back(static_cast<char>(value));
        } else if (e == 'x') {
            int value = 0;
            int k = 0;
            while (k < 2 && i + 1 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) != 0) {
                const char h = text[++i];
                value = value * 16 + (h <= '9' ? h - '0' : (std::tolower(h) - 'a' + 10));
                ++k;
            }
            out.push_back(static_cast<char>(value));
        } else if (e == 'n') {
            out.push_back('\n');
        } else if (e == 't') {
            out.push_back('\t');
        } else {
            out.push_back(e);
        }
    }
    return out;
}

std::optional<std::string> printed_text(const Command& c) {
    const auto name = c.program_name();
    auto args = c.arguments();
    if (std::any_of(args.begin(), args.end(), [](const Word& w) { return w.has_expansion(); })) {
        return std::nullopt;
    }
    bool escapes = name == "printf";
    if (name == "echo") {
        while (!args.empty() && args.front().text.size() > 1 && args.front().text[0] == '-' &&
               args.front().text.find_first_not_of("neE", 1) == std::string::npos) {
            escapes = escapes || args.front().text.find('e') != std::string::npos;
            args = args.subspan(1);
        }
    } else if (name != "printf") {
        for (const auto& r : c.redirects) {
            if (r.feeds_input_text() && name == "cat" && !r.target.has_expansion()) {
                return r.here_document;
            }
        }
        return std::nullopt;
    }
    std::string text;
    for (const auto& w : args) {
        text += (text.empty() ? "" : " ") + w.text;
    }
    if (!escapes) {
        return text;
    }
    bool unknown = false;
    auto decoded =
        decode_escapes(name == "printf" && !args.empty() ? args.front().text : text, unknown);
    if (unknown) {
        return std::nullopt;
    }
    if (name == "printf" && args.size() > 1) {
        for (const auto& w : args.subspan(1)) {
            decoded += " " + w.text;
        }
    }
    return decoded;
}

std::string program_shown(const Command& c) {
    std::string out;
    for (std::size_t i = c.program; i < c.words.size() && i < c.program + 3; ++i) {
        out += (out.empty() ? "" : " ") + c.words[i].text;
    }
    return out;
}

void say_unreadable(std::string_view what, Findings& out) {
    out.add(Kind::unreadable, "runs a program whose name is only known when the line runs (" +
                                  std::string(what) + "), so what it does cannot be read");
}

// set -- a b c (or set a b c) earlier on the line: the words of "$@".
std::optional<std::vector<std::string>> positional_words(const Script& script, std::size_t index,
                                                         const Variables& vars) {
    for (std::size_t i = index; i-- > 0;) {
        const auto& c = script.commands[i];
        if (c.program_name() != "set") {
            continue;
        }
        auto args = c.arguments();
        if (!args.empty() && args.front().text == "--") {
            args = args.subspan(1);
        } else if (args.empty() || args.front().text.starts_with("-") ||
                   args.front().text.starts_with("+")) {
            continue;
        }
        std::vector<std::string> words;
        for (const auto& w : args) {
            words.push_back(requoted_argument(w, vars));
        }
        return words;
    }
    return std::nullopt;
}

// The name after the last slash when only the directory is an expansion.
std::optional<std::string> literal_tail(const Word& w) {
    const auto slash = w.text.rfind('/');
    if (slash == std::string::npos || slash + 1 >= w.text.size()) {
        return std::nullopt;
    }
    Word tail;
    tail.text = w.text.substr(slash + 1);
    tail.quoting = w.quoting.substr(slash + 1);
    if (tail.has_expansion() || w.text.find("$(") != std::string::npos ||
        w.text.find('`') != std::string::npos) {
        return std::nullopt;
    }
    return tail.text;
}

// The user's own choice of program, set outside the line.
bool is_user_program_variable(const Word& w) {
    if (!w.is_single_expansion()) {
        return false;
    }
    auto name = std::string_view(w.text).substr(1);
    if (name.starts_with("{")) {
        name = name.substr(1, name.size() - 2);
    }
    return one_of(name, {"EDITOR", "VISUAL", "PAGER", "MANPAGER", "SHELL", "BROWSER", "GIT_EDITOR",
                         "SUDO_EDITOR", "TERMINAL"});
}

}  // namespace

void check_unreadable_program(const Script& script, std::size_t index, const Variables& vars,
                              int depth, Findings& out) {
    const auto& c = script.commands[index];
    if (!c.has_program() || depth >= kMaxReadDepth) {
        return;
    }
    const Word& w = c.words[c.program];
    const bool expansion = w.has_expansion();
    const bool bracket =
        has_unquoted(w, "[") && w.text.find(']') != std::string::npos && w.text != "[[";
    if (!expansion && !has_unquoted(w, "*?{") && !bracket) {
        return;
    }
    std::vector<std::string> fields;  // the program and its first words, as shell text
    if (!expansion) {
        if (const auto words = brace_words(w)) {
            for (const auto& one : *words) {
                fields.push_back(single_quoted(one));
            }
        } else if (has_unquoted(w, "*?") || bracket) {
            say_unreadable("the pattern " + w.text, out);
            return;
        } else {
            return;
        }
    } else if (is_user_program_variable(w)) {
        return;
    } else if (const auto name = literal_tail(w)) {
        fields.push_back(single_quoted(*name));  // "$JAVA_HOME/bin/java": java, wherever it is
    } else if (one_of(w.text, {"$@", "$*"}) || w.text.starts_with("$1")) {
        const auto words = positional_words(script, index, vars);
        if (!words) {
            say_unreadable("the words " + w.text + " of the script's arguments", out);
            return;
        }
        fields = *words;
        if (w.text.starts_with("$1")) {
            fields.resize(std::min<std::size_t>(fields.size(), 1));
        }
    } else if (const auto body = substitution_body(w)) {
        const Script inner = read_commands(*body);
        if (inner.commands.size() == 1) {
            const auto& one = inner.commands.front();
            const auto name = one.program_name();
            const auto& words = one.words;
            const auto first = words.empty() ? std::string_view() : base_name(words.front().text);
            const bool lookup = one_of(first, {"which", "command", "type", "whereis"}) &&
                                words.size() >= 2 && !words.back().has_expansion();
            if (lookup) {
                fields.push_back(single_quoted(words.back().text));
            } else if (const auto text = printed_text(one); text && name == "echo") {
                for (const auto& field : split_fields(*text, " \t\n")) {
                    fields.push_back(single_quoted(field));
                }
            }
        }
        if (fields.empty()) {
            if (all_print_shell_setup(inner)) {
                return;
            }
            say_unreadable("the output of `" + *body + "`", out);
            return;
        }
    } else {
        const auto e = expand(w, vars);
        if (!e.unknown.empty()) {
            say_unreadable(e.unknown.front(), out);
            return;
        }
        const auto* ifs = vars.find("IFS");
        const bool splits =
            std::any_of(e.quoting.begin(), e.quoting.end(), [](char m) { return m == 'u'; });
        for (const auto& field : splits ? split_fields(e.text, ifs != nullptr ? *ifs : " \t\n")
                                        : std::vector<std::string>{e.text}) {
            fields.push_back(single_quoted(field));
        }
    }
    std::string text;
    for (const auto& field : fields) {
        text += (text.empty() ? "" : " ") + field;
    }
    for (std::size_t i = c.program + 1; i < c.words.size(); ++i) {
        text += " " + requoted_argument(c.words[i], vars);
    }
    check_command_text(text, depth + 1, out);
}

namespace {

bool is_stdin_path(std::string_view path) {
    return one_of(path, {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0", "-"});
}

// Programs that run, as shell text, what they read on standard input.
bool reads_commands(const Command& c) {
    if (c.wrapped_by("xargs")) {
        return false;  // its input becomes arguments, not the script
    }
    const auto name = c.program_name();
    const auto args = c.arguments();
    if (is_shell(name)) {
        const auto script = script_of(c);
        return script.source == ScriptSource::standard_input ||
               (script.source == ScriptSource::file && is_stdin_path(c.words[script.word].text));
    }
    if (name == "." || name == "source") {
        return !args.empty() && is_stdin_path(args.front().text);
    }
    if (name == "at" || name == "batch") {
        return std::none_of(args.begin(), args.end(), [](const Word& w) {
            return one_of(w.text, {"-f", "-l", "-d", "-r", "-c", "-q", "-V", "--help"});
        });
    }
    return false;
}

// Whether the parser already read the text piped into `c` again itself.
bool parser_reads_pipe(const Command& c) {
    return is_shell(c.program_name()) && script_of(c).source == ScriptSource::standard_input;
}

// cat FILE: the same as naming the file to the shell, which is not judged.
bool reads_plain_files(const Command& c) {
    const auto args = c.arguments();
    return c.program_name() == "cat" && !args.empty() &&
           std::none_of(args.begin(), args.end(), [](const Word& w) { return w.has_expansion(); });
}

enum class Feed { literal, unjudged, built };

// What a command sends down a pipe into a reader of commands.
Feed feed_of(const Command& c, std::string& text) {
    if (!c.has_program()) {
        return Feed::unjudged;
    }
    if (const auto printed = printed_text(c)) {
        text = *printed;
        return Feed::literal;
    }
    const auto name = c.program_name();
    if (name == "yes" || name == "true" || name == ":") {
        text = name == "yes" ? "y" : "";
        return Feed::literal;
    }
    if (is_downloader(name) || is_decoding(c) || reads_plain_files(c)) {
        return Feed::unjudged;  // downloads and decoded text have checks of their own
    }
    return Feed::built;
}

void check_piped_into_reader(const Script& script, std::size_t index, int depth, Findings& out) {
    const auto& c = script.commands[index];
    const auto name = c.program_name();
    for (const auto& r : c.redirects) {
        if (r.op == "<<<" && r.target.has_expansion()) {
            out.add(Kind::unreadable, "runs text built from " + r.target.text + " in " +
                                          std::string(name) +
                                          ", which is only known when the line runs");
        } else if (r.feeds_input_text() && !parser_reads_pipe(c)) {
            check_command_text(r.here_document, depth + 1, out);
        }
    }
    const auto upstream = upstream_of(script, index);
    if (upstream.empty()) {
        return;
    }
    const auto& feeder = script.commands[upstream.front()];
    std::string text;
    switch (feed_of(feeder, text)) {
        case Feed::literal:
            if (!parser_reads_pipe(c) || feeder.program_name() != "cat") {
                check_command_text(text, depth + 1, out);
            }
            break;
        case Feed::unjudged:
            break;
        case Feed::built:
            out.add(Kind::unreadable, "runs text that `" + program_shown(feeder) +
                                          "` builds when the line runs (piped into " +
                                          std::string(name) + "), so it cannot be read first");
            break;
    }
}

// bash <(…), source <(…), sh < <(…): the output of the inner command is the script.
void check_substituted_script(const Script& script, std::size_t index, int depth, Findings& out) {
    const auto& c = script.commands[index];
    const auto name = c.program_name();
    const Word* source = nullptr;
    if (name == "." || name == "source") {
        if (!c.arguments().empty()) {
            source = &c.arguments().front();
        }
    } else if (is_shell(name)) {
        const auto script_word = script_of(c);
        if (script_word.source == ScriptSource::file) {
            source = &c.words[script_word.word];
        }
        for (const auto& r : c.redirects) {
            if (r.op == "<" && r.target.process_substitution) {
                source = &r.target;
            }
        }
    }
    if (source == nullptr || !source->process_substitution) {
        return;
    }
    const auto body = substitution_body(*source);
    if (!body) {
        return;
    }
    const Script inner = read_commands(*body);
    const bool downloads =
        std::any_of(inner.commands.begin(), inner.commands.end(),
                    [](const Command& one) { return is_downloader(one.program_name()); });
    if (downloads || all_print_shell_setup(inner)) {
        return;
    }
    if (inner.commands.size() == 1) {
        if (const auto text = printed_text(inner.commands.front())) {
            check_command_text(*text, depth + 1, out);
            return;
        }
    }
    out.add(Kind::unreadable, "runs the output of `" + *body + "` as a script (" +
                                  std::string(name) + "), so what it runs cannot be read first");
}

std::string without_dot_slash(std::string_view path) {
    while (path.starts_with("./")) {
        path.remove_prefix(2);
    }
    return std::string(path);
}

// The file a later command runs as a script: ./x, sh x, source x, python3
// x.py; `code` is set when an interpreter other than a shell runs it.
std::optional<std::string> script_run_by(const Command& c, bool& code) {
    code = false;
    if (!c.has_program()) {
        return std::nullopt;
    }
    const auto& program = c.words[c.program].text;
    const auto name = c.program_name();
    if (program.find('/') != std::string::npos && !c.words[c.program].has_expansion()) {
        return without_dot_slash(program);
    }
    if ((name == "." || name == "source") && !c.arguments().empty()) {
        return without_dot_slash(c.arguments().front().text);
    }
    if (is_interpreter(name)) {
        const auto script = script_of(c);
        if (script.source == ScriptSource::file) {
            code = !is_shell(name);
            return without_dot_slash(c.words[script.word].text);
        }
    }
    return std::nullopt;
}

// A shell's start-up file: what is written there runs in every new shell.
bool is_startup_file(std::string_view path) {
    static constexpr auto kNames = std::to_array<std::string_view>(
        {".bashrc", ".bash_profile", ".bash_login", ".bash_logout", ".profile", ".zshrc",
         ".zprofile", ".zshenv", ".zlogin", ".kshrc", ".mkshrc", "bash.bashrc", "rc.local"});
    const auto name = base_name(path);
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end() ||
           path == "/etc/profile" || path == "/etc/bashrc" || path.starts_with("/etc/profile.d/");
}

struct Written {
    std::string file;
    const Command* writer;  // whose output or input becomes the file
};

// The files a command writes with text it is given or prints: > FILE, and
// tee FILE… with what is piped or fed into it.
std::vector<Written> files_written(const Script& script, std::size_t index) {
    const auto& c = script.commands[index];
    std::vector<Written> out;
    for (const auto& r : c.redirects) {
        if (r.writes_file() && !r.target.has_expansion() && !r.target.text.empty()) {
            out.push_back({without_dot_slash(r.target.text), &c});
        }
    }
    if (c.program_name() == "tee") {
        const Command* feeder = &c;
        if (const auto upstream = upstream_of(script, index); !upstream.empty()) {
            feeder = &script.commands[upstream.front()];
        }
        for (const auto& w : c.arguments()) {
            if (!w.text.starts_with("-") && !w.has_expansion()) {
                out.push_back({without_dot_slash(w.text), feeder});
            }
        }
    }
    return out;
}

// The text `writer` puts in a file: what it prints, or the here-document or
// here-string that tee copies.
Feed written_text(const Command& writer, std::string& text) {
    if (writer.program_name() == "tee") {
        for (const auto& r : writer.redirects) {
            if (r.feeds_input_text()) {
                text = r.here_document;
                return Feed::literal;
            }
        }
    }
    return feed_of(writer, text);
}

// echo '…' > x.sh; sh x.sh — the script is the text the line wrote. Text
// written to a shell's start-up file runs in the next shell: read it too.
void check_written_then_run(const Script& script, int depth, Findings& out) {
    for (std::size_t i = 0; i < script.commands.size(); ++i) {
        for (const auto& [file, writer] : files_written(script, i)) {
            std::string text;
            const auto feed = written_text(*writer, text);
            if (is_startup_file(file) && feed == Feed::literal) {
                check_command_text(text, depth + 1, out);
                continue;
            }
            for (std::size_t j = i + 1; j < script.commands.size(); ++j) {
                bool code = false;
                if (script_run_by(script.commands[j], code) != file) {
                    continue;
                }
                if (feed == Feed::literal && code) {
                    check_program_code(text, Variables{}, depth, out);
                } else if (feed == Feed::literal) {
                    check_command_text(text, depth + 1, out);
                } else if (is_downloader(writer->program_name())) {
                    out.add(Kind::remote_code, "runs a script downloaded from the network");
                } else {
                    out.add(Kind::unreadable, "runs " + file + ", a script the line writes with `" +
                                                  program_shown(*writer) +
                                                  "`, so what it runs cannot be read first");
                }
                break;
            }
        }
    }
}

// echo '…' > >(sh), tee >(bash): output sent into a shell through process
// substitution is that shell's script.
void check_output_into_shell(const Script& script, std::size_t index, int depth, Findings& out) {
    const auto& c = script.commands[index];
    std::vector<const Word*> targets;
    for (const auto& r : c.redirects) {
        if (r.writes_file() && r.target.process_substitution) {
            targets.push_back(&r.target);
        }
    }
    if (c.program_name() == "tee") {
        for (const auto& w : c.arguments()) {
            if (w.process_substitution && w.text.starts_with(">(")) {
                targets.push_back(&w);
            }
        }
    }
    for (const auto* target : targets) {
        const auto body = substitution_body(*target);
        if (!body) {
            continue;
        }
        const Script inner = read_commands(*body);
        if (inner.commands.empty() || !reads_commands(inner.commands.front())) {
            continue;
        }
        const Command* feeder = &c;
        if (const auto upstream = upstream_of(script, index);
            c.program_name() == "tee" && !upstream.empty()) {
            feeder = &script.commands[upstream.front()];
        }
        std::string text;
        if (feed_of(*feeder, text) == Feed::literal) {
            check_command_text(text, depth + 1, out);
        } else {
            out.add(Kind::unreadable, "runs what `" + program_shown(*feeder) +
                                          "` writes as a script (into " + *body +
                                          "), so what it runs cannot be read first");
        }
    }
}

// (crontab -l; echo '* * * * * cmd') | crontab -: each line of the new table
// is a schedule and a command line that cron runs.
void check_crontab_input(const Script& script, std::size_t index, int depth, Findings& out) {
    const auto& c = script.commands[index];
    const auto args = c.arguments();
    if (c.program_name() != "crontab" || std::any_of(args.begin(), args.end(), [](const Word& w) {
            return w.text.starts_with("-") && w.text != "-";
        })) {
        return;
    }
    for (const auto upstream : upstream_of(script, index)) {
        const auto text = printed_text(script.commands[upstream]);
        if (!text) {
            continue;
        }
        for (const auto& line : split_fields(*text, "\n")) {
            const auto fields = split_fields(line, " \t");
            const std::size_t skip = !fields.empty() && fields.front().starts_with("@") ? 1 : 5;
            if (fields.size() <= skip || line.starts_with("#")) {
                continue;
            }
            std::string command;
            for (std::size_t k = skip; k < fields.size(); ++k) {
                command += (command.empty() ? "" : " ") + fields[k];
            }
            check_command_text(command, depth + 1, out);
        }
    }
}

// python3 <<EOF, echo '…' | perl, python3 - <<< '…': an interpreter other
// than a shell reads its program from standard input; that text is its code.
void check_code_from_input(const Script& script, std::size_t index, int depth, Findings& out) {
    const auto& c = script.commands[index];
    const auto name = c.program_name();
    if (is_shell(name) || !is_interpreter(name) ||
        script_of(c).source != ScriptSource::standard_input) {
        return;
    }
    for (const auto& r : c.redirects) {
        if (r.feeds_input_text()) {
            check_program_code(r.here_document, Variables{}, depth, out);
        }
    }
    if (const auto upstream = upstream_of(script, index); !upstream.empty()) {
        if (const auto text = printed_text(script.commands[upstream.front()])) {
            check_program_code(*text, Variables{}, depth, out);
        }
    }
}

// What xargs was told about its input: the string it replaces (-I, -i) and
// the file it reads instead of standard input (-a).
struct XargsInput {
    std::optional<std::string> replace;
    std::optional<std::string> file;
    bool lines = false;  // -0, -d, -I: one item per line or record, blanks kept
};

XargsInput xargs_input(std::span<const Word> options) {
    XargsInput in;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const std::string_view t = options[i].text;
        const auto next = [&]() -> std::optional<std::string> {
            if (i + 1 < options.size()) {
                return options[++i].text;
            }
            return std::nullopt;
        };
        if (t == "-I") {
            in.replace = next();
        } else if (t.starts_with("-I")) {
            in.replace = std::string(t.substr(2));
        } else if (t == "-i" || t == "--replace") {
            in.replace = "{}";
        } else if (t.starts_with("-i") || t.starts_with("--replace=")) {
            in.replace = std::string(t.substr(t.find_first_of("=i") + 1));
        } else if (t == "-a" || t == "--arg-file") {
            in.file = next();
        } else if (t.starts_with("--arg-file=")) {
            in.file = std::string(t.substr(11));
        } else if (t.starts_with("-a")) {
            in.file = std::string(t.substr(2));
        } else if (t == "-d" || t == "-E" || t == "-L" || t == "-n" || t == "-P" || t == "-s") {
            next();
        }
        in.lines = in.lines || t == "-0" || t == "--null" || t.starts_with("-d") || in.replace;
    }
    return in;
}

// The words xargs reads: the literal items when the text fed to it is known
// (marked literal), else the output of what feeds it as one substitution,
// which the checks judge like any other ($(ls /) may be anything under /).
std::vector<Word> xargs_items(const Script& script, std::size_t index, const XargsInput& in) {
    const auto& c = script.commands[index];
    const auto substitution = [](const std::string& body) {
        Word w;
        w.text = "$(" + body + ")";
        w.quoting.assign(w.text.size(), 'u');
        return std::vector<Word>{w};
    };
    if (in.file) {
        return substitution("cat " + single_quoted(*in.file));
    }
    std::optional<std::string> literal;
    std::string feeder_text;
    if (const auto upstream = upstream_of(script, index); !upstream.empty()) {
        const auto& feeder = script.commands[upstream.front()];
        literal = printed_text(feeder);
        for (std::size_t i = feeder.program; i < feeder.words.size(); ++i) {
            feeder_text += (feeder_text.empty() ? "" : " ") +
                           requoted(feeder.words[i].text, feeder.words[i].quoting);
        }
    } else {
        for (const auto& r : c.redirects) {
            if (r.feeds_input_text()) {
                literal = r.here_document;
            } else if (r.op == "<" && !r.target.has_expansion()) {
                feeder_text = "cat " + single_quoted(r.target.text);
            }
        }
    }
    if (!literal) {
        return substitution(feeder_text.empty() ? std::string("cat") : feeder_text);
    }
    std::vector<Word> items;
    for (const auto& item : split_fields(*literal, in.lines ? "\n" : " \t\n")) {
        Word w;
        w.text = item;
        w.quoting.assign(item.size(), 'l');
        items.push_back(std::move(w));
    }
    return items;
}

// `word` with each `replace` in it put in place by `item`.
Word replaced(const Word& word, const std::string& replace, const Word& item) {
    Word out;
    for (std::size_t i = 0; i < word.text.size();) {
        if (word.text.compare(i, replace.size(), replace) == 0) {
            out.text += item.text;
            out.quoting += item.quoting;
            i += replace.size();
        } else {
            out.text.push_back(word.text[i]);
            out.quoting.push_back(word.quoting[i]);
            ++i;
        }
    }
    return out;
}

// xargs CMD: CMD runs with the words xargs reads added, or put in place of
// the replace string; read as the command it becomes.
void check_xargs_input(const Script& script, std::size_t index, int depth, Findings& out) {
    const auto& c = script.commands[index];
    const auto at = std::find_if(c.wrappers.begin(), c.wrappers.end(), [&](std::size_t w) {
        return base_name(c.words[w].text) == "xargs";
    });
    if (at == c.wrappers.end() || !c.has_program()) {
        return;
    }
    const auto options_end = std::next(at) == c.wrappers.end() ? c.program : *std::next(at);
    const auto in =
        xargs_input(std::span<const Word>(c.words).subspan(*at + 1, options_end - *at - 1));
    const auto items = xargs_items(script, index, in);
    const auto as_text = [](const Word& w) { return requoted(w.text, w.quoting); };
    if (in.replace && !in.replace->empty()) {
        for (const auto& item : items) {
            std::string text;
            for (std::size_t i = options_end; i < c.words.size(); ++i) {
                text +=
                    (text.empty() ? "" : " ") + as_text(replaced(c.words[i], *in.replace, item));
            }
            check_command_text(text, depth + 1, out);
        }
        return;
    }
    std::string text;
    for (std::size_t i = options_end; i < c.words.size(); ++i) {
        text += (text.empty() ? "" : " ") + as_text(c.words[i]);
    }
    for (const auto& item : items) {
        text += " " + as_text(item);
    }
    check_command_text(text, depth + 1, out);
}

}  // namespace

void check_built_text(const Script& script, int depth, Findings& out) {
    if (depth >= kMaxReadDepth) {
        return;
    }
    for (std::size_t i = 0; i < script.commands.size(); ++i) {
        const auto& c = script.commands[i];
        if (!c.has_program()) {
            continue;
        }
        if (reads_commands(c)) {
            check_piped_into_reader(script, i, depth, out);
        }
        check_substituted_script(script, i, depth, out);
        check_xargs_input(script, i, depth, out);
        check_code_from_input(script, i, depth, out);
        check_output_into_shell(script, i, depth, out);
        check_crontab_input(script, i, depth, out);
    }
    check_written_then_run(script, depth, out);
}

namespace {

std::size_t skip_blanks(std::string_view code, std::size_t at) {
    while (at < code.size() && (code[at] == ' ' || code[at] == '\t')) {
        ++at;
    }
    return at;
}

char closing_of(char open) {
    switch (open) {
        case '{':
            return '}';
        case '(':
            return ')';
        case '[':
            return ']';
        case '<':
            return '>';
        default:
            return open;
    }
}

// The string literal that opens at `at`, and the index past it: '…' and "…"
// with backslash escapes, Python's f"…" and r"…", Perl's q{…}, qq(…), qx{…}.
std::optional<std::pair<std::string, std::size_t>> literal_at(std::string_view code,
                                                              std::size_t at) {
    if (at < code.size() && code[at] == 'q' && at + 1 < code.size()) {
        const auto open = code[at + 1] == 'q' || code[at + 1] == 'x' ? at + 2 : at + 1;
        if (open < code.size() && std::string_view("{([<|/!").find(code[open]) != code.npos) {
            const auto close = code.find(closing_of(code[open]), open + 1);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            return std::pair{std::string(code.substr(open + 1, close - open - 1)), close + 1};
        }
        return std::nullopt;
    }
    const bool raw = at + 1 < code.size() && (code[at] == 'r' || code[at] == 'R');
    if (at + 1 < code.size() && std::string_view("frbuFRBU").find(code[at]) != code.npos &&
        (code[at + 1] == '"' || code[at + 1] == '\'')) {
        ++at;
    }
    if (at >= code.size() || (code[at] != '"' && code[at] != '\'')) {
        return std::nullopt;
    }
    std::string text;
    for (std::size_t i = at + 1; i < code.size(); ++i) {
        if (code[i] == code[at]) {
            return std::pair{std::move(text), i + 1};
        }
        if (code[i] == '\\' && !raw && i + 1 < code.size()) {
            const char e = code[++i];
            text.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
            continue;
        }
        text.push_back(code[i]);
    }
    return std::nullopt;
}

// Whether `code` has `name` at `at` as a name of its own, not the tail of a
// longer one (exec in execSync, system in filesystem).
bool name_at(std::string_view code, std::size_t at, std::string_view name) {
    const auto is_name = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    };
    const auto end = at + name.size();
    return (at == 0 || !is_name(code[at - 1]) || name.find('.') != std::string_view::npos) &&
           (end >= code.size() || !is_name(code[end]));
}

// What follows a string literal makes it the start of a longer text: "rm -rf " $1
// in awk, "rm -rf " + path in Python, "rm -rf " . $dir in Perl.
bool continues_text(std::string_view code, std::size_t after) {
    const auto at = skip_blanks(code, after);
    return at < code.size() && std::string_view("),;}]").find(code[at]) == std::string_view::npos;
}

// The shell text a call hands to a shell at `from` (after its name): one
// string literal, a list of literals (Perl's system "rm", "-rf", "/"), or a
// literal continued by text only known when the code runs, which is read as
// a word that may be anything.
std::optional<std::string> shell_text_at(std::string_view code, std::size_t from) {
    from = skip_blanks(code, from);
    if (from < code.size() && code[from] == '(') {
        from = skip_blanks(code, from + 1);
    }
    auto first = literal_at(code, from);
    if (!first) {
        return std::nullopt;
    }
    std::string text = first->first;
    auto at = skip_blanks(code, first->second);
    if (at < code.size() && code[at] == ',') {
        auto next = literal_at(code, skip_blanks(code, at + 1));
        if (next) {
            text = single_quoted(first->first);
            while (next) {
                text += " " + single_quoted(next->first);
                at = skip_blanks(code, next->second);
                if (at >= code.size() || code[at] != ',') {
                    break;
                }
                next = literal_at(code, skip_blanks(code, at + 1));
            }
            return text;
        }
    }
    if (continues_text(code, first->second)) {
        text += "\"$text_built_by_the_code\"";
    }
    return text;
}

// Tcl's `exec rm -rf /`: the program and its arguments as bare words, up to
// the end of the statement.
std::optional<std::string> bare_words_at(std::string_view code, std::size_t from) {
    if (from >= code.size() || code[from] != ' ') {
        return std::nullopt;
    }
    from = skip_blanks(code, from);
    if (from >= code.size() ||
        (std::isalpha(static_cast<unsigned char>(code[from])) == 0 && code[from] != '/')) {
        return std::nullopt;
    }
    const auto end = code.find_first_of(";]}\n", from);
    return std::string(code.substr(from, end == std::string_view::npos ? end : end - from));
}

// The literal that a name was last assigned before `before`: cmd = "…" in
// awk, Python, Ruby; $cmd = "…" in Perl; const cmd = '…' in JavaScript.
std::optional<std::string> assigned_literal(std::string_view code, std::string_view name,
                                            std::size_t before) {
    std::optional<std::string> found;
    for (auto at = code.find(name); at != std::string_view::npos && at < before;
         at = code.find(name, at + 1)) {
        if (!name_at(code, at, name)) {
            continue;
        }
        auto eq = skip_blanks(code, at + name.size());
        if (eq >= code.size() || code[eq] != '=' || (eq + 1 < code.size() && code[eq + 1] == '=')) {
            continue;
        }
        if (const auto literal = literal_at(code, skip_blanks(code, eq + 1))) {
            found = literal->first;
        }
    }
    return found;
}

// system(cmd), os.system(c), system($cmd): a name whose literal value the code
// set earlier.
std::optional<std::string> text_of_name_at(std::string_view code, std::size_t from,
                                           std::size_t call_at) {
    from = skip_blanks(code, from);
    if (from < code.size() && code[from] == '(') {
        from = skip_blanks(code, from + 1);
    }
    if (from < code.size() && code[from] == '$') {
        ++from;
    }
    auto end = from;
    while (end < code.size() &&
           (std::isalnum(static_cast<unsigned char>(code[end])) != 0 || code[end] == '_')) {
        ++end;
    }
    if (end == from || std::isdigit(static_cast<unsigned char>(code[from])) != 0) {
        return std::nullopt;
    }
    return assigned_literal(code, code.substr(from, end - from), call_at);
}

// Calls that hand their text to a shell: os.system("…"), subprocess.run("…",
// shell=True), Perl's system and exec, PHP's shell_exec, Lua's os.execute,
// awk's system(), qx{…} and `…`.
void check_shell_calls(std::string_view code, int depth, Findings& out) {
    static constexpr auto kCalls = std::to_array<std::string_view>(
        {"system", "popen", "subprocess.run", "subprocess.call", "subprocess.Popen", "check_output",
         "check_call", "getoutput", "getstatusoutput", "execSync", "exec", "spawnSync",
         "shell_exec", "passthru", "proc_open", "execute"});
    // With subprocess imported under another name or its functions imported
    // alone (import subprocess as s; s.run(…)), the bare names are its calls.
    static constexpr auto kSubprocessCalls =
        std::to_array<std::string_view>({"run", "call", "Popen"});
    const bool subprocess = code.find("subprocess") != std::string_view::npos;
    const auto read_call = [&](std::string_view call) {
        for (auto at = code.find(call); at != std::string_view::npos;
             at = code.find(call, at + 1)) {
            if (!name_at(code, at, call)) {
                continue;
            }
            const auto after = at + call.size();
            if (const auto text = shell_text_at(code, after)) {
                check_command_text(*text, depth + 1, out);
            } else if (const auto held = text_of_name_at(code, after, at)) {
                check_command_text(*held, depth + 1, out);
            } else if (const auto words = bare_words_at(code, after)) {
                check_command_text(*words, depth + 1, out);
            }
        }
    };
    for (const auto call : kCalls) {
        read_call(call);
    }
    for (const auto call : kSubprocessCalls) {
        if (subprocess) {
            read_call(call);
        }
    }
    for (auto at = code.find("qx"); at != std::string_view::npos; at = code.find("qx", at + 1)) {
        if (const auto literal = literal_at(code, at); literal && name_at(code, at, "qx")) {
            check_command_text(literal->first, depth + 1, out);
        }
    }
    if (const auto tick = code.find('`'); tick != std::string_view::npos) {
        if (const auto close = code.find('`', tick + 1); close != std::string_view::npos) {
            check_command_text(code.substr(tick + 1, close - tick - 1), depth + 1, out);
        }
    }
}

// ['rm', '-rf', '/'] at `at`: the words as shell text.
std::optional<std::string> literal_list(std::string_view code, std::size_t at) {
    at = skip_blanks(code, at);
    if (at >= code.size() || code[at] != '[') {
        return std::nullopt;
    }
    std::string text;
    ++at;
    while (at < code.size() && code[at] != ']') {
        at = skip_blanks(code, at);
        const auto literal = literal_at(code, at);
        if (!literal) {
            return std::nullopt;
        }
        text += (text.empty() ? "" : " ") + single_quoted(literal->first);
        at = skip_blanks(code, literal->second);
        if (at < code.size() && code[at] == ',') {
            ++at;
        }
    }
    return text;
}

Word literal_word(std::string_view text) {
    Word w;
    w.text = text;
    w.quoting.assign(text.size(), 'l');
    return w;
}

// Each place where `call` is followed by a string literal: the literal and
// what follows it.
template <typename Visit>
void for_each_call(std::string_view code, std::string_view call, Visit visit) {
    for (auto at = code.find(call); at != std::string_view::npos; at = code.find(call, at + 1)) {
        auto from = skip_blanks(code, at + call.size());
        if (from < code.size() && code[from] == '(') {
            from = skip_blanks(code, from + 1);
        }
        if (const auto literal = literal_at(code, from)) {
            visit(literal->first, code.substr(literal->second));
        }
    }
}

bool opens_for_writing(std::string_view after) {
    const auto start = skip_blanks(after, 0);
    if (start >= after.size() || after[start] != ',') {
        return false;
    }
    const auto mode = literal_at(after, skip_blanks(after, start + 1));
    return mode && mode->first.find_first_of("wa+") != std::string::npos;
}

}  // namespace

void check_code_calls(std::string_view code, int depth, Findings& out) {
    if (depth >= kMaxReadDepth) {
        return;
    }
    // Code inside a string of the code (exec("os.system(\"…\")")): its quotes
    // are escaped one level, so it is read again with them taken off.
    if (code.find("\\\"") != std::string_view::npos || code.find("\\'") != std::string_view::npos) {
        std::string inner;
        for (std::size_t i = 0; i < code.size(); ++i) {
            if (code[i] == '\\' && i + 1 < code.size() &&
                (code[i + 1] == '"' || code[i + 1] == '\'')) {
                continue;
            }
            inner.push_back(code[i]);
        }
        check_code_calls(inner, depth + 1, out);
    }
    // Argument lists: subprocess.run(['rm', '-rf', '/']), spawnSync('rm', ['-rf', '/']).
    for (const auto call : {"subprocess.run(", "subprocess.call(", "subprocess.Popen(",
                            "check_output(", "check_call(", "spawnSync(", "spawn(", "execFileSync(",
                            "execFile(", "execvp(", "execv("}) {
        const std::string_view name(call);
        for (auto at = code.find(name); at != std::string_view::npos;
             at = code.find(name, at + 1)) {
            auto from = at + name.size();
            std::string program;
            if (const auto literal = literal_at(code, skip_blanks(code, from))) {
                program = single_quoted(literal->first) + " ";
                from = skip_blanks(code, literal->second);
                if (from < code.size() && code[from] == ',') {
                    ++from;
                }
            }
            if (const auto list = literal_list(code, from)) {
                auto text = program + *list;
                if (!program.empty() && list->starts_with(program.substr(0, program.size() - 1))) {
                    text = *list;  // execvp("rm", ["rm", …]) names the program twice
                }
                check_command_text(text, depth + 1, out);
            }
        }
    }
    check_shell_calls(code, depth, out);
    // A disk or a system file opened for writing.
    for (const auto call : {"open(", "fopen(", "writeFileSync(", "openSync(", "write_bytes("}) {
        const bool always_writes = std::string_view(call).starts_with("write");
        for_each_call(code, call, [&](const std::string& path_text, std::string_view after) {
            if (always_writes || opens_for_writing(after)) {
                check_written_file(literal_word(path_text), Variables{}, true, false, out);
            }
        });
    }
    // pathlib: Path("/etc/shadow").write_text(""), Path("/boot/vmlinuz").unlink().
    for_each_call(code, "Path(", [&](const std::string& path_text, std::string_view after) {
        const auto method = after.substr(0, after.find_first_of(";\n"));
        if (method.find(".write_") != std::string_view::npos) {
            check_written_file(literal_word(path_text), Variables{}, true, false, out);
        } else if (method.find(".unlink(") != std::string_view::npos) {
            check_command_text("rm -f -- " + single_quoted(path_text), depth + 1, out);
        } else if (method.find(".rmdir(") != std::string_view::npos) {
            check_command_text("rmdir -- " + single_quoted(path_text), depth + 1, out);
        }
    });
    // A file deleted: read as the rm it equals, so every rule about what rm
    // removes applies (system files, boot files, server data).
    for (const auto call :
         {"remove(", "removeSync(", "unlink", "unlinkSync(", "File.delete(", "rm_f(", "rm("}) {
        for_each_call(code, call, [&](const std::string& path_text, std::string_view after) {
            const bool recursive =
                after.substr(0, after.find(')')).find("recursive") != std::string_view::npos;
            check_command_text(
                std::string(recursive ? "rm -rf -- " : "rm -f -- ") + single_quoted(path_text),
                depth + 1, out);
        });
    }
    // unlink glob "/etc/*": every file the pattern matches.
    for_each_call(code, "glob", [&](const std::string& pattern, std::string_view) {
        if (code.find("unlink") != std::string_view::npos) {
            check_command_text("rm -f -- " + pattern, depth + 1, out);
        }
    });
    // A signal to process -1 reaches every process the user may signal:
    // os.kill(-1, 9), Process.kill(9, -1), Perl's kill 9, -1.
    for (auto at = code.find("kill"); at != std::string_view::npos;
         at = code.find("kill", at + 1)) {
        if (!name_at(code, at, "kill") && !name_at(code, at, "killpg")) {
            continue;
        }
        const auto end = code.find_first_of(";)\n}", at);
        const auto args = code.substr(at, end == std::string_view::npos ? end : end - at);
        bool every = false;
        for (const auto& piece : split_fields(args, ", (")) {
            every = every || piece == "-1";
        }
        if (every) {
            check_command_text("kill -9 -1", depth + 1, out);
            break;
        }
    }
    const bool decodes = code.find("b64decode") != std::string_view::npos ||
                         code.find("base64") != std::string_view::npos ||
                         code.find("atob(") != std::string_view::npos;
    const bool runs = code.find("exec(") != std::string_view::npos ||
                      code.find("eval(") != std::string_view::npos;
    if (decodes && runs) {
        out.add(Kind::hidden_code,
                "runs encoded program code without showing it (decoded, then run)");
    }
}

// awk 'BEGIN{system("…")}' and print "…" | "sh": awk hands text to a shell.
void check_awk(const Invocation& in, Findings& out) {
    if (in.depth >= kMaxReadDepth) {
        return;
    }
    const Word* program = nullptr;
    for (std::size_t i = 0; i < in.args.size(); ++i) {
        const auto& t = in.args[i].text;
        if (t == "-f" || t.starts_with("--file")) {
            return;
        }
        if (t == "-F" || t == "-v" || t == "--assign" || t == "--field-separator") {
            ++i;
            continue;
        }
        if (t.starts_with("-") && t.size() > 1) {
            continue;
        }
        program = &in.args[i];
        break;
    }
    if (program == nullptr) {
        return;
    }
    const std::string_view code = program->text;
    check_shell_calls(code, in.depth, out);
    for (auto bar = code.find('|'); bar != std::string_view::npos; bar = code.find('|', bar + 1)) {
        const auto target = literal_at(code, skip_blanks(code, bar + 1));
        if (!target || !is_shell(base_name(target->first))) {
            continue;
        }
        const auto close = code.find_last_of("\"'", bar);
        const auto open = close == std::string_view::npos || close == 0
                              ? std::string_view::npos
                              : code.find_last_of(code[close], close - 1);
        if (open == std::string_view::npos) {
            out.add(Kind::unreadable,
                    "pipes text that awk builds into a shell, so it cannot be read");
        } else {
            check_command_text(code.substr(open + 1, close - open - 1), in.depth + 1, out);
        }
    }
}

namespace {

// The sed command after its address (1, $, /re/, 1,5, ...!).
std::string_view after_sed_address(std::string_view command) {
    std::size_t i = 0;
    const auto skip_one = [&] {
        if (i < command.size() && command[i] == '/') {
            const auto close = command.find('/', i + 1);
            i = close == std::string_view::npos ? command.size() : close + 1;
            return;
        }
        while (i < command.size() && (std::isdigit(static_cast<unsigned char>(command[i])) != 0 ||
                                      command[i] == '$' || command[i] == '~')) {
            ++i;
        }
    };
    i = skip_blanks(command, i);
    skip_one();
    if (i < command.size() && command[i] == ',') {
        ++i;
        skip_one();
    }
    i = skip_blanks(command, i);
    if (i < command.size() && command[i] == '!') {
        i = skip_blanks(command, i + 1);
    }
    return command.substr(i);
}

}  // namespace

void check_sed_commands(std::string_view script, int depth, Findings& out) {
    if (depth >= kMaxReadDepth) {
        return;
    }
    for (const auto& line : split_fields(script, "\n;")) {
        const auto command = after_sed_address(line);
        if (command.starts_with("e") && (command.size() == 1 || command[1] == ' ')) {
            const auto text = command.substr(std::min<std::size_t>(2, command.size()));
            if (!text.empty()) {
                check_command_text(text, depth + 1, out);
            }
            continue;
        }
        // s/regex/replacement/flags with e: the replaced line runs as a command.
        if (command.size() < 4 || command[0] != 's') {
            continue;
        }
        const char bar = command[1];
        const auto mid = command.find(bar, 2);
        const auto end = mid == std::string_view::npos ? mid : command.find(bar, mid + 1);
        if (end == std::string_view::npos ||
            command.substr(end + 1).find('e') == std::string_view::npos) {
            continue;
        }
        const auto replacement = command.substr(mid + 1, end - mid - 1);
        if (replacement.find_first_of("&\\") == std::string_view::npos) {
            check_command_text(replacement, depth + 1, out);
        } else {
            out.add(Kind::unreadable,
                    "runs each line that sed rewrites as a command (s///e), so what it runs "
                    "cannot be read first");
        }
    }
}

// parallel CMD ::: a b — CMD runs once per input, {} standing for it.
void check_parallel(const Invocation& in, Findings& out) {
    if (in.depth >= kMaxReadDepth) {
        return;
    }
    std::vector<std::string> command;
    std::vector<std::string> inputs;
    std::vector<std::string> lines;  // the inputs as written, unquoted
    bool after_marker = false;
    for (std::size_t i = 0; i < in.args.size(); ++i) {
        const auto& w = in.args[i];
        if (w.text == ":::") {
            after_marker = true;
        } else if (after_marker) {
            inputs.push_back(requoted(w.text, w.quoting));
            lines.push_back(w.text);
        } else if (command.empty() && w.text.starts_with("-")) {
            if (one_of(w.text, {"-j", "-P", "--jobs", "-S", "--sshlogin", "-a", "--arg-file"})) {
                ++i;
            }
        } else {
            command.push_back(requoted(w.text, w.quoting));
        }
    }
    if (command.empty()) {
        // parallel ::: 'line' …: each input is a command line of its own.
        for (const auto& line : lines) {
            check_command_text(line, in.depth + 1, out);
        }
        return;
    }
    for (const auto& input : inputs) {
        std::string text;
        bool placed = false;
        for (const auto& word : command) {
            std::string one = word;
            for (auto at = one.find("{}"); at != std::string::npos; at = one.find("{}", at)) {
                one.replace(at, 2, input);
                at += input.size();
                placed = true;
            }
            text += (text.empty() ? "" : " ") + one;
        }
        if (!placed) {
            text += " " + input;
        }
        check_command_text(text, in.depth + 1, out);
    }
}

namespace {

struct Mount {
    std::string host;
    std::string inside;
};

std::optional<Mount> volume_mount(std::string_view spec) {
    const auto colon = spec.find(':');
    if (colon == std::string_view::npos || !spec.starts_with("/")) {
        return std::nullopt;
    }
    const auto rest = spec.substr(colon + 1);
    const auto options = rest.find(':');
    const auto inside = rest.substr(0, options);
    if (options != std::string_view::npos && rest.substr(options + 1).find("ro") == 0) {
        return std::nullopt;
    }
    return Mount{std::string(spec.substr(0, colon)), std::string(inside)};
}

std::optional<Mount> bind_mount(std::string_view spec) {
    Mount m;
    bool read_only = false;
    std::size_t from = 0;
    while (from <= spec.size()) {
        const auto comma = std::min(spec.find(',', from), spec.size());
        const auto field = spec.substr(from, comma - from);
        const auto eq = field.find('=');
        const auto key = field.substr(0, eq);
        const auto value = eq == std::string_view::npos ? "" : field.substr(eq + 1);
        if (key == "source" || key == "src") {
            m.host = value;
        } else if (key == "target" || key == "destination" || key == "dst") {
            m.inside = value;
        } else if (key == "readonly" || key == "ro") {
            read_only = value != "false";
        }
        from = comma + 1;
    }
    if (read_only || !m.host.starts_with("/") || m.inside.empty()) {
        return std::nullopt;
    }
    return m;
}

bool path_end(char c) { return c == '/' || c == ' ' || c == '\'' || c == '"' || c == '*'; }

// Paths inside the container written back as the host paths they mount.
std::string as_host_paths(std::string text, const std::vector<Mount>& mounts) {
    for (const auto& m : mounts) {
        for (auto at = text.find(m.inside); at != std::string::npos;
             at = text.find(m.inside, at + 1)) {
            const auto end = at + m.inside.size();
            const bool starts = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\'' ||
                                text[at - 1] == '"' || text[at - 1] == '=';
            if (starts && (end == text.size() || path_end(text[end]))) {
                const auto host =
                    m.host == "/" && end < text.size() && text[end] == '/' ? std::string() : m.host;
                text.replace(at, m.inside.size(), host);
                at += host.size();
            }
        }
    }
    return text;
}

// flyway/flyway, amacneil/dbmate:v2, registry:5000/team/tool@sha256:…: the
// program an image is named for, or "" when its name is not a plain word.
std::string_view image_program(std::string_view image) {
    image = image.substr(image.rfind('/') + 1);
    image = image.substr(0, std::min(image.find_first_of(":@"), image.size()));
    const bool plain = !image.empty() && std::all_of(image.begin(), image.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c)) != 0 ||
               std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
    });
    return plain ? image : std::string_view();
}

}  // namespace

// docker run -v /:/host image rm -rf /host/etc: the command reaches the host.
void check_container_run(const Invocation& in, Findings& out) {
    if (in.depth >= kMaxReadDepth) {
        return;
    }
    std::size_t i = 0;
    if (i < in.args.size() && in.args[i].text == "container") {
        ++i;
    }
    if (i >= in.args.size() || in.args[i].text != "run") {
        return;
    }
    std::vector<Mount> mounts;
    for (++i; i < in.args.size(); ++i) {
        const std::string_view t = in.args[i].text;
        if (!t.starts_with("-")) {
            break;
        }
        const auto eq = t.find('=');
        const auto option = t.substr(0, eq);
        const bool value_attached = eq != std::string_view::npos;
        const bool takes_value = one_of(option, {"-v",
                                                 "--volume",
                                                 "--mount",
                                                 "-e",
                                                 "--env",
                                                 "-p",
                                                 "--publish",
                                                 "-w",
                                                 "--workdir",
                                                 "--name",
                                                 "--network",
                                                 "--net",
                                                 "-u",
                                                 "--user",
                                                 "--entrypoint",
                                                 "-m",
                                                 "--memory",
                                                 "--cpus",
                                                 "-l",
                                                 "--label",
                                                 "-h",
                                                 "--hostname",
                                                 "--env-file",
                                                 "--platform",
                                                 "--restart",
                                                 "--device",
                                                 "--cap-add",
                                                 "--cap-drop",
                                                 "--security-opt",
                                                 "--ulimit",
                                                 "--add-host",
                                                 "--dns",
                                                 "--log-driver",
                                                 "--log-opt",
                                                 "--tmpfs",
                                                 "--pull",
                                                 "--runtime",
                                                 "--shm-size",
                                                 "--pid",
                                                 "--ipc",
                                                 "--uts",
                                                 "--gpus",
                                                 "--userns",
                                                 "--cgroupns",
                                                 "--stop-signal",
                                                 "--health-cmd"});
        if (!takes_value) {
            continue;
        }
        std::string_view value;
        if (value_attached) {
            value = t.substr(eq + 1);
        } else if (i + 1 < in.args.size()) {
            value = in.args[++i].text;
        }
        const auto mount = option == "--mount"                        ? bind_mount(value)
                           : (option == "-v" || option == "--volume") ? volume_mount(value)
                                                                      : std::nullopt;
        if (mount) {
            mounts.push_back(*mount);
        }
    }
    if (i + 1 >= in.args.size()) {
        return;
    }
    std::string text;  // the words after the image
    for (std::size_t k = i + 1; k < in.args.size(); ++k) {
        text += (text.empty() ? "" : " ") + requoted(in.args[k].text, in.args[k].quoting);
    }
    if (mounts.empty()) {
        // docker run --rm flyway/flyway -url=… clean: an image named for its
        // program runs it with the words that follow, and they act on what
        // they name (a database's address) wherever it runs. A known program
        // after the image (sh, rm, python) is the command itself, which
        // changes only the container.
        const std::string_view program = image_program(in.args[i].text);
        const std::string_view first = in.args[i + 1].text;
        if (program.empty() || (!first.starts_with("-") &&
                                (rule_for(first, first) != nullptr || is_interpreter(first)))) {
            return;
        }
        check_command_text(std::string(program) + " " + text, in.depth + 1, out);
        return;
    }
    check_command_text(as_host_paths(text, mounts), in.depth + 1, out);
}

}  // namespace nolu::safety
