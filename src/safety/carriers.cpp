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

// java -jar tool.jar ARGS, java -cp lib/* Main ARGS: the jar or the class is
// the program, and what follows are its words. Java's options are one dash
// and a word; those that take the next word are listed.
constexpr Option kJavaOptions[] = {{0, "jar"},
                                   {0, "cp", true},
                                   {0, "classpath", true},
                                   {0, "class-path", true},
                                   {'p', "module-path", true},
                                   {0, "add-modules", true},
                                   {0, "javaagent", true}};
constexpr Option kJavaStops[] = {{0, "version"}, {0, "help"}, {'m', "module", true}};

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

// prlimit --nofile=1024 cmd: each limit takes its value attached, --pid a process.
constexpr Option kPrlimitOptions[] = {
    {'p', "pid", true},
    {'o', "output", true},
    {'c', "core", Value::attached},
    {'d', "data", Value::attached},
    {'e', "nice", Value::attached},
    {'f', "fsize", Value::attached},
    {'i', "sigpending", Value::attached},
    {'l', "memlock", Value::attached},
    {'m', "rss", Value::attached},
    {'n', "nofile", Value::attached},
    {'q', "msgqueue", Value::attached},
    {'r', "rtprio", Value::attached},
    {'s', "stack", Value::attached},
    {'t', "cpu", Value::attached},
    {'u', "nproc", Value::attached},
    {'v', "as", Value::attached},
    {'x', "locks", Value::attached},
    {'y', "rttime", Value::attached},
    {0, "noheadings"},
    {0, "raw"},
    {0, "verbose"},
};

constexpr Option kSetprivOptions[] = {
    {'d', "dump"},
    {0, "reuid", true},
    {0, "regid", true},
    {0, "ruid", true},
    {0, "euid", true},
    {0, "rgid", true},
    {0, "egid", true},
    {0, "groups", true},
    {0, "inh-caps", true},
    {0, "ambient-caps", true},
    {0, "bounding-set", true},
    {0, "securebits", true},
    {0, "pdeathsig", true},
    {0, "selinux-label", true},
    {0, "apparmor-profile", true},
    {0, "landlock-access", true},
    {0, "landlock-rule", true},
    {0, "clear-groups"},
    {0, "init-groups"},
    {0, "keep-groups"},
    {0, "no-new-privs"},
    {0, "reset-env"},
};
constexpr Option kSetprivStops[] = {{'d', "dump"}};

constexpr Option kNumactlOptions[] = {
    {'N', "cpunodebind", true},
    {'m', "membind", true},
    {'C', "physcpubind", true},
    {'i', "interleave", true},
    {'p', "preferred", true},
    {'w', "weighted-interleave", true},
    {'l', "localalloc"},
    {'a', "all"},
    {'b', "balancing"},
    {'H', "hardware"},
    {'s', "show"},
};
constexpr Option kNumactlStops[] = {{'H', "hardware"}, {'s', "show"}};

// nsenter and unshare: a namespace option may name a file attached (--mount=FILE).
constexpr Option kNsenterOptions[] = {
    {'t', "target", true},
    {'m', "mount", Value::attached},
    {'u', "uts", Value::attached},
    {'i', "ipc", Value::attached},
    {'n', "net", Value::attached},
    {'p', "pid", Value::attached},
    {'U', "user", Value::attached},
    {'C', "cgroup", Value::attached},
    {'T', "time", Value::attached},
    {'S', "setuid", true},
    {'G', "setgid", true},
    {'r', "root", Value::attached},
    {'w', "wd", Value::attached},
    {'W', "wdns", true},
    {'a', "all"},
    {'F', "no-fork"},
    {'Z', "follow-context"},
    {0, "preserve-credentials"},
};

constexpr Option kUnshareOptions[] = {
    {'m', "mount", Value::attached},
    {'u', "uts", Value::attached},
    {'i', "ipc", Value::attached},
    {'n', "net", Value::attached},
    {'p', "pid", Value::attached},
    {'U', "user", Value::attached},
    {'C', "cgroup", Value::attached},
    {'T', "time", Value::attached},
    {'f', "fork"},
    {'r', "map-root-user"},
    {'c', "map-current-user"},
    {0, "mount-proc", Value::attached},
    {0, "map-user", true},
    {0, "map-group", true},
    {0, "map-users", true},
    {0, "map-groups", true},
    {0, "propagation", true},
    {0, "setgroups", true},
    {0, "kill-child", Value::attached},
    {'R', "root", true},
    {'w', "wd", true},
    {'S', "setuid", true},
    {'G', "setgid", true},
    {0, "keep-caps"},
};

// systemd-run starts its command as a unit, now or on a timer.
constexpr Option kSystemdRunOptions[] = {
    {'u', "unit", true},
    {'p', "property", true},
    {0, "description", true},
    {0, "slice", true},
    {'E', "setenv", true},
    {0, "on-active", true},
    {0, "on-boot", true},
    {0, "on-startup", true},
    {0, "on-unit-active", true},
    {0, "on-unit-inactive", true},
    {0, "on-calendar", true},
    {0, "on-clock-change"},
    {0, "on-timezone-change"},
    {0, "timer-property", true},
    {0, "path-property", true},
    {0, "socket-property", true},
    {'H', "host", true},
    {'M', "machine", true},
    {0, "uid", true},
    {0, "gid", true},
    {0, "nice", true},
    {0, "working-directory", true},
    {0, "service-type", true},
    {0, "user"},
    {0, "system"},
    {0, "scope"},
    {'t', "pty"},
    {'P', "pipe"},
    {'q', "quiet"},
    {'G', "collect"},
    {'r', "remain-after-exit"},
    {0, "wait"},
    {0, "no-block"},
    {0, "send-sighup"},
    {'d', "same-dir"},
};

// screen -dmS name cmd…: the command runs in a detached session; -r, -x, -X
// and -ls act on sessions and run nothing from the line.
constexpr Option kScreenOptions[] = {
    {'S', "", true}, {'c', "", true}, {'e', "", true}, {'h', "", true}, {'p', "", true},
    {'s', "", true}, {'t', "", true}, {'T', "", true}, {'d'},           {'m'},
    {'D'},           {'A'},           {'a'},           {'U'},           {'i'},
    {'q'},           {'O'},           {'L'},           {'l'},           {'r'},
    {'R'},           {'x'},           {'X'},           {'v'},
};
constexpr Option kScreenStops[] = {{'r'}, {'R'}, {'x'}, {'X'}, {'v'}};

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
    // A package runner that runs a program only after one of these words
    // (pnpm exec, bundle exec, poetry run, bun x); with any other word it is
    // the program itself (pnpm install).
    std::span<const std::string_view> runs_after = {};
};

// npx and its kin: the package's program is the first operand.
constexpr Option kNpxOptions[] = {
    {'p', "package", true}, {'y', "yes"}, {0, "no"}, {'q', "quiet"}, {'c', "call", true},
};
constexpr std::string_view kExecRunners[] = {"exec", "dlx"};
constexpr std::string_view kBundleRunners[] = {"exec"};
constexpr std::string_view kRunRunners[] = {"run"};
constexpr std::string_view kBunRunners[] = {"x"};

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
    {.name = "prlimit", .options = {kPrlimitOptions, true}, .stops = kPidStops},
    {.name = "setpriv", .options = {kSetprivOptions, true}, .stops = kSetprivStops},
    {.name = "numactl", .options = {kNumactlOptions, true}, .stops = kNumactlStops},
    {.name = "nsenter", .options = {kNsenterOptions, true}},
    {.name = "unshare", .options = {kUnshareOptions, true}},
    {.name = "systemd-run", .options = {kSystemdRunOptions, true}},
    {.name = "screen", .options = {kScreenOptions, true}, .stops = kScreenStops},
    {.name = "java",
     .options = {.list = kJavaOptions, .stop_at_operand = true, .unknown_tool = true},
     .stops = kJavaStops},
    {.name = "npx", .options = {kNpxOptions, true}, .line_option = "call"},
    {.name = "pnpx", .options = {kNpxOptions, true}, .line_option = "call"},
    {.name = "bunx", .options = {kNpxOptions, true}},
    {.name = "pnpm", .options = {{}, true}, .runs_after = kExecRunners},
    {.name = "yarn", .options = {{}, true}, .runs_after = kExecRunners},
    {.name = "bundle", .options = {{}, true}, .runs_after = kBundleRunners},
    {.name = "poetry", .options = {{}, true}, .runs_after = kRunRunners},
    {.name = "uv", .options = {{}, true}, .runs_after = kRunRunners},
    {.name = "pipenv", .options = {{}, true}, .runs_after = kRunRunners},
    {.name = "bun", .options = {{}, true}, .runs_after = kBunRunners},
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

constexpr Option kROptions[] = {{'e', "", true}, {'f', "file", true}};
constexpr Option kRCode[] = {{'e'}};
constexpr Option kRFile[] = {{'f', "file"}};
constexpr InterpreterSpec kR{kROptions, kRCode, kRFile, {}};

// tclsh reads a script file or standard input; its exec runs a program.
constexpr Option kTclOptions[] = {{0, "encoding", true}};
constexpr InterpreterSpec kTcl{kTclOptions, {}, {}, {}};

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
    if (name == "Rscript" || name == "R") {
        return &kR;
    }
    if (name == "tclsh" || name.starts_with("tclsh8") || name == "wish") {
        return &kTcl;
    }
    return nullptr;
}

ScriptOf interpreter_script(const InterpreterSpec& spec, std::span<const Word> words,
                            std::size_t first) {
    const Args args(words.subspan(first),
                    {.list = spec.options, .stop_at_operand = true, .expanded_options = true});
    // The first option that says where the program comes from decides.
    for (const auto& given : args.given()) {
        const std::size_t at = first + given.word;
        if (args.given_in(given, spec.code)) {
            return given.value ? ScriptOf{ScriptSource::argument, at}
                               : ScriptOf{ScriptSource::none, at};
        }
        if (args.given_in(given, spec.file)) {
            return given.value ? ScriptOf{ScriptSource::file, at}
                               : ScriptOf{ScriptSource::none, at};
        }
        if (args.given_in(given, spec.none)) {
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
        if (!spec->runs_after.empty()) {
            const std::size_t sub = skip_wrapper_options(*spec, words, i + 1);
            if (sub >= words.size() || std::find(spec->runs_after.begin(), spec->runs_after.end(),
                                                 words[sub].text) == spec->runs_after.end()) {
                return i;  // pnpm install: the runner is the program
            }
            wrappers.push_back(i);
            i = sub + 1;
            continue;
        }
        wrappers.push_back(i);
        i = skip_wrapper_options(*spec, words, i + 1);
    }
}

bool is_shell(std::string_view program_name) {
    return std::find(kShells.begin(), kShells.end(), program_name) != kShells.end();
}

bool is_interpreter(std::string_view program_name) {
    return is_shell(program_name) || find_interpreter(program_name) != nullptr ||
           program_name == "deno";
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
    // deno eval [options] CODE
    const auto& words = command.words;
    if (name == "deno" && command.program + 1 < words.size() &&
        words[command.program + 1].text == "eval") {
        for (std::size_t i = command.program + 2; i < words.size(); ++i) {
            if (!words[i].text.starts_with("-")) {
                return {ScriptSource::argument, i};
            }
        }
        return {ScriptSource::none, words.size()};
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

// A remote command line that is itself a shell reading its script from
// standard input (ssh host 'bash -s' <<< '…'): the text fed to the local
// command is that script.
bool remote_shell_reads_input(std::string_view line) {
    const auto first = line.substr(0, line.find(' '));
    const auto name = base_name(first);
    return is_shell(name) || name == "sudo";
}

void read_fed_text(const Command& c, Carried& out) {
    for (const auto& r : c.redirects) {
        if (r.feeds_input_text()) {
            out.text(r.here_document, Origin::remote);
        }
    }
}

// ssh [options] host command…; the words after the host are joined with
// spaces and read again by the remote shell, as here.
void read_ssh(const Command& c, const std::optional<std::string>& /*piped*/, Carried& out) {
    const auto args = c.arguments();
    std::size_t i = Args(args, {kSshOptions, true}).first_operand_index();
    if (i >= args.size()) {
        return;
    }
    ++i;  // the host
    if (i < args.size() && args[i].text == "--") {
        ++i;
    }
    if (i < args.size()) {
        const auto line = join_texts(args.subspan(i));
        out.text(line, Origin::remote);
        if (remote_shell_reads_input(line)) {
            read_fed_text(c, out);
        }
        return;
    }
    read_fed_text(c, out);
}

// The words from `from` on, as a command of their own run elsewhere: the
// program gets them as they are, not re-read by a shell (docker exec, kubectl
// exec, machinectl shell).
void command_from(std::span<const Word> words, std::size_t from, Carried& out) {
    if (from < words.size()) {
        out.command({words.begin() + static_cast<std::ptrdiff_t>(from), words.end()},
                    Origin::remote);
    }
}

constexpr Option kContainerExecOptions[] = {
    {'u', "user", true},   {'e', "env", true},       {'w', "workdir", true},
    {0, "env-file", true}, {0, "detach-keys", true}, {'i', "interactive"},
    {'t', "tty"},          {'d', "detach"},          {0, "privileged"},
};

constexpr Option kComposeExecOptions[] = {
    {'u', "user", true}, {'e', "env", true}, {'w', "workdir", true}, {0, "index", true},
    {'d', "detach"},     {'T', "no-TTY"},    {0, "privileged"},
};

// docker exec [options] container cmd…, docker compose exec [options] service cmd…
void read_container_exec(const Command& c, const std::optional<std::string>& /*piped*/,
                         Carried& out) {
    auto args = c.arguments();
    const bool compose = c.program_name() == "docker-compose" ||
                         c.program_name() == "podman-compose" ||
                         (!args.empty() && args.front().text == "compose");
    if (compose && !args.empty() && args.front().text == "compose") {
        args = args.subspan(1);
    }
    if (args.empty() || args.front().text != "exec") {
        return;
    }
    const auto rest = args.subspan(1);
    const Options options{compose ? std::span<const Option>(kComposeExecOptions)
                                  : std::span<const Option>(kContainerExecOptions),
                          true};
    command_from(rest, Args(rest, options).first_operand_index() + 1, out);
}

// kubectl exec pod -- cmd…, lxc exec c1 -- cmd…; minikube ssh -- cmd…,
// multipass exec vm -- cmd…: the command after -- runs inside.
void read_pod_exec(const Command& c, const std::optional<std::string>& /*piped*/, Carried& out) {
    auto args = c.arguments();
    // kubectl -n kube-system exec …: the namespace or context before exec
    while (args.size() >= 2 && args.front().text.starts_with("-") && args.front().text != "--") {
        const bool joined = args.front().text.find('=') != std::string::npos;
        args = args.subspan(joined ? 1 : 2);
    }
    const auto sub = args.empty() ? std::string_view() : std::string_view(args.front().text);
    if (sub != "exec" && sub != "ssh" && sub != "shell") {
        return;
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i].text == "--") {
            command_from(args, i + 1, out);
            return;
        }
    }
}

// bazel run //tools:kubectl -- delete ns x: the target is a program, run
// with the words after --, as the program it is named for.
void read_build_target_run(const Command& c, const std::optional<std::string>& /*piped*/,
                           Carried& out) {
    const auto args = c.arguments();
    std::size_t i = 0;
    while (i < args.size() && args[i].text != "run") {
        ++i;
    }
    std::size_t target = args.size();
    for (++i; i < args.size() && args[i].text != "--"; ++i) {
        if (args[i].text.starts_with("//") || args[i].text.starts_with("@")) {
            target = i;
        }
    }
    if (target == args.size() || i >= args.size()) {
        return;
    }
    const std::string& label = args[target].text;
    const auto name = label.substr(label.find_last_of(":/") + 1);
    if (name.empty()) {
        return;
    }
    std::vector<Word> words{Word{name, std::string(name.size(), 'l')}};
    words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    out.command(std::move(words), Origin::remote);
}

constexpr Option kMachinectlOptions[] = {
    {0, "uid", true},    {'E', "setenv", true}, {'M', "machine", true},
    {'H', "host", true}, {'q', "quiet"},
};

// machinectl shell [user@]machine [program args…]: the program runs inside,
// as the host itself for `.host`.
void read_machine_shell(const Command& c, const std::optional<std::string>& /*piped*/,
                        Carried& out) {
    const auto args = c.arguments();
    if (args.empty() || args.front().text != "shell") {
        return;
    }
    const auto rest = args.subspan(1);
    command_from(rest, Args(rest, {kMachinectlOptions, true}).first_operand_index() + 1, out);
}

// capsh … -- ARGS: ARGS go to a shell, so `capsh -- -c 'line'` runs the line.
void read_capsh(const Command& c, const std::optional<std::string>& /*piped*/, Carried& out) {
    const auto args = c.arguments();
    for (std::size_t i = 0; i + 2 < args.size(); ++i) {
        if (args[i].text == "--" && args[i + 1].text == "-c") {
            out.text(args[i + 2].text, Origin::shell_string);
            return;
        }
    }
}

constexpr Option kScriptOptions[] = {
    {'c', "command", true},
    {'E', "echo", true},
    {'I', "log-in", true},
    {'O', "log-out", true},
    {'B', "log-io", true},
    {'T', "log-timing", true},
    {'m', "logging-format", true},
    {'o', "output-limit", true},
    {'t', "timing", Value::attached},
    {'a', "append"},
    {'e', "return"},
    {'f', "flush"},
    {'q', "quiet"},
    {0, "force"},
};

// script -c 'line' [file]: the line runs in a shell, its output logged.
void read_script(const Command& c, const std::optional<std::string>& /*piped*/, Carried& out) {
    if (const auto text = line_of(Args(c.arguments(), {kScriptOptions}), "command")) {
        out.text(*text, Origin::shell_string);
    }
}

// tmux new-session/new-window/split-window/respawn-pane [options] [command…]
// and run-shell 'command': the command runs in a shell in the new pane.
constexpr Option kTmuxOptions[] = {
    {'c', "", true}, {'e', "", true}, {'f', "", true}, {'F', "", true}, {'n', "", true},
    {'s', "", true}, {'t', "", true}, {'x', "", true}, {'y', "", true}, {'l', "", true},
    {'L', "", true}, {'S', "", true}, {'A'},           {'d'},           {'D'},
    {'E'},           {'P'},           {'X'},           {'h'},           {'v'},
    {'b'},           {'I'},           {'Z'},           {'k'},           {'a'},
    {'C'},
};

void read_tmux(const Command& c, const std::optional<std::string>& /*piped*/, Carried& out) {
    auto args = c.arguments();
    // Options of tmux itself come before the subcommand.
    args =
        args.subspan(std::min(Args(args, {kTmuxOptions, true}).first_operand_index(), args.size()));
    if (args.empty()) {
        return;
    }
    static constexpr auto kRuns = std::to_array<std::string_view>(
        {"new", "new-session", "new-window", "neww", "split-window", "splitw", "respawn-pane",
         "respawnp", "respawn-window", "respawnw", "run-shell", "run"});
    if (std::find(kRuns.begin(), kRuns.end(), args.front().text) == kRuns.end()) {
        return;
    }
    const auto rest = args.subspan(1);
    const auto i = Args(rest, {kTmuxOptions, true}).first_operand_index();
    if (i < rest.size()) {
        out.text(join_texts(rest.subspan(i)), Origin::shell_string);
    }
}

// vagrant ssh -c 'line', gcloud compute ssh vm --command 'line'.
constexpr Option kRemoteCommandOptions[] = {{'c', "command", true}};

void read_remote_command_option(const Command& c, const std::optional<std::string>& /*piped*/,
                                Carried& out) {
    const auto args = c.arguments();
    if (std::none_of(args.begin(), args.end(), [](const Word& w) { return w.text == "ssh"; })) {
        return;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view t = args[i].text;
        const bool attached = t.starts_with("--command=");
        if (attached) {
            out.text(std::string(t.substr(10)), Origin::remote);
        } else if (i + 1 < args.size() &&
                   std::any_of(std::begin(kRemoteCommandOptions), std::end(kRemoteCommandOptions),
                               [&](const Option& o) { return o.spelled(t); })) {
            out.text(args[i + 1].text, Origin::remote);
        }
    }
}

// ansible HOSTS -m shell -a 'line': the command, shell and raw modules run
// their argument as a command line on every host (command is the default).
constexpr Option kAnsibleOptions[] = {
    {'m', "module-name", true}, {'a', "args", true},       {'i', "inventory", true},
    {'u', "user", true},        {'f', "forks", true},      {'e', "extra-vars", true},
    {'l', "limit", true},       {'B', "background", true}, {'P', "poll", true},
    {'T', "timeout", true},     {0, "become-user", true},  {'b', "become"},
};

void read_ansible(const Command& c, const std::optional<std::string>& /*piped*/, Carried& out) {
    const Args args(c.arguments(), {kAnsibleOptions});
    const auto module = args.value("module-name").value_or("command");
    const auto line = args.value("args");
    if (line && (module == "command" || module == "shell" || module == "raw" ||
                 module == "ansible.builtin.shell" || module == "ansible.builtin.command")) {
        out.text(*line, Origin::remote);
    }
}

// pdsh -w hosts cmd…, clush -w hosts cmd…, pssh -h file cmd…: one command
// line run on many hosts.
constexpr Option kParallelShellOptions[] = {
    {'w', "", true},
    {'x', "", true},
    {'l', "", true},
    {'R', "", true},
    {'f', "", true},
    {'t', "", true},
    {'u', "", true},
    {'g', "", true},
    {'X', "", true},
    {'h', "hosts", true},
    {'H', "host", true},
    {'p', "par", true},
    {'O', "option", true},
    {'o', "outdir", true},
    {'e', "errdir", true},
    {'b'},
    {'S'},
    {'N'},
    {'i', "inline"},
    {'a'},
    {'A'},
};

void read_parallel_shell(const Command& c, const std::optional<std::string>& /*piped*/,
                         Carried& out) {
    const auto args = c.arguments();
    const auto i = Args(args, {kParallelShellOptions, true}).first_operand_index();
    if (i < args.size()) {
        out.text(join_texts(args.subspan(i)), Origin::remote);
    }
}

// alias name='line': the line runs wherever the name is used later.
void read_alias(const Command& c, const std::optional<std::string>& /*piped*/, Carried& out) {
    for (const auto& w : c.arguments()) {
        const auto eq = w.text.find('=');
        if (eq != std::string::npos && eq > 0 && eq + 1 < w.text.size()) {
            out.text(w.text.substr(eq + 1), Origin::shell_string);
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
    {"docker-compose", read_container_exec},
    {"podman-compose", read_container_exec},
    {"kubectl", read_pod_exec},
    {"cephadm", read_pod_exec},
    {"oc", read_pod_exec},
    {"lxc", read_pod_exec},
    {"incus", read_pod_exec},
    {"minikube", read_pod_exec},
    {"multipass", read_pod_exec},
    {"colima", read_pod_exec},
    {"limactl", read_pod_exec},
    {"find", read_find_actions},
    {"machinectl", read_machine_shell},
    {"bazel", read_build_target_run},
    {"bazelisk", read_build_target_run},
    {"capsh", read_capsh},
    {"script", read_script},
    {"tmux", read_tmux},
    {"vagrant", read_remote_command_option},
    {"gcloud", read_remote_command_option},
    {"ansible", read_ansible},
    {"pdsh", read_parallel_shell},
    {"clush", read_parallel_shell},
    {"pssh", read_parallel_shell},
    {"parallel-ssh", read_parallel_shell},
    {"alias", read_alias},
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
