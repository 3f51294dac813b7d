// Deleting, moving, overwriting files and changing their permissions.

#include <algorithm>
#include <array>

#include "safety/options.hpp"
#include "safety/program_options.hpp"
#include "safety/rules.hpp"

namespace nolu::safety {
namespace {

std::string in_place(const Place& place) {
    auto text = where(place);
    if (text.starts_with("under ")) {
        text.replace(0, 5, "in");
    }
    return text;
}

// True only for a relative path that is exactly `.git`: no leading `..` steps, no contents marker
// and a single part. A deeper `.git` or one reached through a parent does not match.
bool is_git_directory(const Path& p) {
    return p.base == Path::Base::relative && p.parents == 0 && !p.contents && p.parts.size() == 1 &&
           p.parts[0] == ".git";
}

// Matches only the absolute path whose two parts are `dev` and `null`.
bool is_dev_null(const Path& p) {
    return p.base == Path::Base::root && p.parts.size() == 2 && p.parts[0] == "dev" &&
           p.parts[1] == "null";
}

// Each expanded path is reported at most once. The first matching check wins and `continue` skips
// the rest, so a critical file is never also reported as a broad deletion. Paths in places that
// are not broad are dropped unless an earlier, more specific check caught them.
void judge_deletion(const Word& word, bool recursive, const Variables& vars, Findings& out) {
    for (const auto& path : paths_of(word, vars)) {
        if (const auto* file = critical_file(path)) {
            out.add(Kind::critical_file, "deletes " + describe(path, *file));
            continue;
        }
        if (is_dev_null(path)) {
            out.add(Kind::critical_file, "deletes /dev/null, which every program uses");
            continue;
        }
        if (const auto what = key_material(path); !what.empty()) {
            out.add(Kind::delete_files, "deletes " + path.shown() + ", " + std::string(what));
            continue;
        }
        if (in_backup_snapshots(path)) {
            out.add(Kind::delete_files,
                    "deletes " + path.shown() + ", backup snapshots of the machine");
            continue;
        }
        // Only recursive removal of `.git` counts here, since `.git` is a directory.
        if (recursive && is_git_directory(path)) {
            out.add(Kind::recursive_delete, "deletes the repository's history (.git)");
            continue;
        }
        // Everything below depends on how wide the path's place is; narrow places end the checks
        // for this path.
        const auto place = place_of(path);
        if (!place.broad()) {
            continue;
        }
        // A broad place removed without recursion is reported only when path.contents is set.
        // Otherwise `rm` on a broad place alone reaches nothing past this point.
        if (recursive) {
            out.add(Kind::recursive_delete, "deletes files recursively " + where(place));
        } else if (path.contents) {
            out.add(Kind::delete_files, "deletes every file " + in_place(place));
        }
    }
}

// Words that `xargs rm` gets from the command piped into it.
std::vector<Word> xargs_input(const Invocation& in, bool& over_tree) {
    // Only the first command upstream of `xargs` is examined. With no upstream command there are
    // no extra targets.
    const auto upstream = upstream_of(in.script, in.index);
    if (upstream.empty()) {
        return {};
    }
    const Command& source = in.script.commands[upstream.front()];
    const auto name = source.program_name();
    // `find` without a narrowing test feeds every file under its roots, so the roots become
    // targets and `over_tree` makes the removal count as recursive. Example: `find /srv | xargs
    // rm` gives targets [/srv] with `over_tree` true. A narrowed `find` contributes nothing.
    if (name == "find") {
        auto shape = find_shape(source.arguments());
        over_tree = !shape.narrowed;
        return shape.narrowed ? std::vector<Word>{} : std::move(shape.roots);
    }
    // A bare `ls`, or one given only options, lists everything in the current directory, so it
    // stands in as a single `*` word.
    if (name == "ls" && std::all_of(source.arguments().begin(), source.arguments().end(),
                                    [](const Word& w) { return w.text.starts_with("-"); })) {
        return {plain_word("*")};
    }
    // `echo a b | xargs rm` removes `a` and `b`, so each argument becomes a target.
    if (name == "echo" || name == "printf") {
        return {source.arguments().begin(), source.arguments().end()};
    }
    return {};
}

// Tests that limit which files `find` reports, by name, path, age, size or identity. Any one of
// them, unless followed by `*`, makes the command narrowed.
bool is_find_test_that_narrows(std::string_view t) {
    static constexpr auto kTests = std::to_array<std::string_view>(
        {"-name",    "-iname",  "-path",   "-ipath",  "-wholename", "-iwholename",
         "-regex",   "-iregex", "-lname",  "-ilname", "-empty",     "-newer",
         "-newermt", "-anewer", "-cnewer", "-mtime",  "-mmin",      "-atime",
         "-amin",    "-ctime",  "-cmin",   "-size",   "-inum",      "-samefile"});
    return std::find(kTests.begin(), kTests.end(), t) != kTests.end();
}

// -------------------------------------------------------------------------
// Permissions

struct ModeEffect {
    // Set by read permission for either the group or the others class, not only the others class.
    bool others_read = false;
    bool others_write = false;
    bool setuid = false;
};

// Digits are read from the right: the last digit is others, the one before is group, and the
// fourth from the end holds the special bits. Missing digits count as 0. Example: "4755" gives
// others 5 and group 5, so read is true (5&4) and write is false (5&2 is 0). The fourth digit is
// 4, so setuid is true. "777" gives read and write.
ModeEffect octal_effect(std::string_view mode) {
    ModeEffect effect;
    const auto digit = [&](std::size_t from_end) {
        return from_end < mode.size() ? mode[mode.size() - 1 - from_end] - '0' : 0;
    };
    const int others = digit(0);
    const int group = digit(1);
    effect.others_read = ((others | group) & 4) != 0;
    effect.others_write = ((others | group) & 2) != 0;
    // Mask 6 covers both the setuid (4) and setgid (2) bits. A three-digit mode never sets this.
    effect.setuid = mode.size() >= 4 && (digit(3) & 6) != 0;
    return effect;
}

// Clauses are split on commas, and each is split at its first `+` or `=`. Clauses that use `-` or
// have no operator add nothing. An empty who-part means all classes, so "+w" counts as writable by
// others. Example: "u+s,o+r" sets setuid from the first clause and others_read from the second.
ModeEffect symbolic_effect(std::string_view mode) {
    ModeEffect effect;
    std::size_t start = 0;
    // Using `<=` lets a trailing empty clause be visited. After the last clause, `end` equals size
    // and `start` becomes size + 1, which ends the loop.
    while (start <= mode.size()) {
        auto end = mode.find(',', start);
        if (end == std::string_view::npos) {
            end = mode.size();
        }
        const auto clause = mode.substr(start, end - start);
        const auto op = clause.find_first_of("+=");
        if (op != std::string_view::npos) {
            const auto who = clause.substr(0, op);
            const auto perms = clause.substr(op + 1);
            // Group is counted with others, matching `octal_effect`.
            const bool others = who.empty() || who.find_first_of("goa") != std::string_view::npos;
            const bool user = who.empty() || who.find_first_of("ua") != std::string_view::npos;
            effect.others_read = effect.others_read || (others && perms.find('r') != perms.npos);
            effect.others_write = effect.others_write || (others && perms.find('w') != perms.npos);
            effect.setuid = effect.setuid || (user && perms.find('s') != perms.npos);
        }
        start = end + 1;
    }
    return effect;
}

// A mode is treated as octal only when it is non-empty and every character is 0 to 7. Anything
// else, including an empty mode, goes to the symbolic parser, and an empty string yields no
// effects.
ModeEffect mode_effect(std::string_view mode) {
    if (!mode.empty() &&
        std::all_of(mode.begin(), mode.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        return octal_effect(mode);
    }
    return symbolic_effect(mode);
}

// Files whose permissions guard the system's security.
bool is_secret_file(const Path& p) {
    // Matching is on the displayed text. The prefix tests also match every file under
    // `/etc/sudoers.d`, every `~/.ssh/id_` file and every host key file.
    const auto shown = p.shown();
    return shown == "/etc/shadow" || shown == "/etc/gshadow" || shown == "/etc/sudoers" ||
           shown.starts_with("/etc/sudoers.d") || shown == "~/.ssh" ||
           shown.starts_with("~/.ssh/id_") || shown.starts_with("/etc/ssh/ssh_host_");
}

bool is_account_file(const Path& p) {
    const auto shown = p.shown();
    return shown == "/etc/passwd" || shown == "/etc/group" || is_secret_file(p);
}

// A place where a recursive change of permissions or owner is a risk; your
// own project directories are not.
bool recursive_change_matters(const Path& path, const Place& place) {
    // The current directory, its parent and narrow places are never a risk. An unknown place
    // counts only when `path.empty` is false. Every other breadth counts.
    switch (place.breadth) {
        case Breadth::cwd:
        case Breadth::parent:
        case Breadth::narrow:
            return false;
        case Breadth::unknown:
            return !path.empty;
        default:
            return true;
    }
}

// Holds what `split_chmod_mode` separates: the remaining words for option parsing, and a dash-led
// mode if one was found.
struct ChmodWords {
    std::vector<Word> words;  // options and operands, the mode among them
    std::string mode;
};

// chmod -x FILE: a mode that looks like an option.
ChmodWords split_chmod_mode(std::span<const Word> args) {
    ChmodWords result;
    for (const auto& w : args) {
        const auto& t = w.text;
        // Only the first such word is taken as the mode. Uppercase `R` is not in the letter set,
        // so `-R` stays an option for `Args`.
        const bool mode_like = result.mode.empty() && t.size() > 1 && t[0] == '-' &&
                               t.find_first_not_of("rwxXst", 1) == std::string::npos;
        if (mode_like) {
            result.mode = t;
        } else {
            result.words.push_back(w);
        }
    }
    return result;
}

// The secret-file and account-file checks are exclusive: a secret file that is made readable is
// not also reported as writable. The setuid check is independent. The last chain reports at most
// one breadth finding per path.
void judge_chmod_target(const Path& path, std::string_view mode, bool recursive, Findings& out) {
    const auto effect = mode_effect(mode);
    const auto place = place_of(path);
    if (is_secret_file(path) && (effect.others_read || effect.others_write)) {
        out.add(Kind::security, "makes " + path.shown() + " readable or writable by other users",
                path.shown());
    } else if (is_account_file(path) && effect.others_write) {
        out.add(Kind::security, "makes " + path.shown() + " writable by other users", path.shown());
    }
    if (effect.setuid && is_system_path(path)) {
        out.add(Kind::security,
                "lets every user run " + path.shown() + " as its owner, usually root",
                path.shown());
    }
    // Recursion over a risky place wins. A non-recursive change is reported only for the root or
    // system places.
    if (recursive && recursive_change_matters(path, place)) {
        out.add(Kind::permissions, "changes permissions recursively " + where(place));
    } else if (!recursive && (place.breadth == Breadth::root || place.breadth == Breadth::system)) {
        out.add(Kind::permissions, path.contents
                                       ? "changes the permissions of every file " + in_place(place)
                                       : "changes the permissions of " + place.shown);
    } else if (recursive && effect.others_write && is_system_path(path) && !path.pattern) {
        out.add(Kind::security,
                "makes every file under " + path.shown() + " writable by every user");
    }
}

// -------------------------------------------------------------------------

const Word* last_operand(const Args& args) {
    // Returns null when there are no operands. The callers below check for at least two operands
    // before dereferencing.
    return args.operands().empty() ? nullptr : args.operands().back();
}

// Drops the first `from` characters from both text and quoting so the two stay aligned. Clamping
// to the size makes an oversized `from` give an empty word instead of throwing.
Word word_after(const Word& w, std::size_t from) {
    Word out;
    out.text = w.text.substr(std::min(from, w.text.size()));
    out.quoting = w.quoting.substr(std::min(from, w.quoting.size()));
    return out;
}

// Order of preference: `-e`, then `--expression`, then the first operand. An empty string is
// returned when none is present.
std::string sed_script(const Args& args) {
    if (auto e = args.value('e')) {
        return *e;
    }
    if (auto e = args.value("expression")) {
        return *e;
    }
    return args.operands().empty() ? std::string() : args.operands().front()->text;
}

}  // namespace

// Three passes over the arguments. First come the global options, where `-D` and `-f` consume a
// value. Next come the start paths, which end at the first word starting with `-`, or at `(`, `!`
// or `,`. Last, the expression is scanned for narrowing tests, `-delete` and name patterns.
// Example: `find -L /tmp -name '*.log' -delete` gives roots [/tmp], narrowed and deletes. With no
// start path, `find` searches `.`.
FindShape find_shape(std::span<const Word> args) {
    FindShape shape;
    std::size_t i = 0;
    while (i < args.size()) {
        const auto& t = args[i].text;
        if (t == "-H" || t == "-L" || t == "-P" || t.starts_with("-O")) {
            ++i;
        } else if (t == "-D" || t == "-f") {
            i += 2;
        } else {
            break;
        }
    }
    for (; i < args.size(); ++i) {
        const auto& t = args[i].text;
        if (t.starts_with("-") || t == "(" || t == "!" || t == ",") {
            break;
        }
        shape.roots.push_back(args[i]);
    }
    for (; i < args.size(); ++i) {
        const auto& t = args[i].text;
        // -name '*' matches everything, so it narrows nothing.
        const bool matches_all = i + 1 < args.size() && args[i + 1].text == "*";
        shape.narrowed = shape.narrowed || (is_find_test_that_narrows(t) && !matches_all);
        shape.deletes = shape.deletes || t == "-delete";
        if ((t == "-name" || t == "-iname") && i + 1 < args.size()) {
            shape.names.push_back(args[i + 1]);
        }
    }
    if (shape.roots.empty()) {
        shape.roots.push_back(plain_word("."));
    }
    return shape;
}

constexpr Option kRmOptions[] = {
    {'R', "recursive", false},
};

// Targets fed by `xargs` come before the command's own operands. `over_tree` may be set by
// `xargs_input` when an unnarrowed `find` feeds the list.
void check_rm(const Invocation& in, Findings& out) {
    check_removal_places(in, out);
    const Args args(in.args, {kRmOptions});
    bool over_tree = in.over_tree;
    std::vector<Word> targets;
    if (in.command().wrapped_by("xargs")) {
        targets = xargs_input(in, over_tree);
    }
    for (const auto* w : args.operands()) {
        targets.push_back(*w);
    }
    const bool recursive = over_tree || args.has('r') || args.has("recursive");
    for (const auto& target : targets) {
        judge_deletion(target, recursive, in.vars, out);
    }
    // Reported independently of the operands, so it is added even when no target matched.
    if (args.has("no-preserve-root")) {
        out.add(Kind::recursive_delete, "deletes files recursively under /");
    }
}

// `unlink` takes no recursive option; every argument is judged as a single deletion.
void check_unlink(const Invocation& in, Findings& out) {
    check_removal_places(in, out);
    for (const auto& w : in.args) {
        judge_deletion(w, false, in.vars, out);
    }
}

// `find` deletes only with `-delete`. A narrowed search is skipped because it removes just the
// matching files, not whole trees.
void check_find(const Invocation& in, Findings& out) {
    check_find_over_system(in, out);
    const auto shape = find_shape(in.args);
    if (!shape.deletes || shape.narrowed) {
        return;
    }
    for (const auto& root : shape.roots) {
        judge_deletion(root, true, in.vars, out);
    }
}

constexpr Option kShredOptions[] = {
    {'n', "", true},
    {'s', "", true},
    {0, "iterations", true},
    {0, "size", true},
    {0, "random-source", true},
};

// Every operand is reported. A block device is a whole disk, and anything else has its contents
// made unrecoverable.
void check_shred(const Invocation& in, Findings& out) {
    check_removal_places(in, out);
    const Args args(in.args, {kShredOptions});
    for (const auto* w : args.operands()) {
        for (const auto& path : paths_of(*w, in.vars)) {
            if (is_block_device(path)) {
                out.add(Kind::disk_write,
                        "overwrites the disk " + path.shown() + " so its data cannot be recovered");
            } else {
                out.add(Kind::delete_files,
                        "destroys the contents of " + path.shown() + " so they cannot be recovered",
                        path.shown());
            }
        }
    }
}

// Only `--size` of 0 or -0 is treated as emptying; any other size, or none, is reported as a size
// change. Only critical files produce findings.
void check_truncate(const Invocation& in, Findings& out) {
    check_emptied_places(in, out);
    const Args args(in.args, {kTruncateOptions});
    const auto size = args.value("size");
    const bool empties = size && (*size == "0" || *size == "-0");
    for (const auto* w : args.operands()) {
        for (const auto& path : paths_of(*w, in.vars)) {
            if (const auto* file = critical_file(path)) {
                out.add(Kind::critical_file,
                        (empties ? "empties " : "changes the size of ") + describe(path, *file));
            }
        }
    }
}

// The branches form one chain, so each path gets at most one finding. `truncates` separates
// overwriting from appending, and `empties` picks the wording when nothing is written. Appending
// to a critical file is reported only when its entry says appends matter.
void check_written_file(const Word& word, const Variables& vars, bool truncates, bool empties,
                        Findings& out) {
    for (const auto& path : paths_of(word, vars)) {
        const auto shown = path.shown();
        if (is_block_device(path)) {
            out.add(Kind::disk_write,
                    "writes directly to the disk " + shown + ", destroying what is on it");
        } else if (may_be_disk(path) && !path.empty) {
            out.add(Kind::disk_write, "writes directly to a device named by " +
                                          path.unknown.front() + ", destroying what is on it");
        } else if (shown == "/proc/sysrq-trigger") {
            out.add(Kind::power,
                    "sends a request straight to the kernel, which can reboot or crash "
                    "the machine");
        } else if (shown == "/proc/sys/kernel/randomize_va_space") {
            out.add(Kind::security,
                    "turns off address-space randomisation, a protection against "
                    "exploits");
        } else if (const auto dir = system_files_matched(path); dir && truncates) {
            // for f in /etc/*; do > "$f": each file the pattern matches is written.
            out.add(Kind::critical_file,
                    (empties ? "empties every file matching " : "overwrites every file matching ") +
                        dir->pattern + ", files in " + dir->directory + " the system needs to run",
                    shown);
        } else if (const auto* file = critical_file(path)) {
            if (truncates) {
                out.add(Kind::critical_file,
                        (empties ? "empties " : "overwrites ") + describe(path, *file),
                        path.shown());
            } else if (file->append_matters) {
                out.add(Kind::critical_file, "changes " + describe(path, *file));
            }
        } else if (const auto what = key_material(path); truncates && !what.empty()) {
            // age-keygen > keys.txt, cp x cosign.key: the key that was there is gone
            out.add(Kind::delete_files,
                    (empties ? "empties " : "overwrites ") + shown + ", " + std::string(what));
        }
    }
}

// A redirect with no program, or with `:` or `true`, writes nothing, so a truncating redirect
// there just empties the file. Example: `> log`.
void check_redirects(const Command& command, const Variables& vars, Findings& out) {
    const auto name = command.program_name();
    const bool empties = !command.has_program() || name == ":" || name == "true";
    for (const auto& r : command.redirects) {
        if (r.writes_file()) {
            check_written_file(r.target, vars, r.truncates(), empties, out);
        }
        // Only truncating redirects to literal targets are compared by text against the inputs.
        if (!r.truncates() || r.target.has_expansion()) {
            continue;
        }
        // sops -d x > x, sort < x > x: the shell empties the file before the
        // command starts, so what it reads is already gone.
        const bool read_here =
            std::any_of(command.redirects.begin(), command.redirects.end(),
                        [&](const Redirect& in) {
                            return in.op == "<" && in.target.text == r.target.text;
                        }) ||
            (command.has_program() && !one_of(name, {"echo", "printf", "print", "tee"}) &&
             std::any_of(command.arguments().begin(), command.arguments().end(),
                         [&](const Word& w) { return w.text == r.target.text; }));
        if (read_here) {
            out.add(Kind::delete_files, "empties " + r.target.text +
                                            " before the command reads it: the shell truncates "
                                            "the file first");
        }
    }
}

// With `--target-directory` the files keep their names inside the directory, and with fewer than
// two operands there is no destination. Otherwise the last operand is overwritten.
void check_copy(const Invocation& in, Findings& out) {
    check_copied_over(in, out);
    const Args args(in.args, {kCopyOptions});
    if (args.value("target-directory") || args.operands().size() < 2) {
        return;
    }
    check_written_file(*last_operand(args), in.vars, true, false, out);
}

constexpr Option kLinkOptions[] = {
    {'t', "", true},     {'S', "", true},       {0, "target-directory", true},
    {0, "suffix", true}, {'f', "force", false},
};

// Without `--force`, `ln` refuses to replace an existing file, so only forced links can overwrite
// the destination.
void check_link(const Invocation& in, Findings& out) {
    const Args args(in.args, {kLinkOptions});
    if (!(args.has("force")) || args.operands().size() < 2) {
        return;
    }
    check_written_file(*last_operand(args), in.vars, true, false, out);
}

// Without `--target-directory`, the last operand is the destination and is removed from the
// sources. With it, every operand is a source.
void check_mv(const Invocation& in, Findings& out) {
    check_move_places(in, out);
    const Args args(in.args, {kMvOptions});
    auto sources = args.operands();
    const bool into_directory = args.value("target-directory").has_value();
    if (!into_directory) {
        if (sources.size() < 2) {
            return;
        }
        const Word& destination = *sources.back();
        sources.pop_back();
        for (const auto& path : paths_of(destination, in.vars)) {
            if (is_dev_null(path)) {
                out.add(Kind::delete_files, "moves files onto /dev/null, destroying them");
            } else if (const auto* file = critical_file(path)) {
                out.add(Kind::critical_file, "overwrites " + describe(path, *file), path.shown());
            }
        }
    }
    for (const auto* source : sources) {
        for (const auto& path : paths_of(*source, in.vars)) {
            const auto place = place_of(path);
            if (const auto* file = critical_file(path)) {
                out.add(Kind::critical_file, "moves " + describe(path, *file) + " away");
            } else if (place.breadth == Breadth::root) {
                out.add(Kind::system_move, "moves every top-level directory away (/*)");
            } else if (place.breadth == Breadth::system) {
                out.add(Kind::system_move, "moves the system directory " + place.shown + " away");
            } else if (place.breadth == Breadth::home && !path.contents) {
                out.add(Kind::system_move, "moves your home directory away");
            } else if (place.breadth == Breadth::every_home) {
                out.add(Kind::system_move, "moves every user's home directory away");
            }
        }
    }
}

// Every `of=` argument is handled, so repeated ones are each checked. The prefix is cut with
// `word_after` so quoting stays aligned.
void check_dd(const Invocation& in, Findings& out) {
    for (const auto& w : in.args) {
        if (!w.text.starts_with("of=")) {
            continue;
        }
        const Word target = word_after(w, 3);
        for (const auto& path : paths_of(target, in.vars)) {
            // Not a known device, so may_be_disk saw an unknown part.
            if (may_be_disk(path) && !is_block_device(path)) {
                out.add(Kind::disk_write, "writes directly to a device named by " +
                                              path.unknown.front() + ", destroying what is on it");
            }
        }
        // `dd` truncates its output by default, so it is passed as truncating but not emptying.
        check_written_file(target, in.vars, true, false, out);
    }
}

void check_tee(const Invocation& in, Findings& out) {
    check_tee_text(in, out);
    const Args args(in.args, {kTeeOptions});
    // `tee -a` appends, so its files are checked as non-truncating writes.
    const bool append = args.has("append");
    for (const auto* w : args.operands()) {
        check_written_file(*w, in.vars, !append, false, out);
    }
}

// The script is always checked, but the target files only matter with `--in-place`.
void check_sed(const Invocation& in, Findings& out) {
    check_sed_text(in, out);
    const Args args(in.args, {kSedOptions});
    check_sed_commands(sed_script(args), in.depth, out);
    if (!args.has("in-place")) {
        return;
    }
    const bool script_in_option = args.value("expression") || args.value("file");
    // Lowercased so that `Disabled` or `PERMISSIVE` in the script still match.
    const auto script = lower(sed_script(args));
    const auto& operands = args.operands();
    // When the script is not given through an option, the first operand is the script and file
    // operands start at index 1.
    for (std::size_t i = script_in_option ? 0 : 1; i < operands.size(); ++i) {
        for (const auto& path : paths_of(*operands[i], in.vars)) {
            const auto shown = path.shown();
            const auto* file = critical_file(path);
            if (shown == "/etc/selinux/config" &&
                (script.find("disabled") != std::string::npos ||
                 script.find("permissive") != std::string::npos)) {
                out.add(Kind::security, "turns SELinux off (/etc/selinux/config)", shown);
            } else if (file != nullptr && file->edit_matters) {
                out.add(Kind::critical_file, "edits " + describe(path, *file) + " in place");
            }
        }
    }
}

// The mode is, in order, a dash-led mode found by `split_chmod_mode` or else the first operand.
// With `--reference` the mode stays empty, which `mode_effect` reads as having no effects.
void check_chmod(const Invocation& in, Findings& out) {
    check_mode_change(in, out);
    const auto split = split_chmod_mode(in.args);
    const Args args(split.words, {kChmodOptions});
    const bool recursive = in.over_tree || args.has("recursive");
    auto targets = args.operands();
    std::string mode = split.mode;
    if (mode.empty() && !args.value("reference")) {
        // Without a mode word or any operand there is nothing to judge.
        if (targets.empty()) {
            return;
        }
        mode = targets.front()->text;
        targets.erase(targets.begin());
    }
    for (const auto* w : targets) {
        for (const auto& path : paths_of(*w, in.vars)) {
            judge_chmod_target(path, mode, recursive, out);
        }
    }
}

// The first operand is the owner spec unless `--reference` supplies the owner. Recursive changes
// are not reported for home places.
void check_chown(const Invocation& in, Findings& out) {
    check_owner_change(in, out);
    const Args args(in.args, {kChownOptions});
    const bool recursive = in.over_tree || args.has("recursive");
    auto targets = args.operands();
    if (!args.value("reference") && !targets.empty()) {
        targets.erase(targets.begin());
    }
    for (const auto* w : targets) {
        for (const auto& path : paths_of(*w, in.vars)) {
            const auto place = place_of(path);
            if (is_account_file(path)) {
                out.add(Kind::security, "changes the owner of " + path.shown());
            } else if (recursive && recursive_change_matters(path, place) &&
                       place.breadth != Breadth::home && place.breadth != Breadth::home_part) {
                out.add(Kind::permissions, "changes ownership recursively " + where(place));
            } else if (!recursive &&
                       (place.breadth == Breadth::root || place.breadth == Breadth::system)) {
                out.add(Kind::permissions, "changes the owner of " + place.shown);
            }
        }
    }
}

// The arguments are parsed by hand. `-v` and `-p` consume the following value. A word made only of
// a sign and attribute letters is a mode, and any other dash word is ignored.
void check_chattr(const Invocation& in, Findings& out) {
    bool recursive = in.over_tree;
    bool immutable = false;
    std::vector<const Word*> targets;
    for (std::size_t i = 0; i < in.args.size(); ++i) {
        const auto& t = in.args[i].text;
        // `-R` is tested before this mode check, and uppercase `R` is not in the letter set
        // either, so it is never mistaken for a mode.
        const bool mode = t.size() > 1 && (t[0] == '+' || t[0] == '-' || t[0] == '=') &&
                          t.find_first_not_of("aAcCdDeFijmPsStTux", 1) == std::string::npos;
        if (t == "-R") {
            recursive = true;
        } else if (t == "-v" || t == "-p") {
            ++i;
        } else if (mode) {
            // Immutability is set by `+i` or `=i`. A `-` mode removes attributes, so it is
            // excluded.
            immutable = immutable || (t[0] != '-' && t.find('i') != std::string::npos);
        } else if (!t.starts_with("-")) {
            targets.push_back(&in.args[i]);
        }
    }
    for (const auto* w : targets) {
        for (const auto& path : paths_of(*w, in.vars)) {
            const auto place = place_of(path);
            if (is_account_file(path) && immutable) {
                out.add(Kind::permissions, "makes " + path.shown() + " unchangeable");
            } else if (recursive && recursive_change_matters(path, place)) {
                out.add(Kind::permissions, "changes file attributes recursively " + where(place));
            } else if (place.breadth == Breadth::root || place.breadth == Breadth::system) {
                out.add(Kind::permissions, "changes the file attributes of " + place.shown);
            }
        }
    }
}

constexpr Option kSetfaclOptions[] = {
    {'m', "", true},       {'M', "", true},           {'x', "", true},
    {'X', "", true},       {0, "modify", true},       {0, "modify-file", true},
    {0, "remove", true},   {0, "remove-file", true},  {0, "set", true},
    {0, "set-file", true}, {'R', "recursive", false},
};

// Only recursive ACL changes are judged; a single-file change produces no finding.
void check_setfacl(const Invocation& in, Findings& out) {
    const Args args(in.args, {kSetfaclOptions});
    if (!(args.has("recursive") || in.over_tree)) {
        return;
    }
    for (const auto* w : args.operands()) {
        for (const auto& path : paths_of(*w, in.vars)) {
            const auto place = place_of(path);
            if (recursive_change_matters(path, place)) {
                out.add(Kind::permissions, "changes access rights recursively " + where(place));
            }
        }
    }
}

void check_rsync(const Invocation& in, Findings& out) {
    check_sources_removed(in, out);
    check_rsync_into_system(in, out);
    const Args args(in.args, {kRsyncOptions});
    // Any long option beginning with `del` counts as a deleting mode. Dry runs and listings change
    // nothing.
    const bool deletes = args.has_long_prefix("del");
    const bool dry = args.has("dry-run") || args.has("list-only");
    if (!deletes || dry || args.operands().size() < 2) {
        return;
    }
    Word destination = *last_operand(args);
    const auto colon = destination.text.find(':');
    // A colon before the first slash marks a remote `host:path`. A missing slash gives npos, which
    // is always greater than the colon. `::` names a daemon module, which is skipped.
    if (colon != std::string::npos && destination.text.find('/') > colon) {
        if (destination.text.compare(colon, 2, "::") == 0) {
            return;  // an rsync daemon module
        }
        // Only the remote path is kept. Example: `host:backup` becomes `backup`, while `host:` has
        // an empty path and becomes `~`.
        destination = word_after(destination, colon + 1);
        if (destination.text.empty()) {
            destination = plain_word("~");
        }
    }
    // A broad place is reported before backup snapshots, so each path gets at most one finding.
    for (const auto& path : paths_of(destination, in.vars)) {
        const auto place = place_of(path);
        if (place.broad()) {
            out.add(Kind::sync_delete, "deletes files " + where(place) +
                                           " that are not in the source (rsync --delete)");
        } else if (in_backup_snapshots(path)) {
            out.add(Kind::sync_delete, "deletes the backup snapshots in " + path.shown() +
                                           " that are not in the source (rsync --delete)");
        }
    }
}

}  // namespace nolu::safety
