#include "safety/carriers.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "safety/options.hpp"

namespace nolu::safety {
namespace {

using syntax::Carried;
using syntax::is_assignment;
using syntax::is_plain;
using syntax::join_texts;

bool contains(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------------------
// Wrappers: programs that run the rest of their command line.

struct WrapperSpec {
    std::string_view name;
    std::string_view short_values;  // option letters that take a value
    std::string_view long_values;   // long options that take a value, space-separated
    std::string_view stop_options;  // option letters after which nothing runs
    int fixed_operands = 0;         // words after the options that the wrapper keeps
};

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
    i += static_cast<std::size_t>(spec.fixed_operands);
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

constexpr auto kShells =
    std::to_array<std::string_view>({"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash", "yash",
                                     "fish", "csh", "tcsh", "rbash", "lksh"});

}  // namespace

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

bool is_shell(std::string_view program_name) {
    return std::find(kShells.begin(), kShells.end(), program_name) != kShells.end();
}

bool is_interpreter(std::string_view program_name) {
    return is_shell(program_name) || find_interpreter(program_name) != nullptr;
}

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

namespace {

// ---------------------------------------------------------------------------
// Programs that carry command text of their own.

void read_shell_input(const Command& c, const std::optional<std::string>& piped, Carried& out) {
    const auto script = script_of(c);
    if (script.source == ScriptSource::argument) {
        out.text(c.words[script.word].text, Origin::shell_string);
    } else if (script.source == ScriptSource::standard_input) {
        for (const auto& r : c.redirects) {
            if (r.feeds_input_text()) {
                out.text(r.here_document, Origin::here_document);
            }
        }
        if (piped) {
            out.text(*piped, Origin::piped_text);
        }
    }
}

constexpr Option kEnvOptions[] = {
    {'u', "unset", true},        {'C', "chdir", true},
    {'S', "split-string", true}, {'i', "ignore-environment", false},
    {'0', "null", false},        {'v', "debug", false},
};

constexpr Option kFlockOptions[] = {
    {'w', "timeout", true},    {'E', "conflict-exit-code", true},
    {'c', "command", true},    {'s', "shared", false},
    {'x', "exclusive", false}, {'u', "unlock", false},
    {'n', "nonblock", false},  {'o', "close", false},
    {'F', "no-fork", false},
};

// su, runuser and sg: -c carries the command line; the rest set who runs it.
constexpr Option kSwitchUserOptions[] = {
    {'c', "command", true}, {'s', "shell", true},
    {'g', "group", true},   {'G', "supp-group", true},
    {'u', "user", true},    {'w', "whitelist-environment", true},
    {'l', "login", false},  {'m', "preserve-environment", false},
    {'p', "", false},       {'P', "pty", false},
    {'f', "fast", false},
};

// Wrappers with an option whose value is a whole command line.
struct LineOption {
    std::string_view wrapper;
    std::span<const Option> options;
    std::string_view name;  // the option that holds the line
};

constexpr auto kLineOptions = std::to_array<LineOption>({
    {"env", kEnvOptions, "split-string"},
    {"flock", kFlockOptions, "command"},
});

// The text an option holds as a command line; none when it is not given or empty.
std::optional<std::string> line_of(const Args& args, std::string_view name) {
    auto text = args.value(name);
    if (text && text->empty()) {
        return std::nullopt;
    }
    return text;
}

void read_wrapper_strings(const Command& c, Carried& out) {
    for (std::size_t k = 0; k < c.wrappers.size(); ++k) {
        const std::size_t from = c.wrappers[k] + 1;
        const std::size_t to =
            std::min(k + 1 < c.wrappers.size() ? c.wrappers[k + 1] : c.program, c.words.size());
        const auto name = base_name(c.words[c.wrappers[k]].text);
        for (const auto& line : kLineOptions) {
            if (line.wrapper != name || from >= to) {
                continue;
            }
            const Args args(std::span<const Word>(c.words).subspan(from, to - from),
                            {line.options});
            if (const auto text = line_of(args, line.name)) {
                out.text(*text, Origin::shell_string);
            }
        }
    }
}

void read_eval(const Command& c, const std::optional<std::string>& /*piped*/, Carried& out) {
    out.text(join_texts(c.arguments()), Origin::eval_string);
}

void read_trap(const Command& c, const std::optional<std::string>& /*piped*/, Carried& out) {
    if (!c.arguments().empty()) {
        out.text(c.arguments().front().text, Origin::shell_string);
    }
}

void read_switch_user(const Command& c, const std::optional<std::string>& /*piped*/, Carried& out) {
    const auto args = c.arguments();
    if (const auto text = line_of(Args(args, {kSwitchUserOptions}), "command")) {
        out.text(*text, Origin::shell_string);
        return;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].text == "--") {
            out.text(join_texts(args.subspan(i + 1)), Origin::shell_string);
            return;
        }
    }
}

void read_watch(const Command& c, const std::optional<std::string>& /*piped*/, Carried& out) {
    const auto args = c.arguments();
    std::size_t i = 0;
    while (i < args.size() && args[i].text.starts_with("-")) {
        const auto& t = args[i].text;
        i += (t == "-n" || t == "--interval") ? 2 : 1;
    }
    if (i < args.size()) {
        out.text(join_texts(args.subspan(i)), Origin::shell_string);
    }
}

void read_ssh(const Command& c, const std::optional<std::string>& /*piped*/, Carried& out) {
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
        out.text(join_texts(args.subspan(i)), Origin::remote);
        return;
    }
    for (const auto& r : c.redirects) {
        if (r.feeds_input_text()) {
            out.text(r.here_document, Origin::remote);
        }
    }
}

// docker exec [options] container cmd…
void read_container_exec(const Command& c, const std::optional<std::string>& /*piped*/,
                         Carried& out) {
    const auto args = c.arguments();
    if (args.empty() || args.front().text != "exec") {
        return;
    }
    static constexpr auto kValues = std::to_array<std::string_view>(
        {"-u", "-e", "-w", "--user", "--env", "--workdir", "--env-file", "--detach-keys"});
    std::size_t i = 1;
    while (i < args.size() && args[i].text.starts_with("-")) {
        const bool value = std::find(kValues.begin(), kValues.end(), args[i].text) != kValues.end();
        i += value ? 2 : 1;
    }
    if (i + 1 < args.size()) {
        out.text(join_texts(args.subspan(i + 1)), Origin::remote);
    }
}

// kubectl exec pod -- cmd…
void read_pod_exec(const Command& c, const std::optional<std::string>& /*piped*/, Carried& out) {
    const auto args = c.arguments();
    if (args.empty() || args.front().text != "exec") {
        return;
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i].text == "--") {
            out.text(join_texts(args.subspan(i + 1)), Origin::remote);
            return;
        }
    }
}

// find … -exec cmd {} \; — the action words form a command of their own.
void read_find_actions(const Command& c, const std::optional<std::string>& /*piped*/,
                       Carried& out) {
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
        out.command({args.begin() + static_cast<std::ptrdiff_t>(i + 1),
                     args.begin() + static_cast<std::ptrdiff_t>(end)},
                    Origin::find_action);
        i = end;
    }
}

using CarrierRead = void (*)(const Command&, const std::optional<std::string>& piped, Carried&);

struct Carrier {
    std::string_view program;
    CarrierRead read;
};

// Shells are carriers too (read_shell_input); they are told by is_shell.
constexpr auto kCarriers = std::to_array<Carrier>({
    {"eval", read_eval},
    {"su", read_switch_user},
    {"runuser", read_switch_user},
    {"sg", read_switch_user},
    {"watch", read_watch},
    {"trap", read_trap},
    {"ssh", read_ssh},
    {"docker", read_container_exec},
    {"podman", read_container_exec},
    {"kubectl", read_pod_exec},
    {"oc", read_pod_exec},
    {"find", read_find_actions},
});

// Text that `echo`, `printf` or `cat <<EOF` sends down a pipe.
std::optional<std::string> text_written(const Command& c) {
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

class CarrierReading final : public syntax::Reading {
  public:
    [[nodiscard]] std::size_t find_program(std::span<const Word> words, std::size_t from,
                                           std::vector<std::size_t>& wrappers) const override {
        return skip_wrappers(words, from, wrappers);
    }

    [[nodiscard]] std::optional<std::string> text_passed_down(
        const Command& command) const override {
        return text_written(command);
    }

    void read_carried(const Command& c, const std::optional<std::string>& piped,
                      Carried& out) const override {
        read_wrapper_strings(c, out);
        const auto name = c.program_name();
        if (is_shell(name)) {
            read_shell_input(c, piped, out);
            return;
        }
        for (const auto& carrier : kCarriers) {
            if (carrier.program == name) {
                carrier.read(c, piped, out);
                return;
            }
        }
    }
};

}  // namespace

Script read_commands(std::string_view text) {
    static const CarrierReading kReading;
    return syntax::parse(text, kReading);
}

}  // namespace nolu::safety
