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

// ---------------------------------------------------------------------------
// Wrappers: programs that run the rest of their command line. Each describes
// its options; the wrapped program is the first operand after them (and
// after the operands the wrapper keeps, such as timeout's duration).

// After these, whatever the wrapper is, it runs nothing.
constexpr Option kAnyWrapperStops[] = {{0, "help"}, {0, "version"}, {0, "list"}};

constexpr Option kSudoOptions[] = {
    {'u', "user", true},
    {'g', "group", true},
    {'C', "close-from", true},
    {'D', "chdir", true},
    {'h', "host", true},
    {'p', "prompt", true},
    {'r', "role", true},
    {'t', "type", true},
    {'T', "command-timeout", true},
    {'U', "other-user", true},
    {'R', "chroot", true},
    {'l', "list", false},
    {'e', "edit", false},
    {'V', "version", false},
    {'E', "preserve-env", false},
    {'i', "login", false},
    {'s', "shell", false},
    {'n', "non-interactive", false},
    {'b', "background", false},
    {'k', "reset-timestamp", false},
};
constexpr Option kSudoStops[] = {{'l', "list"}, {'e', "edit"}, {'V', "version"}};

constexpr Option kDoasOptions[] = {{'u', "", true}, {'C', "", true}, {'L'}, {'n'}, {'s'}};
constexpr Option kDoasStops[] = {{'L'}};

constexpr Option kRun0Options[] = {
    {'u', "user", true},      {'g', "group", true}, {'D', "chdir", true},
    {0, "setenv", true},      {0, "unit", true},    {0, "property", true},
    {0, "description", true}, {0, "slice", true},   {0, "nice", true},
};

constexpr Option kPkexecOptions[] = {{0, "user", true}, {0, "disable-internal-agent"}};

constexpr Option kEnvOptions[] = {
    {'u', "unset", true},        {'C', "chdir", true},
    {'S', "split-string", true}, {'i', "ignore-environment", false},
    {'0', "null", false},        {'v', "debug", false},
};

constexpr Option kCommandOptions[] = {{'p'}, {'v'}, {'V'}};
constexpr Option kCommandStops[] = {{'v'}, {'V'}};

constexpr Option kExecOptions[] = {{'a', "", true}, {'c'}, {'l'}};

constexpr Option kTimeOptions[] = {
    {'f', "format", true}, {'o', "output", true}, {'p', "portability"},
    {'a', "append"},       {'v', "verbose"},      {'q', "quiet"},
};

constexpr Option kNiceOptions[] = {{'n', "adjustment", true}};

constexpr Option kIoniceOptions[] = {
    {'c', "class", true}, {'n', "classdata", true}, {'p', "pid"}, {'P', "pgid"},
    {'u', "uid"},         {'t', "ignore"},
};
constexpr Option kIoniceStops[] = {{'p', "pid"}, {'P', "pgid"}, {'u', "uid"}};

// -i, -l and -e take their value only in the same word (-i{}, --replace={}).
constexpr Option kXargsOptions[] = {
    {'a', "arg-file", true},
    {'d', "delimiter", true},
    {'E', "", true},
    {'e', "eof", Value::attached},
    {'I', "", true},
    {'i', "replace", Value::attached},
    {'L', "", true},
    {'l', "max-lines", Value::attached},
    {'n', "max-args", true},
    {'P', "max-procs", true},
    {'s', "max-chars", true},
    {0, "process-slot-var", true},
    {'0', "null"},
    {'r', "no-run-if-empty"},
    {'t', "verbose"},
    {'p', "interactive"},
    {'x', "exit"},
    {'o', "open-tty"},
};

constexpr Option kTimeoutOptions[] = {
    {'k', "kill-after", true}, {'s', "signal", true},  {'v', "verbose"},
    {0, "foreground"},         {0, "preserve-status"},
};

constexpr Option kStdbufOptions[] = {
    {'i', "input", true}, {'o', "output", true}, {'e', "error", true}};

constexpr Option kChrootOptions[] = {{0, "userspec", true}, {0, "groups", true}, {0, "skip-chdir"}};

constexpr Option kFlockOptions[] = {
    {'w', "timeout", true},    {'E', "conflict-exit-code", true},
    {'c', "command", true},    {'s', "shared", false},
    {'x', "exclusive", false}, {'u', "unlock", false},
    {'n', "nonblock", false},  {'o', "close", false},
    {'F', "no-fork", false},
};
// flock FILE -c 'line': after the lock file, -c as a word of its own holds the line.
constexpr Option kFlockLine[] = {{'c', "command", true}};

constexpr Option kStraceOptions[] = {
    {'o', "output", true}, {'e', "", true},    {'p', "", true},     {'s', "", true},
    {'a', "", true},       {'b', "", true},    {'E', "", true},     {'I', "", true},
    {'O', "", true},       {'S', "", true},    {'u', "", true},     {'P', "", true},
    {'X', "", true},       {0, "trace", true}, {0, "signal", true},
};

constexpr Option kLtraceOptions[] = {
    {'o', "output", true}, {'e', "", true}, {'p', "", true}, {'s', "", true},
    {'a', "", true},       {'n', "", true}, {'u', "", true}, {'A', "", true},
};

constexpr Option kTorsocksOptions[] = {{'u', "", true}, {'P', "", true}, {'a', "", true}};
constexpr Option kProxychainsOptions[] = {{'f', "", true}, {'q'}};

constexpr Option kTasksetOptions[] = {{'p', "pid"}, {'c', "cpu-list"}, {'a', "all-tasks"}};
constexpr Option kPidStops[] = {{'p', "pid"}};

constexpr Option kChrtOptions[] = {
    {'T', "sched-runtime", true},
    {'P', "sched-period", true},
    {'D', "sched-deadline", true},
    {'p', "pid"},
    {'f', "fifo"},
    {'r', "rr"},
    {'o', "other"},
    {'b', "batch"},
    {'i', "idle"},
};

// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
struct WrapperSpec {
    std::string_view name;
    Options options = {};
    std::span<const Option> stops = {};  // options after which the wrapper runs nothing
    int fixed_operands = 0;              // words after the options that the wrapper keeps
    // After the kept operands, one of these as a word of its own runs nothing
    // from the words after it (flock FILE -c 'line').
    std::span<const Option> stops_after_operands = {};
    std::string_view line_option = {};  // the option whose value is a whole command line
};

constexpr auto kWrappers = std::to_array<WrapperSpec>({
    {.name = "sudo", .options = {kSudoOptions, true}, .stops = kSudoStops},
    {.name = "doas", .options = {kDoasOptions, true}, .stops = kDoasStops},
    {.name = "run0", .options = {kRun0Options, true}},
    {.name = "pkexec", .options = {kPkexecOptions, true}},
    {.name = "env",
     .options = {.list = kEnvOptions, .stop_at_operand = true, .dash_is_option = true},
     .line_option = "split-string"},
    {.name = "command", .options = {kCommandOptions, true}, .stops = kCommandStops},
    {.name = "builtin", .options = {{}, true}},
    {.name = "exec", .options = {kExecOptions, true}},
    {.name = "nohup", .options = {{}, true}},
    {.name = "time", .options = {kTimeOptions, true}},
    {.name = "nice", .options = {kNiceOptions, true}},
    {.name = "ionice", .options = {kIoniceOptions, true}, .stops = kIoniceStops},
    {.name = "xargs", .options = {kXargsOptions, true}},
    {.name = "busybox", .options = {{}, true}},
    {.name = "timeout", .options = {kTimeoutOptions, true}, .fixed_operands = 1},
    {.name = "stdbuf", .options = {kStdbufOptions, true}},
    {.name = "setsid", .options = {{}, true}},
    {.name = "chroot", .options = {kChrootOptions, true}, .fixed_operands = 1},
    {.name = "flock",
     .options = {kFlockOptions, true},
     .fixed_operands = 1,
     .stops_after_operands = kFlockLine,
     .line_option = "command"},
    {.name = "unbuffer", .options = {{}, true}},
    {.name = "strace", .options = {kStraceOptions, true}},
    {.name = "ltrace", .options = {kLtraceOptions, true}},
    {.name = "torsocks", .options = {kTorsocksOptions, true}},
    {.name = "proxychains", .options = {kProxychainsOptions, true}},
    {.name = "proxychains4", .options = {kProxychainsOptions, true}},
    {.name = "taskset",
     .options = {kTasksetOptions, true},
     .stops = kPidStops,
     .fixed_operands = 1},
    {.name = "chrt", .options = {kChrtOptions, true}, .stops = kPidStops, .fixed_operands = 1},
    {.name = "noglob", .options = {{}, true}},
    {.name = "nocorrect", .options = {{}, true}},
    {.name = "catchsegv", .options = {{}, true}},
});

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
    const Args args(words.subspan(i), spec.options);
    if (args.given_any(kAnyWrapperStops) || args.given_any(spec.stops)) {
        return n;
    }
    i += args.first_operand_index() + static_cast<std::size_t>(spec.fixed_operands);
    if (i < n && std::any_of(spec.stops_after_operands.begin(), spec.stops_after_operands.end(),
                             [&](const Option& row) { return row.spelled(words[i].text); })) {
        return n;
    }
    return std::min(i, n);
}

// ---------------------------------------------------------------------------
// Interpreters: their options, and which of them say where the program comes
// from. Options end at the first operand, the script file.

// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
struct InterpreterSpec {
    std::span<const Option> options;
    std::span<const Option> code;  // the value is the program: -c CODE, -e CODE, --eval CODE
    std::span<const Option> file;  // the value is the script file: php -f FILE
    std::span<const Option> none;  // no program from the line runs: python -m MODULE
};

constexpr Option kPythonOptions[] = {
    {'c', "", Value::required, true},
    {'m', "", Value::required, true},
    {'W', "", true},
    {'X', "", true},
    {'Q', "", true},
};
constexpr Option kPythonCode[] = {{'c'}};
constexpr Option kPythonNone[] = {{'m'}};

// -i.bak, -MModule, -Idir, -x and -m take the rest of their word; -l and -0 its digits.
constexpr Option kPerlOptions[] = {
    {'e', "", true},
    {'E', "", true},
    {'M', "", Value::attached},
    {'m', "", Value::attached},
    {'I', "", Value::attached},
    {'i', "", Value::attached},
    {'x', "", Value::attached},
    {'l', "", Value::digits},
    {'0', "", Value::digits},
};
constexpr Option kPerlCode[] = {{'e'}, {'E'}};

// -W[level], -T[level], -K[code] and -x[dir] take only what is attached.
constexpr Option kRubyOptions[] = {
    {'e', "", true},
    {'r', "", true},
    {'I', "", true},
    {'C', "", true},
    {'E', "encoding", true},
    {'F', "", true},
    {'W', "", Value::attached},
    {'T', "", Value::attached},
    {'K', "", Value::attached},
    {'x', "", Value::attached},
};
constexpr Option kRubyCode[] = {{'e'}};

constexpr Option kNodeOptions[] = {
    {'e', "eval", true},     {'p', "print", true}, {'r', "require", true},
    {0, "import", true},     {0, "loader", true},  {0, "experimental-loader", true},
    {0, "input-type", true},
};
constexpr Option kNodeCode[] = {{'e', "eval"}, {'p', "print"}};

constexpr Option kPhpOptions[] = {
    {'r', "", true}, {'f', "", true}, {'d', "", true}, {'c', "", true}, {'z', "", true},
};
constexpr Option kPhpCode[] = {{'r'}};
constexpr Option kPhpFile[] = {{'f'}};

constexpr Option kLuaOptions[] = {{'e', "", true}, {'l', "", true}};
constexpr Option kLuaCode[] = {{'e'}};

constexpr InterpreterSpec kPython{kPythonOptions, kPythonCode, {}, kPythonNone};
constexpr InterpreterSpec kPerl{kPerlOptions, kPerlCode, {}, {}};
constexpr InterpreterSpec kRuby{kRubyOptions, kRubyCode, {}, {}};
constexpr InterpreterSpec kNode{kNodeOptions, kNodeCode, {}, {}};
constexpr InterpreterSpec kPhp{kPhpOptions, kPhpCode, kPhpFile, {}};
constexpr InterpreterSpec kLua{kLuaOptions, kLuaCode, {}, {}};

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

bool one_of_rows(const Given& given, std::span<const Option> rows) {
    return std::any_of(rows.begin(), rows.end(), [&](const Option& row) {
        return given.letter != 0 ? row.letter == given.letter
                                 : !row.name.empty() && long_option_matches(given.name, row.name);
    });
}

ScriptOf interpreter_script(const InterpreterSpec& spec, std::span<const Word> words,
                            std::size_t first) {
    const Args args(words.subspan(first),
                    {.list = spec.options, .stop_at_operand = true, .expanded_options = true});
    // The first option that says where the program comes from decides.
    for (const auto& given : args.given()) {
        const std::size_t at = first + given.word;
        if (one_of_rows(given, spec.code)) {
            return given.value ? ScriptOf{ScriptSource::argument, at}
                               : ScriptOf{ScriptSource::none, at};
        }
        if (one_of_rows(given, spec.file)) {
            return given.value ? ScriptOf{ScriptSource::file, at}
                               : ScriptOf{ScriptSource::none, at};
        }
        if (one_of_rows(given, spec.none)) {
            return {ScriptSource::none, at};
        }
    }
    const std::size_t i = first + args.first_operand_index();
    if (i < words.size()) {
        return {words[i].text == "-" ? ScriptSource::standard_input : ScriptSource::file, i};
    }
    return {ScriptSource::standard_input, words.size()};
}

// sh -c: the command line is the first operand; -s: the script is read from
// standard input; -o/+o take the name of a shell option.
constexpr Option kShellOptions[] = {
    {'c'}, {'s'}, {'o', "", true}, {'O', "", true}, {0, "rcfile", true}, {0, "init-file", true},
};

ScriptOf shell_script(std::span<const Word> words, std::size_t first) {
    const Args args(words.subspan(first), {.list = kShellOptions,
                                           .stop_at_operand = true,
                                           .plus_too = true,
                                           .expanded_options = true});
    std::size_t i = first + args.first_operand_index();
    if (i < words.size() && words[i].text == "-") {
        ++i;  // sh - FILE: the lone dash only ends the options
    }
    if (args.has('c')) {
        return {i < words.size() ? ScriptSource::argument : ScriptSource::none, i};
    }
    if (args.has('s') || i >= words.size()) {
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

// su, runuser and sg: -c carries the command line; the rest set who runs it.
constexpr Option kSwitchUserOptions[] = {
    {'c', "command", true}, {'s', "shell", true},
    {'g', "group", true},   {'G', "supp-group", true},
    {'u', "user", true},    {'w', "whitelist-environment", true},
    {'l', "login", false},  {'m', "preserve-environment", false},
    {'p', "", false},       {'P', "pty", false},
    {'f', "fast", false},
};

// The text an option holds as a command line; none when it is not given or empty.
std::optional<std::string> line_of(const Args& args, std::string_view name) {
    auto text = args.value(name);
    if (text && text->empty()) {
        return std::nullopt;
    }
    return text;
}

// env -S 'line', flock FILE -c 'line': a wrapper's option that holds a whole
// command line.
void read_wrapper_strings(const Command& c, Carried& out) {
    for (std::size_t k = 0; k < c.wrappers.size(); ++k) {
        const std::size_t from = c.wrappers[k] + 1;
        const std::size_t to =
            std::min(k + 1 < c.wrappers.size() ? c.wrappers[k + 1] : c.program, c.words.size());
        const auto* spec = find_wrapper(base_name(c.words[c.wrappers[k]].text));
        if (spec == nullptr || spec->line_option.empty() || from >= to) {
            continue;
        }
        // Not only up to the first operand: flock FILE -c 'line' holds it after its file.
        const Args args(std::span<const Word>(c.words).subspan(from, to - from),
                        {spec->options.list});
        if (const auto text = line_of(args, spec->line_option)) {
            out.text(*text, Origin::shell_string);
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

constexpr Option kWatchOptions[] = {
    {'n', "interval", true}, {'d', "differences", Value::attached},
    {'q', "equexit", true},  {'b', "beep"},
    {'c', "color"},          {'e', "errexit"},
    {'g', "chgexit"},        {'p', "precise"},
    {'t', "no-title"},       {'w', "no-wrap"},
    {'x', "exec"},
};

// watch [options] command…: the command is the rest of the line.
void read_watch(const Command& c, const std::optional<std::string>& /*piped*/, Carried& out) {
    const auto args = c.arguments();
    const std::size_t i = Args(args, {kWatchOptions, true}).first_operand_index();
    if (i < args.size()) {
        out.text(join_texts(args.subspan(i)), Origin::shell_string);
    }
}

constexpr Option kSshOptions[] = {
    {'B', "", true}, {'b', "", true}, {'c', "", true}, {'D', "", true}, {'E', "", true},
    {'e', "", true}, {'F', "", true}, {'I', "", true}, {'i', "", true}, {'J', "", true},
    {'L', "", true}, {'l', "", true}, {'m', "", true}, {'O', "", true}, {'o', "", true},
    {'P', "", true}, {'p', "", true}, {'Q', "", true}, {'R', "", true}, {'S', "", true},
    {'W', "", true}, {'w', "", true},
};

// ssh [options] host command…
void read_ssh(const Command& c, const std::optional<std::string>& /*piped*/, Carried& out) {
    const auto args = c.arguments();
    std::size_t i = Args(args, {kSshOptions, true}).first_operand_index();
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

constexpr Option kContainerExecOptions[] = {
    {'u', "user", true},   {'e', "env", true},       {'w', "workdir", true},
    {0, "env-file", true}, {0, "detach-keys", true}, {'i', "interactive"},
    {'t', "tty"},          {'d', "detach"},          {0, "privileged"},
};

// docker exec [options] container cmd…
void read_container_exec(const Command& c, const std::optional<std::string>& /*piped*/,
                         Carried& out) {
    const auto args = c.arguments();
    if (args.empty() || args.front().text != "exec") {
        return;
    }
    const auto rest = args.subspan(1);
    const std::size_t i = Args(rest, {kContainerExecOptions, true}).first_operand_index();
    if (i + 1 < rest.size()) {
        out.text(join_texts(rest.subspan(i + 1)), Origin::remote);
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
