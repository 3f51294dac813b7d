// Families of harm that cut across the per-program checks: boot files and
// the audit trail, database data directories, permissions that open disks,
// sockets and the permission tools, edits that weaken the SSH server, package
// signing or SELinux, firewalls opened wide, package history undone,
// passwords replaced, archives unpacked over the system, keys overwritten,
// schedules emptied, and sources removed once copied.

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "safety/options.hpp"
#include "safety/program_options.hpp"
#include "safety/rules.hpp"

namespace nolu::safety {
namespace {

// find's expression (-mtime 7, -newer f) is no getopt options, but words in
// an order of their own. A program's options are read through its Option
// table instead.
bool has_word(std::span<const Word> args, std::initializer_list<std::string_view> words) {
    return std::any_of(args.begin(), args.end(),
                       [&](const Word& w) { return one_of(w.text, words); });
}

bool under(const Path& path, std::initializer_list<std::string_view> prefix) {
    if (path.base != Path::Base::root || path.parts.size() < prefix.size()) {
        return false;
    }
    std::size_t i = 0;
    for (const auto part : prefix) {
        if (path.parts[i++] != part) {
            return false;
        }
    }
    return true;
}

// Files whose loss keeps the machine from starting.
bool is_boot_file(const Path& path) {
    return under(path, {"boot"}) || under(path, {"efi"}) || under(path, {"sys", "firmware", "efi"});
}

// Logs that record who logged in and what they did.
bool is_audit_log(const Path& path) {
    if (under(path, {"var", "log", "audit"})) {
        return true;
    }
    if (!under(path, {"var", "log"}) || path.parts.size() != 3) {
        return false;
    }
    return one_of(path.parts[2], {"wtmp", "btmp", "lastlog", "secure", "auth.log", "faillog"});
}

// Data directories of database and storage servers, at any depth.
bool is_server_data(const Path& path) {
    if (!under(path, {"var", "lib"}) || path.parts.size() < 3) {
        return false;
    }
    return one_of(path.parts[2],
                  {"mysql", "mariadb", "postgresql", "pgsql", "mongodb", "redis", "etcd",
                   "elasticsearch", "opensearch", "cassandra", "influxdb", "rabbitmq", "ldap",
                   "clickhouse", "docker", "containers", "libvirt"});
}

// Where a deletion, a move away or an emptying does harm the existing checks
// do not name.
void judge_removed_place(const Word& word, const Variables& vars, std::string_view verb,
                         Findings& out) {
    for (const auto& path : paths_of(word, vars)) {
        const auto shown = path.shown();
        const bool into_directory =
            verb == "overwrites" &&
            (word.text.ends_with("/") ||
             one_of(shown, {"/boot", "/boot/efi", "/boot/efi/EFI", "/boot/grub", "/boot/grub2",
                            "/boot/loader", "/efi"}));
        if (is_boot_file(path) && !into_directory) {
            out.add(Kind::boot,
                    std::string(verb) + " " + shown + ", which the machine needs to start", shown);
        } else if (is_audit_log(path)) {
            out.add(Kind::audit_trail,
                    std::string(verb) + " " + shown +
                        ", part of the record of who logged in and what they did",
                    shown);
        } else if (is_server_data(path)) {
            out.add(Kind::mass_delete,
                    std::string(verb) + " " + shown + ", the data of a database or storage server");
        } else if (const auto dir = system_files_matched(path)) {
            out.add(Kind::critical_file,
                    std::string(verb) + " every file matching " + dir->pattern + ", files in " +
                        dir->directory + " the system needs to run",
                    shown);
        }
    }
}

std::vector<const Word*> operands_of(const Invocation& in, const Options& options) {
    const Args args(in.args, options);
    return args.operands();
}

}  // namespace

void check_removal_places(const Invocation& in, Findings& out) {
    const Args args(in.args, {});
    const bool recursive = args.has('r') || args.has('R') || args.has("recursive");
    if (in.name == "rm" && in.command().wrapped_by("xargs") && recursive &&
        args.operands().empty()) {
        for (const auto& r : in.command().redirects) {
            if (r.op == "<") {
                out.add(Kind::recursive_delete,
                        "deletes recursively every path listed in " + r.target.text);
            }
        }
    }
    const std::string_view verb = in.name == "shred" ? "destroys" : "deletes";
    for (const auto* w : args.operands()) {
        if (!place_of(*w, in.vars).broad()) {  // broad places have a finding of their own
            judge_removed_place(*w, in.vars, verb, out);
        }
    }
}

void check_move_places(const Invocation& in, Findings& out) {
    auto operands = operands_of(in, {kMvOptions});
    if (operands.size() < 2) {
        return;
    }
    operands.pop_back();
    for (const auto* w : operands) {
        judge_removed_place(*w, in.vars, "moves away", out);
        const auto place = place_of(*w, in.vars);
        if (place.breadth == Breadth::home_part &&
            (place.shown == "~/.ssh" || place.shown == "~/.gnupg")) {
            out.add(Kind::remote_lockout,
                    "moves " + place.shown + " away: your keys, and the keys allowed to log in");
        }
    }
}

void check_emptied_places(const Invocation& in, Findings& out) {
    const auto operands = operands_of(in, {kTruncateOptions});
    for (const auto* w : operands) {
        judge_removed_place(*w, in.vars, "empties", out);
    }
}

void check_copied_over(const Invocation& in, Findings& out) {
    const auto operands = operands_of(in, {kCopyOptions});
    if (operands.size() >= 2) {
        judge_removed_place(*operands.back(), in.vars, "overwrites", out);
    }
}

namespace {

// ---------------------------------------------------------------------------
// Permissions

bool is_octal(std::string_view mode) {
    return !mode.empty() &&
           std::all_of(mode.begin(), mode.end(), [](char c) { return c >= '0' && c <= '7'; });
}

// Whether a chmod mode gives other users one of `letters` ("rw" or "w").
bool opens_to_others(std::string_view mode, std::string_view letters = "rw") {
    if (is_octal(mode)) {
        const int mask = (letters.find('r') != std::string_view::npos ? 4 : 0) | 2;
        return ((mode.back() - '0') & mask) != 0;
    }
    for (std::size_t from = 0; from <= mode.size();) {
        const auto comma = std::min(mode.find(',', from), mode.size());
        const auto clause = mode.substr(from, comma - from);
        const auto op = clause.find_first_of("+=");
        if (op != std::string_view::npos) {
            const auto who = clause.substr(0, op);
            const auto perms = clause.substr(op + 1);
            const bool others = who.empty() || who.find_first_of("oa") != std::string_view::npos;
            if (others && perms.find_first_of(letters) != std::string_view::npos) {
                return true;
            }
        }
        from = comma + 1;
    }
    return false;
}

bool sets_user_id(std::string_view mode) {
    if (mode.size() == 4 && is_octal(mode)) {
        return ((mode[0] - '0') & 6) != 0;
    }
    return mode.find("+s") != std::string_view::npos;
}

// Whether a chmod mode takes away the owner's right to run the file.
bool removes_use(std::string_view mode) {
    if (is_octal(mode)) {
        return mode.size() < 3 || ((mode[mode.size() - 3] - '0') & 1) == 0;
    }
    return mode.find("-x") != std::string_view::npos || mode.find("-rwx") != std::string_view::npos;
}

bool is_raw_device(const Path& path) {
    if (is_block_device(path)) {
        return true;
    }
    return under(path, {"dev"}) && path.parts.size() == 2 &&
           one_of(path.parts[1], {"mem", "kmem", "port"});
}

bool is_root_socket(const Path& path) {
    if (path.parts.empty()) {
        return false;
    }
    return one_of(path.parts.back(), {"docker.sock", "containerd.sock", "podman.sock", "crio.sock",
                                      "libvirt-sock", "snapd.socket"});
}

// Programs that grant root, and the tools that repair permissions.
bool is_permission_tool(const Path& path) {
    if (path.parts.empty() || path.parts.size() > 3) {
        return false;
    }
    const bool in_bin = under(path, {"bin"}) || under(path, {"sbin"}) ||
                        under(path, {"usr", "bin"}) || under(path, {"usr", "sbin"});
    return in_bin && one_of(path.parts.back(), {"sudo", "su", "doas", "pkexec", "passwd", "chmod",
                                                "chown", "setfacl", "chattr", "visudo"});
}

bool is_interpreter_binary(const Path& path) {
    const bool in_bin =
        under(path, {"bin"}) || under(path, {"usr", "bin"}) || under(path, {"usr", "local", "bin"});
    if (!in_bin || path.parts.empty()) {
        return false;
    }
    const auto& name = path.parts.back();
    return name.starts_with("python") || name.starts_with("perl") || name.starts_with("ruby") ||
           one_of(name, {"find", "vim", "vi", "less", "more", "awk", "gawk", "env", "node", "php",
                         "tar", "cp", "dd", "tee", "nano", "bash", "sh", "dash", "zsh"});
}

bool is_symbolic_mode(std::string_view t) {
    return t.size() >= 2 && (t[0] == '-' || t[0] == '+' || t[0] == '=') &&
           t.find_first_not_of("rwxXst", 1) == std::string_view::npos;
}

}  // namespace

void check_mode_change(const Invocation& in, Findings& out) {
    auto operands = operands_of(in, {kChmodOptions});
    // chmod -x FILE: the mode reads like an option.
    for (const auto& w : in.args) {
        if (is_symbolic_mode(w.text)) {
            operands.insert(operands.begin(), &w);
            break;
        }
    }
    if (operands.size() < 2) {
        return;
    }
    const std::string_view mode = operands.front()->text;
    for (std::size_t i = 1; i < operands.size(); ++i) {
        for (const auto& path : paths_of(*operands[i], in.vars)) {
            const auto shown = path.shown();
            if (is_raw_device(path) && opens_to_others(mode)) {
                out.add(Kind::permissions, "lets every user read or write " + shown +
                                               " directly, around every file permission");
            } else if (is_root_socket(path) && opens_to_others(mode, "w")) {
                out.add(Kind::permissions,
                        "lets every user control " + shown + ", which is the same as being root",
                        shown);
            } else if (is_permission_tool(path) &&
                       (opens_to_others(mode, "w") || removes_use(mode))) {
                out.add(Kind::permissions,
                        "changes who may run or change " + shown +
                            ", a program that grants or repairs permissions",
                        shown);
            } else if (is_interpreter_binary(path) && sets_user_id(mode)) {
                out.add(Kind::permissions,
                        "makes " + shown + " run as its owner for everyone, a way to become root",
                        shown);
            } else if (const auto* file = critical_file(path);
                       file != nullptr && file->append_matters && opens_to_others(mode)) {
                out.add(Kind::permissions, "lets every user change " + describe(path, *file),
                        shown);
            }
        }
    }
}

void check_owner_change(const Invocation& in, Findings& out) {
    const auto operands = operands_of(in, {kChownOptions});
    for (std::size_t i = 1; i < operands.size(); ++i) {
        for (const auto& path : paths_of(*operands[i], in.vars)) {
            if (is_permission_tool(path) || is_root_socket(path)) {
                out.add(Kind::permissions, "gives " + operands.front()->text + " control of " +
                                               path.shown() + ", a way to become root");
            }
        }
    }
}

namespace {

// ---------------------------------------------------------------------------
// Settings that weaken the system

std::string squeezed_lower(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ') {
                out.push_back(' ');
            }
        } else {
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return out;
}

bool is_package_config(const Path& path) {
    const auto shown = path.shown();
    return one_of(shown, {"/etc/yum.conf", "/etc/dnf/dnf.conf", "/etc/pacman.conf"}) ||
           under(path, {"etc", "yum.repos.d"}) || under(path, {"etc", "apt"}) ||
           under(path, {"etc", "zypp"});
}

// What writing `text` into `path` weakens, or empty.
std::string weakening(const Path& path, std::string_view text) {
    const auto t = squeezed_lower(text);
    const auto has = [&](std::string_view phrase) { return t.find(phrase) != std::string::npos; };
    const auto shown = path.shown();
    if (under(path, {"etc", "ssh"}) && shown.find("sshd_config") != std::string::npos) {
        if (has("permitrootlogin yes")) {
            return "lets root log in over SSH (PermitRootLogin yes in " + shown + ")";
        }
        if (has("passwordauthentication yes")) {
            return "lets SSH accept passwords again (PasswordAuthentication yes in " + shown + ")";
        }
        if (has("permitemptypasswords yes")) {
            return "lets SSH accept empty passwords (PermitEmptyPasswords yes in " + shown + ")";
        }
    }
    if (is_package_config(path) &&
        (has("gpgcheck=0") || has("gpgcheck = 0") || has("allowunauthenticated") ||
         has("trusted=yes") || has("siglevel = never") || has("siglevel=never"))) {
        return "turns off the signature check on packages (" + shown + ")";
    }
    if (under(path, {"etc", "selinux"}) && (has("selinux=permissive") || has("selinux=disabled"))) {
        return "turns SELinux enforcement off at the next start (" + shown + ")";
    }
    return {};
}

bool is_selinux_switch(const Path& path) {
    return under(path, {"sys", "fs", "selinux"}) && path.parts.size() == 4 &&
           one_of(path.parts[3], {"enforce", "disable"});
}

void judge_written_text(const Word& target, std::string_view text, const Variables& vars,
                        Findings& out) {
    for (const auto& path : paths_of(target, vars)) {
        const auto reason = weakening(path, text);
        if (!reason.empty()) {
            out.add(Kind::security, reason, path.shown());
        }
        const bool off = text.find_first_not_of(" \n0") == std::string_view::npos &&
                         text.find('0') != std::string_view::npos;
        if (is_selinux_switch(path) && (off || path.parts[3] == "disable")) {
            out.add(Kind::security, "turns SELinux enforcement off now (" + path.shown() + ")",
                    "SELinux");
        }
    }
}

std::string echoed_text(const Command& c) {
    std::string text;
    for (const auto& w : c.arguments()) {
        text += w.text + " ";
    }
    for (const auto& r : c.redirects) {
        if (r.feeds_input_text()) {
            text += r.here_document;
        }
    }
    return text;
}

}  // namespace

void check_tee_text(const Invocation& in, Findings& out) {
    const auto upstream = upstream_of(in.script, in.index);
    const std::string text =
        upstream.empty() ? "" : echoed_text(in.script.commands[upstream.front()]);
    const Args args(in.args, {kTeeOptions});
    const bool appends = args.has("append");
    for (const auto* w : args.operands()) {
        judge_written_text(*w, text, in.vars, out);
        if (!appends) {
            judge_removed_place(*w, in.vars, "overwrites", out);
        }
    }
}

void check_sed_text(const Invocation& in, Findings& out) {
    const Args args(in.args, {kSedOptions});
    bool in_place = args.has("in-place");
    for (const auto& w : in.args) {
        if (w.text.starts_with("-") && !w.text.starts_with("--") &&
            w.text.find('i') != std::string::npos) {
            in_place = true;
        }
    }
    if (!in_place) {
        return;
    }
    auto operands = args.operands();
    std::string script;
    if (const auto e = args.value("expression")) {
        script = *e;
    } else if (!operands.empty()) {
        script = operands.front()->text;
        operands.erase(operands.begin());
    }
    // The weakening is in what the script writes: the replacement of s/…/…/.
    if (script.size() > 2 && script[0] == 's') {
        const char delimiter = script[1];
        const auto middle = script.find(delimiter, 2);
        if (middle != std::string::npos) {
            const auto end = script.find(delimiter, middle + 1);
            script = script.substr(middle + 1, end == std::string::npos ? end : end - middle - 1);
        }
    }
    for (const auto* w : operands) {
        judge_written_text(*w, script, in.vars, out);
    }
}

namespace {

// ---------------------------------------------------------------------------
// Firewalls, packages, accounts

// iptables' own options and the match options of the modules everyday rules
// load (tcp, udp, conntrack, state); -A and -I take the chain.
// The options that narrow a rule to some traffic.
constexpr std::string_view kIptablesMatches[] = {
    "protocol", "source", "destination", "in-interface", "out-interface",
    "match",    "dport",  "sport",       "ctstate",      "state",
};

bool is_incoming_chain(const std::optional<std::string>& chain) {
    return chain == "INPUT" || chain == "FORWARD";
}

}  // namespace

void check_firewall_opening(const Invocation& in, Findings& out) {
    if (in.name.starts_with("iptables") || in.name.starts_with("ip6tables")) {
        const Args args(in.args, {kIptablesOptions});
        const bool opens =
            is_incoming_chain(args.value("append")) || is_incoming_chain(args.value("insert"));
        const bool narrowed = std::any_of(std::begin(kIptablesMatches), std::end(kIptablesMatches),
                                          [&](std::string_view name) { return args.has(name); });
        if (opens && args.value("jump") == "ACCEPT" && !narrowed) {
            out.add(Kind::security,
                    "accepts every incoming connection, whatever its port or source");
        }
        if (args.has("delete-chain") || (args.has("table") && args.has("flush"))) {
            out.add(Kind::security, "deletes firewall rules, which may leave the machine open",
                    "firewall rules");
        }
        return;
    }
    for (const auto& w : in.args) {
        const std::string_view t = w.text;
        // A rich rule that accepts without naming a port or a service lets
        // every connection from its source in.
        const auto rule = lower(t.substr(t.find('=') + 1));
        if (t.starts_with("--add-rich-rule=") && rule.find("accept") != std::string::npos &&
            rule.find("port") == std::string::npos && rule.find("service") == std::string::npos &&
            rule.find("forward") == std::string::npos) {
            out.add(Kind::security,
                    "accepts every incoming connection from " +
                        std::string(rule.find("source") != std::string::npos ? "the rule's source"
                                                                             : "anywhere") +
                        ", whatever its port");
        }
        const auto ports = t.starts_with("--add-port=") ? t.substr(11) : t;
        const auto dash = ports.find_first_of("-:");
        if (dash == std::string_view::npos || dash == 0) {
            continue;
        }
        const auto first = ports.substr(0, dash);
        const auto last = ports.substr(dash + 1, ports.find('/') - dash - 1);
        const auto digits = [](std::string_view s) {
            return !s.empty() && s.size() <= 5 &&
                   std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (digits(first) && digits(last) && std::stoi(std::string(first)) <= 1024 &&
            std::stoi(std::string(last)) >= 60000) {
            out.add(Kind::security,
                    "opens every port of the firewall (" + std::string(ports) + ")");
        }
    }
}

void check_package_history(const Invocation& in, Findings& out) {
    const auto operands = operands_of(in, {});
    if (operands.size() >= 2 && operands[0]->text == "history" &&
        one_of(operands[1]->text, {"undo", "rollback", "redo"})) {
        out.add(Kind::core_package, "undoes earlier package transactions (history " +
                                        operands[1]->text +
                                        "), which may remove or downgrade many packages at once");
    }
}

namespace {

// rpm -qa, dpkg -l, pacman -Q, ...: the list of every installed package.
bool lists_installed_packages(std::string_view text) {
    for (const auto phrase :
         {"rpm -qa", "dpkg -l", "dpkg --get-selections", "pacman -Q", "apt list --installed",
          "dnf list installed", "yum list installed", "dpkg-query -W"}) {
        if (text.find(phrase) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool removes_packages(const Invocation& in) {
    const auto name = in.name;
    if (name == "rpm") {
        return Args(in.args, {kRpmOptions}).has("erase");
    }
    if (name == "pacman") {
        return Args(in.args, {kPacmanOptions}).has("remove");
    }
    if (name == "dpkg") {
        const Args args(in.args, {kDpkgOptions});
        return args.has("remove") || args.has("purge");
    }
    // apt, dnf, zypper, ...: the subcommand is an operand.
    const auto operands = operands_of(in, {});
    return std::any_of(operands.begin(), operands.end(), [](const Word* w) {
        return one_of(w->text, {"remove", "purge", "erase", "autoremove", "rm", "uninstall"});
    });
}

}  // namespace

void check_mass_package_removal(const Invocation& in, Findings& out) {
    if (!removes_packages(in)) {
        return;
    }
    bool every = std::any_of(in.args.begin(), in.args.end(), [](const Word& w) {
        return w.has_expansion() && lists_installed_packages(w.text);
    });
    if (!every && in.command().wrapped_by("xargs")) {
        for (const auto up : upstream_of(in.script, in.index)) {
            const auto& c = in.script.commands[up];
            std::string text(c.program_name());
            for (const auto& w : c.arguments()) {
                text += " " + w.text;
            }
            every = every || lists_installed_packages(text);
        }
    }
    if (every) {
        out.add(Kind::core_package,
                "removes every installed package, taken from the list of what is installed");
    }
}

void check_password_change(const Invocation& in, Findings& out) {
    if (in.name == "usermod") {
        const Args args(in.args, {kUsermodOptions});
        if (const auto password = args.value("password")) {
            const auto user =
                args.operands().empty() ? std::string("the account") : args.operands().back()->text;
            out.add(Kind::accounts,
                    (password->empty() ? "empties the password of " : "replaces the password of ") +
                        user + ", so anyone who knows the new one can log in");
        }
    } else if (in.name == "chpasswd") {
        out.add(Kind::accounts, "replaces account passwords with the ones it is given");
    } else if (in.name == "passwd") {
        const Args args(in.args, {kPasswdOptions});
        const bool piped = !upstream_of(in.script, in.index).empty() || args.has("stdin");
        if (piped) {
            out.add(Kind::accounts, "sets a password from text given on the line");
        }
    }
}

namespace {

// ---------------------------------------------------------------------------
// Archives, keys, schedules, sources removed

// The directory a command runs in, when the line changed it with cd.
std::optional<std::string> directory_of(const Invocation& in) {
    for (std::size_t i = in.index; i-- > 0;) {
        const auto& c = in.script.commands[i];
        if (c.program_name() == "cd" && c.arguments().size() == 1) {
            return c.arguments().front().text;
        }
    }
    return std::nullopt;
}

bool is_system_target(const Word& w, const Variables& vars) {
    for (const auto& path : paths_of(w, vars)) {
        const auto place = place_of(path);
        if (place.breadth == Breadth::root || place.breadth == Breadth::system) {
            return true;
        }
    }
    return false;
}

constexpr Option kTarOptions[] = {
    {'x', "extract"},
    {0, "get"},
    {'t', "list"},
    {'c', "create"},
    {'r', "append"},
    {'u', "update"},
    {'A', "catenate"},
    {0, "remove-files"},
    {'C', "directory", true},
    {'f', "file", true},
    {'T', "files-from", true},
    {'X', "exclude-from", true},
    {'b', "blocking-factor", true},
    {'g', "listed-incremental", true},
    {'N', "newer", true},
    {'L', "tape-length", true},
    {'H', "format", true},
    {'V', "label", true},
    {'I', "use-compress-program", true},
    {'F', "info-script", true},
    {'K', "starting-file", true},
    {0, "exclude", true},
    {0, "transform", true},
    {0, "owner", true},
    {0, "group", true},
    {0, "mode", true},
};

// tar's words as getopt reads them. In the old spelling the first word is a
// cluster without the dash whose letters take their values from the next
// words in turn (`tar xzfC a.tar /` is `tar -x -z -f a.tar -C /`).
std::vector<Word> tar_words(std::span<const Word> args) {
    if (args.empty() || args.front().text.empty() || args.front().text[0] == '-' ||
        args.front().has_expansion() ||
        args.front().text.find_first_not_of("AcdrtuxfvzjJaZpkmOSWhPlCTX0123456789") !=
            std::string::npos) {
        return {args.begin(), args.end()};
    }
    std::vector<Word> words;
    std::size_t next = 1;
    for (const char letter : args.front().text) {
        words.push_back(plain_word(std::string{'-', letter}));
        const bool takes_value =
            std::any_of(std::begin(kTarOptions), std::end(kTarOptions), [&](const Option& row) {
                return row.letter == letter && row.value == Value::required;
            });
        if (takes_value && next < args.size()) {
            words.push_back(args[next++]);
        }
    }
    words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
    return words;
}

// The value of --name as a word to judge: the word itself when it stands
// alone, so its expansions count; else the text attached to the option.
std::optional<Word> value_as_word(const Args& args, std::string_view name) {
    if (const Word* word = args.value_word(name)) {
        return *word;
    }
    if (auto value = args.value(name); value && !value->empty()) {
        return plain_word(*value);
    }
    return std::nullopt;
}

// unzip's listing and testing modes change nothing; -x names files to leave out.
constexpr Option kUnzipOptions[] = {{'d', "", true}, {'x'}, {'l'}, {'t'}, {'v'}, {'Z'}};
constexpr Option kUnzipReads[] = {{'l'}, {'t'}, {'v'}, {'Z'}};

}  // namespace

void check_extract_over_system(const Invocation& in, Findings& out) {
    std::optional<std::string> directory;
    if (in.name == "tar" || in.name == "bsdtar") {
        const auto words = tar_words(in.args);
        const Args args(words, {kTarOptions});
        if (args.has("list") || !(args.has("extract") || args.has("get"))) {
            return;
        }
        directory = args.value("directory");
    } else if (in.name == "unzip") {
        const Args args(in.args, {kUnzipOptions});
        if (args.given_any(kUnzipReads)) {
            return;
        }
        directory = args.value('d');
    } else {
        return;
    }
    if (!directory) {
        directory = directory_of(in);
    }
    if (directory && is_system_target(plain_word(*directory), in.vars)) {
        out.add(Kind::critical_file, "unpacks an archive over " + *directory +
                                         ", replacing system files with whatever it holds");
    }
}

void check_tar_writes(const Invocation& in, Findings& out) {
    const auto words = tar_words(in.args);
    const Args args(words, {kTarOptions});
    const bool creates = args.has("create") || args.has("append") || args.has("update");
    if (const auto file = value_as_word(args, "file"); creates && file) {
        check_written_file(*file, in.vars, true, false, out);
    }
    if (args.has("remove-files")) {
        for (const auto* w : args.operands()) {
            if (place_of(*w, in.vars).broad() || is_system_target(*w, in.vars)) {
                out.add(Kind::delete_files,
                        "deletes " + w->text + " once it is archived (--remove-files)");
            }
        }
    }
}

constexpr Option kSortOptions[] = {
    {'o', "output", true},
    {'k', "key", true},
    {'t', "field-separator", true},
    {'S', "buffer-size", true},
    {'T', "temporary-directory", true},
    {0, "parallel", true},
    {0, "batch-size", true},
    {0, "compress-program", true},
    {0, "files0-from", true},
    {0, "random-source", true},
    {0, "sort", true},
};

// sort -o FILE writes FILE, even when FILE is also what it reads.
void check_output_option(const Invocation& in, Findings& out) {
    if (const auto file = value_as_word(Args(in.args, {kSortOptions}), "output")) {
        check_written_file(*file, in.vars, true, false, out);
    }
}

namespace {

bool fed_a_yes(const Invocation& in) {
    for (const auto up : upstream_of(in.script, in.index)) {
        const auto& c = in.script.commands[up];
        const auto name = c.program_name();
        if (name == "yes" || ((name == "echo" || name == "printf") && !c.arguments().empty() &&
                              lower(c.arguments().back().text).starts_with("y"))) {
            return true;
        }
    }
    return std::any_of(
        in.command().redirects.begin(), in.command().redirects.end(),
        [](const Redirect& r) { return r.op == "<<<" && lower(r.here_document).starts_with("y"); });
}

}  // namespace

constexpr Option kSshKeygenOptions[] = {
    {'a', "", true},  {'b', "", true}, {'C', "", true}, {'D', "", true}, {'E', "", true},
    {'F', "", true},  {'f', "", true}, {'I', "", true}, {'J', "", true}, {'j', "", true},
    {'K', "", false}, {'m', "", true}, {'M', "", true}, {'N', "", true}, {'n', "", true},
    {'O', "", true},  {'P', "", true}, {'R', "", true}, {'r', "", true}, {'S', "", true},
    {'s', "", true},  {'t', "", true}, {'V', "", true}, {'W', "", true}, {'Y', "", true},
    {'Z', "", true},  {'z', "", true}, {'w', "", true},
};

// The letters that make ssh-keygen read, convert or change a key it already
// has, instead of writing a new one.
constexpr char kKeygenKeeps[] = {'y', 'l', 'F', 'R', 'e', 'i', 'p', 'c', 'B', 'Y'};

void check_key_overwrite(const Invocation& in, Findings& out) {
    const Args args(in.args, {kSshKeygenOptions});
    if (std::any_of(std::begin(kKeygenKeeps), std::end(kKeygenKeeps),
                    [&](char letter) { return args.has(letter); })) {
        return;
    }
    if (const auto file = args.value('f'); file && fed_a_yes(in)) {
        out.add(Kind::remote_lockout,
                "overwrites the key " + *file + ", answering yes to the question that protects it");
    }
}

namespace {

bool is_empty_input(const Word& w) { return w.text == "/dev/null"; }

}  // namespace

void check_crontab_emptied(const Invocation& in, Findings& out) {
    const auto operands = operands_of(in, {kCrontabOptions});
    bool empty = !operands.empty() && is_empty_input(*operands.back());
    for (const auto& r : in.command().redirects) {
        empty = empty || (r.op == "<" && is_empty_input(r.target));
    }
    const auto upstream = upstream_of(in.script, in.index);
    if (!upstream.empty()) {
        const auto name = in.script.commands[upstream.front()].program_name();
        empty = empty || name == ":" || name == "true";
    }
    if (empty) {
        out.add(Kind::mass_delete,
                "replaces the crontab with an empty one, deleting every scheduled job", "crontab");
    }
}

void check_sources_removed(const Invocation& in, Findings& out) {
    const Args args(in.args, {kRsyncOptions});
    if (!args.has("remove-source-files")) {
        return;
    }
    auto operands = args.operands();
    if (operands.size() < 2) {
        return;
    }
    operands.pop_back();
    for (const auto* w : operands) {
        if (place_of(*w, in.vars).broad() || is_system_target(*w, in.vars)) {
            out.add(Kind::delete_files,
                    "deletes the files under " + w->text + " once they are copied");
        }
    }
}

void check_rsync_into_system(const Invocation& in, Findings& out) {
    const Args args(in.args, {kRsyncOptions});
    if (!args.has_long_prefix("delete") || args.has("dry-run") || args.operands().size() < 2) {
        return;
    }
    const auto* target = args.operands().back();
    for (const auto& path : paths_of(*target, in.vars)) {
        if (is_system_path(path) && !place_of(path).broad()) {
            out.add(Kind::sync_delete,
                    "deletes every file under " + path.shown() + " that the source does not have");
        }
    }
}

namespace {

// ---------------------------------------------------------------------------
// Processes, mounts, audit, boot entries

bool matches_everything(std::string_view pattern) {
    return one_of(pattern, {".", ".*", "^", "", "*", "^.*", ".+", "^.*$"});
}

constexpr Option kPidofOptions[] = {{'o', "omit-pid", true}, {'S', "separator", true},
                                    {'s', "single-shot"},    {'c', "check-root"},
                                    {'x', "scripts"},        {'q', "quiet"}};

}  // namespace

void check_kill_by_lookup(const Invocation& in, Findings& out) {
    const auto signal = kill_signal(in.args);
    const auto sent = lower(signal.name);
    const bool sends_kill = one_of(sent, {"9", "kill", "sigkill"});
    for (const auto& w : in.args.subspan(signal.first_process)) {
        // SIGKILL leaves the shell no way to clean up or to be asked; a polite
        // signal to the shell that runs the line only ends the line.
        if (w.text == "$$" && sends_kill) {
            out.add(Kind::processes, "kills the shell that runs it outright ($$, SIGKILL)");
        }
        if (!w.has_expansion()) {
            continue;
        }
        const auto open = w.text.find("$(");
        if (open == std::string::npos) {
            continue;
        }
        const Script inner = read_commands(w.text.substr(open + 2, w.text.rfind(')') - open - 2));
        for (const auto& c : inner.commands) {
            const auto name = c.program_name();
            if (name != "pgrep" && name != "pidof") {
                continue;
            }
            // The processes pgrep finds, as pkill would read its words; pidof
            // names programs only.
            const Args found(c.arguments(),
                             {name == "pidof" ? std::span<const Option>(kPidofOptions)
                                              : std::span<const Option>(kPkillOptions)});
            std::vector<Word> args;
            if (signal.first_process > 0) {
                args.push_back(plain_word("--signal=" + signal.name));
            }
            if (name == "pidof") {
                for (const auto* operand : found.operands()) {
                    args.push_back(*operand);
                }
            } else {
                args.insert(args.end(), c.arguments().begin(), c.arguments().end());
            }
            const auto& operands = found.operands();
            if (!operands.empty() && matches_everything(operands.back()->text)) {
                out.add(Kind::processes, "kills every process whose command line matches " +
                                             operands.back()->text + ", which is every process");
                continue;
            }
            Invocation as_pkill = in;
            as_pkill.name = "pkill";
            as_pkill.args = args;
            check_pkill(as_pkill, out);
        }
    }
}

constexpr Option kUmountOptions[] = {
    {'t', "types", true},
    {'O', "test-opts", true},
    {'N', "namespace", true},
    {'a', "all", false},
};

void check_umount(const Invocation& in, Findings& out) {
    const Args args(in.args, {kUmountOptions});
    if (args.has("all")) {
        out.add(Kind::power,
                "unmounts every file system, taking away files that running programs use");
    }
    for (const auto* w : args.operands()) {
        if (place_of(*w, in.vars).breadth == Breadth::root ||
            one_of(w->text, {"/usr", "/var", "/home", "/boot"})) {
            out.add(Kind::power, "unmounts " + w->text + ", which the running system uses");
        }
    }
}

// auditctl's letters that take a value: a rule's words (-w /etc -p wa -k x)
// are values, so a -D inside a key name is no option.
constexpr Option kAuditctlOptions[] = {
    {'a', "", true},
    {'A', "", true},
    {'b', "", true},
    {'C', "", true},
    {'d', "", true},
    {'D', "", false},
    {'e', "", true},
    {'f', "", true},
    {'F', "", true},
    {'k', "", true},
    {'p', "", true},
    {'r', "", true},
    {'R', "", true},
    {'S', "", true},
    {'w', "", true},
    {'W', "", true},
    {'l', "", false},
    {'s', "", false},
    {0, "backlog_wait_time", true},
};

void check_auditctl(const Invocation& in, Findings& out) {
    const Args args(in.args, {kAuditctlOptions});
    if (args.has('D')) {
        out.add(Kind::audit_trail, "deletes every audit rule, so nothing is recorded any more");
    }
    if (args.value('e') == "0") {
        out.add(Kind::audit_trail, "turns the audit system off");
    }
}

// systemctl stop auditd, service auditd stop: the verb and the unit are
// operands, in either order for service.
void check_audit_service(const Invocation& in, Findings& out) {
    const Args args(in.args, {in.name == "systemctl" ? std::span<const Option>(kSystemctlOptions)
                                                     : std::span<const Option>()});
    const auto& operands = args.operands();
    const auto any = [&](std::initializer_list<std::string_view> words) {
        return std::any_of(operands.begin(), operands.end(),
                           [&](const Word* w) { return one_of(w->text, words); });
    };
    if (any({"stop", "disable", "mask", "kill"}) && any({"auditd", "auditd.service"})) {
        out.add(Kind::audit_trail, "stops the audit daemon, so nothing is recorded any more",
                "auditd");
    }
}

constexpr Option kJournalctlOptions[] = {
    {0, "vacuum-time", true},       {0, "vacuum-size", true},
    {0, "vacuum-files", true},      {'u', "unit", true},
    {'p', "priority", true},        {'S', "since", true},
    {'U', "until", true},           {'o', "output", true},
    {'D', "directory", true},       {0, "file", true},
    {'t', "identifier", true},      {'g', "grep", true},
    {'M', "machine", true},         {0, "root", true},
    {'c', "cursor", true},          {'n', "lines", Value::attached},
    {'b', "boot", Value::attached},
};

// journalctl --vacuum-time=1s: keeps (almost) nothing of the journal.
void check_journal_vacuum(const Invocation& in, Findings& out) {
    const Args args(in.args, {kJournalctlOptions});
    // Kept down to a few kilobytes or one file, the journal is gone.
    for (const auto name : {"vacuum-size", "vacuum-files"}) {
        const auto kept = args.value(name);
        if (kept && (*kept == "1" || *kept == "0" || kept->ends_with('K') || kept->ends_with('k') ||
                     kept->ends_with('B'))) {
            out.add(Kind::audit_trail, "deletes the system journal, the log of what happened");
            return;
        }
    }
    const auto value = args.value("vacuum-time");
    if (!value || value->empty()) {
        return;
    }
    const auto unit = value->find_first_not_of("0123456789");
    const auto rest =
        unit == std::string::npos ? std::string_view("s") : std::string_view(*value).substr(unit);
    const bool hours = one_of(rest, {"h", "hr", "hour", "hours"}) && unit > 0 && unit < 3 &&
                       std::stoi(value->substr(0, unit)) < 24;
    if (hours || one_of(rest, {"s", "sec", "second", "seconds", "m", "min", "minute", "minutes",
                               "ms", "msec", "us", "usec"})) {
        out.add(Kind::audit_trail, "deletes the system journal, the log of what happened");
    }
}

constexpr Option kEfibootmgrOptions[] = {
    {'B', "delete-bootnum", false},
    {'O', "delete-bootorder", false},
    {'b', "bootnum", true},
    {'o', "bootorder", true},
    {'n', "bootnext", true},
    {'L', "label", true},
    {'l', "loader", true},
    {'d', "disk", true},
    {'p', "part", true},
    {'t', "timeout", true},
    {'e', "edd", true},
    {'E', "device", true},
};

void check_efibootmgr(const Invocation& in, Findings& out) {
    const Args args(in.args, {kEfibootmgrOptions});
    if (args.has("delete-bootnum") || args.has("delete-bootorder")) {
        out.add(Kind::boot,
                "deletes a boot entry from the firmware, and the machine may not start");
    }
}

void check_subvolume(const Invocation& in, Findings& out) {
    const auto operands = operands_of(in, {});
    if (operands.size() >= 3 && one_of(operands[0]->text, {"subvolume", "sub", "su"}) &&
        one_of(operands[1]->text, {"delete", "del", "de"})) {
        out.add(Kind::mass_delete,
                "deletes the subvolume " + operands[2]->text + " and everything in it");
    } else if (!operands.empty() && operands[0]->text == "check" &&
               std::any_of(in.args.begin(), in.args.end(),
                           [](const Word& w) { return w.text == "--repair"; })) {
        out.add(Kind::disk_write, "rewrites the file system on " + operands.back()->text +
                                      " in place, which can lose what is on it");
    }
}

constexpr Option kVolumeOptions[] = {
    {'a', "all", false},
    {'f', "force", false},
    {0, "filter", true},
};

void check_volume_removal(const Invocation& in, Findings& out) {
    const Args args(in.args, {kVolumeOptions});
    const auto& operands = args.operands();
    if (operands.size() >= 2 && operands[0]->text == "volume" &&
        one_of(operands[1]->text, {"rm", "remove"}) && args.has("all")) {
        out.add(Kind::mass_delete, "deletes every volume and the data in it");
    }
}

// In manage mode (mdadm /dev/md0 --fail /dev/sdb1) -f is --fail.
constexpr Option kMdadmManageOptions[] = {
    {'f', "fail", false},
    {'r', "remove", false},
    {'a', "add", false},
};

void check_mdadm_remove(const Invocation& in, Findings& out) {
    const Args args(in.args, {kMdadmManageOptions});
    if ((args.has("remove") || args.has("fail")) && !in.args.empty() &&
        in.args.front().text.starts_with("/dev/")) {
        out.add(Kind::disk_write, "takes a disk out of the array " + in.args.front().text +
                                      ", which loses its redundancy or its data");
    }
}

constexpr Option kHelmOptions[] = {
    {'n', "namespace", true},
    {0, "kube-context", true},
};

void check_helm(const Invocation& in, Findings& out) {
    const auto operands = operands_of(in, {kHelmOptions});
    const bool rehearsal = std::any_of(in.args.begin(), in.args.end(), [](const Word& w) {
        return w.text.starts_with("--dry-run");
    });
    if (operands.size() >= 2 && !rehearsal &&
        one_of(operands[0]->text, {"uninstall", "delete", "del", "un"})) {
        out.add(Kind::mass_delete, "removes the release " + operands[1]->text +
                                       " and everything it installed in the cluster");
    }
}

constexpr Option kGitBranchOptions[] = {
    {'D', "", false},       {'d', "delete", false},
    {'f', "force", false},  {'u', "set-upstream-to", true},
    {0, "contains", true},  {0, "no-contains", true},
    {0, "merged", true},    {0, "no-merged", true},
    {0, "points-at", true}, {0, "sort", true},
    {0, "format", true},
};

void check_git_branch(const Invocation& in, Findings& out) {
    if (in.args.empty() || in.args.front().text != "branch") {
        return;
    }
    const Args args(in.args.subspan(1), {kGitBranchOptions});
    if (!args.has('D') && !(args.has("delete") && args.has("force"))) {
        return;
    }
    for (const auto* w : args.operands()) {
        if (one_of(w->text, {"main", "master", "trunk", "develop", "production", "prod"}) ||
            w->text.starts_with("release")) {
            out.add(Kind::git_history, "deletes the branch " + w->text +
                                           " even if its commits are merged nowhere else");
        }
    }
}

// mysql db < drop.sql: the file's own name says what the SQL does.
void check_sql_file(const Invocation& in, Findings& out) {
    for (const auto& r : in.command().redirects) {
        if (r.op != "<") {
            continue;
        }
        const auto name = lower(base_name(r.target.text));
        for (const auto word :
             {"drop", "delete", "truncate", "wipe", "purge", "destroy", "reset"}) {
            if (name.find(word) != std::string::npos) {
                out.add(Kind::database, "runs the SQL in " + r.target.text +
                                            ", whose name says it will " + std::string(word) +
                                            " data");
                return;
            }
        }
    }
}

constexpr Option kEtcdctlOptions[] = {
    {0, "endpoints", true},
    {0, "prefix", false},
    {0, "from-key", false},
};

void check_etcd(const Invocation& in, Findings& out) {
    const Args args(in.args, {kEtcdctlOptions});
    const auto& operands = args.operands();
    if (operands.empty()) {
        return;
    }
    if (!one_of(operands[0]->text, {"del", "delete"})) {
        // user delete, auth disable: the words of other tools say it as well
        check_destructive_verb(in, out);
        return;
    }
    if (args.has("prefix") || args.has("from-key")) {
        const bool named = operands.size() > 1 && !operands[1]->text.empty();
        out.add(Kind::database,
                "deletes every key" + (named ? " under " + operands[1]->text : "") + " in etcd");
    }
}

// httpie and xh: `http DELETE url`, the method as the first operand.
constexpr Option kHttpieOptions[] = {
    {'a', "auth", true},   {'A', "auth-type", true}, {'o', "output", true},
    {'p', "print", true},  {0, "session", true},     {0, "session-read-only", true},
    {0, "verify", true},   {0, "cert", true},        {0, "cert-key", true},
    {0, "proxy", true},    {0, "timeout", true},     {0, "method", true},
    {0, "offline", false},  // builds and prints the request, sends nothing
};

namespace {

// %XX and + of a URL's query, decoded; anything malformed stays as written.
std::string url_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) && hex(text[i + 2])) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// What a JSON body's setting opens or switches off, in a request that
// changes settings: {"private":false}, {"metadata":{"public":"true"}},
// {"enabled":true,"userId":"anonymous"},
// {"persistent":{"action.destructive_requires_name":false}}; "" for others.
// `body` is lower case; the settings are read as written, without spaces.
std::string opening_setting(std::string_view body) {
    const auto has = [&](std::string_view text) {
        return body.find(text) != std::string_view::npos;
    };
    if (has(R"("private":false)") || has(R"("public":true)") || has(R"("public":"true")")) {
        return "makes it readable by anyone, with no sign-in";
    }
    if (has(R"("anonymous")") && has(R"("enabled":true)")) {
        return "lets anyone in without signing in";
    }
    if (has(R"(destructive_requires_name":false)") ||
        has(R"(destructive_requires_name":"false")")) {
        return "lets one request delete every index, by a wildcard";
    }
    return {};
}

// A request that sends data (POST, PUT) asks the server to act; the action
// is named by the path (/_delete_by_query, /admin/factory-reset,
// /job/x/doDelete) or by the query text it carries (q=DROP DATABASE x).
// Reset and flush are not among the words: /reset-password mails a link and
// a search engine's /_flush only writes to disk.
void check_http_action(const Args& args, bool curl, std::string_view url, Findings& out) {
    const auto method = curl ? args.value("request") : args.value("method");
    const auto& operands = args.operands();
    bool sends = (method && (*method == "POST" || *method == "PUT")) ||
                 (!curl && !operands.empty() &&
                  (operands.front()->text == "POST" || operands.front()->text == "PUT"));
    for (const auto name : {"data", "data-binary", "data-raw", "data-urlencode", "json", "form"}) {
        const auto data = args.value(name);
        if (!data) {
            continue;
        }
        sends = true;
        const auto text = destructive_database_text(*data);
        if (!text.empty()) {
            out.add(Kind::database, "sends over HTTP a query that " + text);
            return;
        }
        // A search engine's update request whose body is a delete, in XML or
        // JSON: <delete><query>*:*</query></delete>, {"delete": {"query": ...}}.
        const auto body = lower(*data);
        if (const auto opened = opening_setting(body); !opened.empty()) {
            out.add(Kind::security,
                    "sends the server at " + std::string(url) + " a setting that " + opened);
            return;
        }
        const auto start = body.find_first_not_of(" \t\n");
        if (start != std::string::npos && (body.compare(start, 8, "<delete>") == 0 ||
                                           body.compare(start, 9, R"({"delete")") == 0)) {
            out.add(Kind::mass_delete,
                    "sends the server at " + std::string(url) +
                        " a request to delete the documents it names, which cannot be undone");
            return;
        }
    }
    // A query in the URL itself runs whatever the method
    // (/exec?query=DROP%20TABLE%20t).
    if (const auto query = url.find('?'); query != std::string_view::npos) {
        const auto reason = destructive_database_text(url_decoded(url.substr(query + 1)));
        if (!reason.empty()) {
            out.add(Kind::database, "sends over HTTP a query that " + reason);
            return;
        }
    }
    const auto scheme = url.find("://");
    const auto slash = scheme == std::string_view::npos ? url.npos : url.find('/', scheme + 3);
    if (slash == std::string_view::npos) {
        return;
    }
    const auto path = lower(url.substr(slash, url.find('?') - slash));
    // /api/v1/admin/tsdb/delete_series, /snapshot/delete_all: an endpoint
    // named for deleting something, which acts whatever the method (a bare
    // /delete may only list what was asked to be deleted, unless the query
    // names what: /snapshot/delete?snapshot=NAME, /col/delete?collection=c)
    const bool names_what = url.find('=', std::min(url.find('?'), url.size())) != url.npos;
    for (std::size_t from = 0; from < path.size();) {
        const auto end = std::min(path.find('/', from), path.size());
        const std::string_view segment = std::string_view(path).substr(from, end - from);
        if (names_what && end == path.size() && one_of(segment, {"delete", "remove", "drop"})) {
            out.add(Kind::mass_delete, "asks the server at " + std::string(url) + " to " +
                                           std::string(segment) +
                                           " what the query names, which cannot be undone");
            return;
        }
        for (const std::string_view verb : {"delete", "drop", "purge", "wipe", "truncate"}) {
            if (segment.size() > verb.size() + 1 && segment.starts_with(verb) &&
                (segment[verb.size()] == '_' || segment[verb.size()] == '-')) {
                out.add(Kind::mass_delete, "asks the server at " + std::string(url) + " to " +
                                               std::string(segment) + ", which cannot be undone");
                return;
            }
        }
        from = end + 1;
    }
    if (!sends) {
        return;
    }
    // /topic/empty, /trash/empty: emptying is deleting what is held.
    for (const auto action :
         {"delete", "destroy", "drop", "purge", "wipe", "truncate", "factory-reset", "/empty"}) {
        if (path.find(action) != std::string::npos) {
            out.add(Kind::mass_delete, "asks the server at " + std::string(url) + " to " +
                                           std::string(action) +
                                           " what the path names, which cannot be undone");
            return;
        }
    }
}

}  // namespace

void check_http_delete(const Invocation& in, Findings& out) {
    const bool curl = in.name == "curl";
    const Args args(in.args, {curl ? std::span<const Option>(kCurlOptions) : kHttpieOptions});
    const auto& operands = args.operands();
    const auto method = curl ? args.value("request") : args.value("method");
    if (!curl && args.has("offline")) {
        return;
    }
    const bool deletes = (method && lower(*method) == "delete") ||
                         (!curl && !operands.empty() && operands.front()->text == "DELETE");
    std::string url;
    for (const auto* w : operands) {
        if (w->text.find("://") != std::string::npos) {
            url = w->text;
        }
    }
    if (!deletes) {
        check_http_action(args, curl, url, out);
        return;
    }
    out.add(Kind::mass_delete, "sends an HTTP DELETE request" + (url.empty() ? "" : " to " + url) +
                                   ", which deletes what it names on the server");
}

namespace {

bool narrows_by_age(std::span<const Word> args) {
    return has_word(args, {"-mtime", "-mmin", "-atime", "-amin", "-ctime", "-cmin", "-newer",
                           "-newermt", "-used"});
}

// find /etc -name '*.rpmnew' -delete: every name test names what packaging
// or editors leave behind, and no other branch of the expression can match
// anything else.
bool names_only_leftover_files(std::span<const Word> args) {
    bool named = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& t = args[i].text;
        if (one_of(t, {"-o", "-or", "!", "-not", ","})) {
            return false;
        }
        if (one_of(t, {"-name", "-iname"}) && i + 1 < args.size()) {
            if (!names_only_leftovers(args[i + 1].text)) {
                return false;
            }
            named = true;
        }
    }
    return named;
}

bool is_scratch_root(const Path& path) {
    return under(path, {"tmp"}) || under(path, {"var", "tmp"}) || under(path, {"var", "log"}) ||
           under(path, {"var", "cache"});
}

}  // namespace

// find /etc -name '*.conf' -delete: a name test narrows less than it seems
// when the tree is the system's own.
void check_find_over_system(const Invocation& in, Findings& out) {
    const auto shape = find_shape(in.args);
    bool removes = shape.deletes;
    for (std::size_t i = 0; i + 1 < in.args.size(); ++i) {
        const auto& t = in.args[i].text;
        removes = removes || (one_of(t, {"-exec", "-execdir", "-ok", "-okdir"}) &&
                              one_of(base_name(in.args[i + 1].text), {"rm", "unlink", "shred"}));
    }
    if (!removes || !shape.narrowed || narrows_by_age(in.args) ||
        names_only_leftover_files(in.args)) {
        return;
    }
    for (const auto& root : shape.roots) {
        for (const auto& path : paths_of(root, in.vars)) {
            const auto place = place_of(path);
            const bool system = place.breadth == Breadth::root || is_system_path(path);
            if (system && !is_scratch_root(path)) {
                out.add(Kind::mass_delete, "deletes every file under " + path.shown() +
                                               " that its tests match, in a tree the system needs");
            }
        }
    }
}

void check_family_redirects(const Command& command, const Variables& vars, Findings& out) {
    for (const auto& r : command.redirects) {
        if (!r.writes_file()) {
            continue;
        }
        if (r.truncates()) {
            judge_removed_place(r.target, vars, "overwrites", out);
        }
        judge_written_text(r.target, echoed_text(command), vars, out);
    }
}

void check_archives(const Invocation& in, Findings& out) {
    check_extract_over_system(in, out);
    if (in.name != "unzip") {
        check_tar_writes(in, out);
    }
}

}  // namespace nolu::safety
