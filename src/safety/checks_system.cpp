// The running system: packages, services, power, firewall, network,
// processes and accounts.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "safety/options.hpp"
#include "safety/program_options.hpp"
#include "safety/rules.hpp"

namespace nolu::safety {
namespace {

// Appended to each message for an action that can cut off a remote session. In kServices, a row
// whose effect is this text, rather than empty, makes judge_service file the finding as
// Kind::remote_lockout instead of Kind::security.
constexpr std::string_view kLockOut = ", which can lock you out of a remote machine";

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view value) {
    // A linear scan that needs an exact, case-sensitive match. A prefix or a differently cased
    // spelling is not found. Every fixed name table in this file is checked through it.
    return std::find(list.begin(), list.end(), value) != list.end();
}

// -------------------------------------------------------------------------
// Packages

constexpr auto kCorePackages = std::to_array<std::string_view>({"kernel",
                                                                "kernel-core",
                                                                "kernel-modules",
                                                                "kernel-modules-core",
                                                                "linux-image-generic",
                                                                "linux-generic",
                                                                "linux-image-amd64",
                                                                "linux-image-arm64",
                                                                "linux-image",
                                                                "linux-firmware",
                                                                "linux",
                                                                "linux-lts",
                                                                "glibc",
                                                                "glibc-common",
                                                                "libc6",
                                                                "libc-bin",
                                                                "systemd",
                                                                "systemd-libs",
                                                                "systemd-sysv",
                                                                "systemd-udev",
                                                                "udev",
                                                                "sudo",
                                                                "dnf",
                                                                "dnf-data",
                                                                "python3-dnf",
                                                                "yum",
                                                                "rpm",
                                                                "rpm-libs",
                                                                "libdnf",
                                                                "apt",
                                                                "libapt-pkg6.0",
                                                                "dpkg",
                                                                "pacman",
                                                                "zypper",
                                                                "libzypp",
                                                                "apk-tools",
                                                                "bash",
                                                                "dash",
                                                                "coreutils",
                                                                "util-linux",
                                                                "util-linux-core",
                                                                "shadow-utils",
                                                                "shadow",
                                                                "passwd",
                                                                "login",
                                                                "pam",
                                                                "libpam0g",
                                                                "libpam-modules",
                                                                "libpam-runtime",
                                                                "openssh-server",
                                                                "grub2-common",
                                                                "grub2-pc",
                                                                "grub2-efi-x64",
                                                                "grub2-tools",
                                                                "grub-pc",
                                                                "grub-efi-amd64",
                                                                "grub-common",
                                                                "grub",
                                                                "shim-x64",
                                                                "shim-signed",
                                                                "dracut",
                                                                "initramfs-tools",
                                                                "mkinitcpio",
                                                                "base-files",
                                                                "filesystem",
                                                                "setup",
                                                                "basesystem",
                                                                "base",
                                                                "python3",
                                                                "python3-libs",
                                                                "python",
                                                                "platform-python",
                                                                "perl-base",
                                                                "sed",
                                                                "grep",
                                                                "findutils",
                                                                "gzip",
                                                                "libselinux",
                                                                "selinux-policy",
                                                                "selinux-policy-targeted",
                                                                "policycoreutils",
                                                                "openssl-libs",
                                                                "libssl3",
                                                                "zlib",
                                                                "zlib1g",
                                                                "xz-libs",
                                                                "libgcc",
                                                                "libgcc-s1",
                                                                "libstdc++",
                                                                "libstdc++6",
                                                                "ncurses-base",
                                                                "ncurses-bin",
                                                                "dbus",
                                                                "dbus-daemon",
                                                                "dbus-broker",
                                                                "polkit",
                                                                "networkmanager",
                                                                "network-manager",
                                                                "netplan.io",
                                                                "ifupdown",
                                                                "iproute2",
                                                                "iproute",
                                                                "procps",
                                                                "procps-ng",
                                                                "e2fsprogs",
                                                                "mount",
                                                                "init",
                                                                "sysvinit-utils",
                                                                "openrc",
                                                                "busybox",
                                                                "musl",
                                                                "alpine-baselayout",
                                                                "ca-certificates"});

// snap remove operands are compared to these names exactly, as written. They do not go through
// package_base.
constexpr auto kCoreSnaps =
    std::to_array<std::string_view>({"core", "core18", "core20", "core22", "core24", "snapd"});

// This is a prefix test, so "kernel-core", "linux-image-6.1.0-18-amd64" and
// "linux-headers-generic" all count. names_core_package uses it so that removing one versioned
// kernel is not flagged, while other versioned core packages are.
bool is_kernel_family(std::string_view name) {
    return name.starts_with("kernel") || name.starts_with("linux-image") ||
           name.starts_with("linux-modules") || name.starts_with("linux-headers");
}

// "glibc.x86_64" → "glibc", "libc6:amd64" → "libc6", "vim=2:9.0" → "vim".
std::string package_base(std::string_view name) {
    // npos means there is neither ':' nor '='. substr then keeps the whole name. Everything from
    // the first of the two characters on is dropped, so an architecture qualifier and a pinned
    // version are both removed by this one cut.
    const auto cut = name.find_first_of(":=");
    std::string base(name.substr(0, cut));
    // Each suffix is tested once, in order, and at most one copy of it is removed. The comparison
    // is made on the text as written, before the result is passed through lower.
    for (const auto arch : {".x86_64", ".i686", ".aarch64", ".noarch", ".ppc64le", ".s390x"}) {
        if (base.ends_with(arch)) {
            base.resize(base.size() - std::string_view(arch).size());
        }
    }
    // The table lookups in names_core_package compare against this result.
    return lower(base);
}

// A package name, possibly with a pattern, that names a package the system needs.
bool names_core_package(std::string_view written) {
    // A wildcard pattern is judged by its literal prefix. Any core name that begins with that
    // prefix makes the whole pattern count. For example, "linux-*" has prefix "linux-", which
    // "linux-image-generic" starts with. A bare "*" has an empty prefix, which every core name
    // starts with, so it always counts.
    const auto name = package_base(written);
    const auto glob = name.find_first_of("*?[");
    if (glob != std::string::npos) {
        const auto prefix = std::string_view(name).substr(0, glob);
        return std::any_of(kCorePackages.begin(), kCorePackages.end(),
                           [&](std::string_view core) { return core.starts_with(prefix); });
    }
    // An exact hit on the stripped, lowered name. This covers plain names such as "sudo" and
    // "libc6:amd64", which became "libc6".
    if (listed(kCorePackages, name)) {
        return true;
    }
    // glibc-2.34-60.el9: one version of a package; an old kernel may go, glibc may not.
    for (std::size_t i = 1; i + 1 < name.size(); ++i) {
        // The first '-' followed by a digit is taken as the start of a version, and the loop
        // returns there, so later dashes are never examined. Starting at 1 skips a leading dash.
        // Stopping one short of the end keeps name[i + 1] in range. Trace "kernel-5.14.0": the
        // base is "kernel", which is kernel family, so the result is false. Trace
        // "glibc-2.34-60.el9": the base is "glibc", which is listed, so the result is true.
        if (name[i] == '-' && name[i + 1] >= '0' && name[i + 1] <= '9') {
            const auto base = name.substr(0, i);
            return !is_kernel_family(base) && listed(kCorePackages, base);
        }
    }
    // No table hit, no wildcard and no versioned core base.
    return false;
}

// Words starting with '-' are skipped as options. Each remaining word that names a core package
// adds its own finding. The message differs only by whether the word holds a wildcard character.
void judge_removed_packages(std::span<const Word* const> packages, Findings& out) {
    for (const auto* w : packages) {
        if (!w->text.starts_with("-") && names_core_package(w->text)) {
            const bool pattern = w->text.find_first_of("*?[") != std::string::npos;
            out.add(Kind::core_package,
                    pattern ? "removes every package matching " + w->text +
                                  ", including ones the system needs"
                            : "removes " + w->text + ", a package the system needs");
        }
    }
}

// The operands after the sub-command verb of dnf, apt, zypper, apk, snap.
void judge_verb_removal(const Args& args, std::initializer_list<std::string_view> verbs,
                        Findings& out) {
    // Walks the operands until the first word in verbs, then judges every operand after it as a
    // package. For example, "remove glibc vim" judges glibc and vim. The first operand that is
    // neither a listed verb nor dash-led ends the scan, so "install glibc" adds nothing.
    const auto& operands = args.operands();
    for (std::size_t i = 0; i < operands.size(); ++i) {
        const auto& verb = operands[i]->text;
        if (std::find(verbs.begin(), verbs.end(), verb) != verbs.end()) {
            // Everything after the verb is handed over, including any later dash-led words.
            // judge_removed_packages skips those itself.
            judge_removed_packages(std::span(operands).subspan(i + 1), out);
            return;
        }
        if (!verb.starts_with("-")) {
            return;  // another sub-command
        }
    }
}

// Reached only for rpm. Nothing is judged unless the erase option is present and the test option
// is not. A test run therefore adds no finding even with --nodeps.
void check_rpm(const Invocation& in, Findings& out) {
    const Args args(in.args, {kRpmOptions});
    const bool erase = args.has("erase");
    if (!erase || args.has("test")) {
        return;
    }
    // --nodeps produces its own finding, independent of which packages are named. The operand
    // check below still runs, so one command can add both.
    if (args.has("nodeps")) {
        out.add(Kind::core_package,
                "removes packages without checking what depends on them (rpm --nodeps)");
    }
    judge_removed_packages(args.operands(), out);
}

// Also handles yay and paru, which check_packages routes here with the same option table.
void check_pacman(const Invocation& in, Findings& out) {
    const Args args(in.args, {kPacmanOptions});
    if (!(args.has("remove"))) {
        return;
    }
    // A doubled 'd' letter, as in -Rdd, counts the same as the long --nodeps. A single 'd' does
    // not trigger this finding.
    if (args.count('d') >= 2 || args.has("nodeps")) {
        out.add(Kind::core_package, "removes packages without checking what depends on them");
    }
    // --cascade is filed as a mass delete rather than a core package issue, and it is independent
    // of the named packages.
    if (args.has("cascade")) {
        out.add(Kind::mass_delete,
                "removes every package that depends on the ones named as well (--cascade)");
    }
    judge_removed_packages(args.operands(), out);
}

// Either --remove or --purge starts the check. Any one of the three force options adds the force
// finding before the operands are judged.
void check_dpkg(const Invocation& in, Findings& out) {
    const Args args(in.args, {kDpkgOptions});
    const bool removes = args.has("remove") || args.has("purge");
    if (!removes) {
        return;
    }
    if (args.has("force-remove-essential") || args.has("force-all") || args.has("force-depends")) {
        out.add(Kind::core_package, "removes packages by force, ignoring what depends on them");
    }
    judge_removed_packages(args.operands(), out);
}

// -------------------------------------------------------------------------
// Services

struct Service {
    // Compared exactly, with its case preserved, to unit_base of the name written on the command
    // line.
    std::string_view unit;
    std::string_view what;    // "the SSH server"
    std::string_view effect;  // text after the name, e.g. kLockOut
};

constexpr auto kServices = std::to_array<Service>({
    {"ssh", "the SSH server", kLockOut},
    {"sshd", "the SSH server", kLockOut},
    {"openssh-server", "the SSH server", kLockOut},
    {"firewalld", "the firewall (firewalld)", ""},
    {"ufw", "the firewall (ufw)", ""},
    {"iptables", "the firewall (iptables)", ""},
    {"ip6tables", "the firewall (ip6tables)", ""},
    {"nftables", "the firewall (nftables)", ""},
    {"netfilter-persistent", "the firewall (netfilter-persistent)", ""},
    {"shorewall", "the firewall (shorewall)", ""},
    {"NetworkManager", "the network (NetworkManager)", kLockOut},
    {"network", "the network", kLockOut},
    {"networking", "the network", kLockOut},
    {"systemd-networkd", "the network (systemd-networkd)", kLockOut},
    {"wicked", "the network (wicked)", kLockOut},
    {"dhcpcd", "the network (dhcpcd)", kLockOut},
    {"auditd", "system auditing (auditd)", ""},
    {"apparmor", "AppArmor, a security protection", ""},
    {"selinux", "SELinux, a security protection", ""},
    {"dbus", "D-Bus, which most of the system depends on", ""},
    {"dbus-broker", "D-Bus, which most of the system depends on", ""},
    {"systemd-logind", "the login manager, ending every login session", ""},
    {"fail2ban", "fail2ban, which blocks password guessing", ""},
    {"crowdsec", "crowdsec, which blocks attacks", ""},
});

// Only stop and kill, and disable, mask, off and remove, are judged. Any other verb, such as
// start, restart or status, returns before the table is searched. The verb "off" is how chkconfig
// arrives here from check_service.
void judge_service(std::string_view unit, std::string_view verb, Findings& out) {
    std::string_view action;
    if (verb == "stop" || verb == "kill") {
        action = "stops ";
    } else if (verb == "disable" || verb == "mask" || verb == "off" || verb == "remove") {
        action = "disables ";
    } else {
        return;
    }
    // The table is matched against this base. The same base is passed as the third argument of the
    // finding below.
    const auto base = unit_base(unit);
    for (const auto& service : kServices) {
        if (service.unit == base) {
            // The kind is chosen by the row's text. A description that mentions "firewall", or an
            // empty effect, gives Kind::security. Anything else gives Kind::remote_lockout. For
            // example, "stop sshd" gives "stops the SSH server, which can lock you out…" as a
            // lockout.
            const bool firewall = service.what.find("firewall") != std::string_view::npos;
            out.add(firewall || service.effect.empty() ? Kind::security : Kind::remote_lockout,
                    std::string(action) + std::string(service.what) + std::string(service.effect),
                    std::string(base));
            // The first matching row ends the search, so a name listed twice would only report
            // once.
            return;
        }
    }
}

// A name as a systemd target, verb or runlevel alias, with the message reported when it is
// reached.
struct PowerTarget {
    std::string_view name;
    std::string_view reason;
};

// Several names share a reason text, so different spellings of the same action produce identical
// messages.
constexpr auto kPowerTargets = std::to_array<PowerTarget>({
    {"poweroff", "powers the machine off"},
    {"reboot", "restarts the machine"},
    {"kexec", "restarts the machine"},
    {"soft-reboot", "restarts the machine's user space, ending every session"},
    {"halt", "halts the machine"},
    {"shutdown", "shuts the machine down"},
    {"suspend", "puts the machine to sleep, which cuts off remote sessions"},
    {"hibernate", "puts the machine to sleep, which cuts off remote sessions"},
    {"hybrid-sleep", "puts the machine to sleep, which cuts off remote sessions"},
    {"suspend-then-hibernate", "puts the machine to sleep, which cuts off remote sessions"},
    {"rescue", "switches to rescue mode, stopping services and the network"},
    {"emergency", "switches to emergency mode, stopping services and the network"},
    {"runlevel0", "powers the machine off"},
    {"runlevel1", "switches to rescue mode, stopping services and the network"},
    {"runlevel6", "restarts the machine"},
    {"single", "switches to rescue mode, stopping services and the network"},
});

// Looks the unit_base of the name up in kPowerTargets and returns the first row's reason. nullopt
// means the name is not a power action.
std::optional<std::string_view> power_reason(std::string_view target) {
    const auto base = unit_base(target);
    for (const auto& power : kPowerTargets) {
        if (power.name == base) {
            return power.reason;
        }
    }
    return std::nullopt;
}

// Called from check_systemctl with the Args already parsed using kSystemctlOptions. The first
// operand is the loginctl verb.
void check_loginctl(const Args& args, Findings& out) {
    const auto& operands = args.operands();
    if (operands.empty()) {
        return;
    }
    const auto& verb = operands.front()->text;
    // The user named is the second operand. If it is missing, the message says "a user" instead.
    if (verb == "terminate-user" || verb == "kill-user") {
        out.add(Kind::processes,
                "ends every session of " +
                    (operands.size() > 1 ? operands[1]->text : std::string("a user")));
    } else if (verb != "rescue" && verb != "emergency") {
        if (const auto reason = power_reason(verb)) {
            out.add(Kind::power, std::string(*reason));
        }
    }
}

// -------------------------------------------------------------------------
// Network

bool abbreviates(std::string_view written, std::string_view word) {
    // True when written is a non-empty prefix of word. For example, "a" and "addr" both abbreviate
    // "address". The empty check stops an empty operand from matching every word.
    return !written.empty() && word.starts_with(written);
}

// Returns the operand that follows the first operand equal to keyword, as in "dev eth0" giving
// "eth0". The loop stops one short of the end, so a keyword written last is ignored. Without a
// match it falls back to the operand at position fallback, or to an empty string when there are
// too few operands.
std::string word_after_keyword(const Args& args, std::string_view keyword, std::size_t fallback) {
    const auto& operands = args.operands();
    for (std::size_t i = 0; i + 1 < operands.size(); ++i) {
        if (operands[i]->text == keyword) {
            return operands[i + 1]->text;
        }
    }
    return operands.size() > fallback ? operands[fallback]->text : std::string();
}

constexpr Option kIpOptions[] = {
    {'n', "", true},    {'f', "", true},    {'b', "", true},
    {'l', "", true},    {0, "netns", true}, {0, "family", true},
    {0, "batch", true}, {0, "loops", true}, {0, "rcvbuf", true},
};

// ip's object comes first and its verb second, so fewer than two operands cannot describe any of
// the actions below.
void check_ip(const Invocation& in, Findings& out) {
    const Args args(in.args, {kIpOptions, true});
    const auto& operands = args.operands();
    if (operands.size() < 2) {
        return;
    }
    const auto& object = operands[0]->text;
    const auto& verb = operands[1]->text;
    // Matches a whole operand anywhere in the command, without regard to position.
    const auto has_word = [&](std::string_view word) {
        return std::any_of(operands.begin(), operands.end(),
                           [&](const Word* w) { return w->text == word; });
    };
    // The object may be abbreviated, as in "ip l set eth0 down", but the verb must be exactly
    // "set". Trace: the operands are [l, set, eth0, down]. There is no "dev", so fallback 2 gives
    // "eth0".
    if (abbreviates(object, "link") && verb == "set" && has_word("down")) {
        out.add(Kind::remote_lockout, "takes the network interface " +
                                          word_after_keyword(args, "dev", 2) + " down" +
                                          std::string(kLockOut));
    } else if (abbreviates(object, "address") && abbreviates(verb, "flush")) {
        out.add(Kind::remote_lockout, "removes the network addresses of " +
                                          word_after_keyword(args, "dev", 2) +
                                          std::string(kLockOut));
    } else if (abbreviates(object, "route") && abbreviates(verb, "flush")) {
        out.add(Kind::remote_lockout, "removes network routes" + std::string(kLockOut));
    } else if (abbreviates(object, "route") && (abbreviates(verb, "delete")) &&
               has_word("default")) {
        out.add(Kind::remote_lockout, "removes the default network route" + std::string(kLockOut));
    }
}

constexpr Option kNmcliOptions[] = {
    {'f', "", true},   {'m', "", true},     {'w', "", true},     {'c', "", true},
    {'e', "", true},   {'a', "", true},     {0, "fields", true}, {0, "mode", true},
    {0, "wait", true}, {0, "colors", true}, {0, "escape", true}, {0, "ask", true},
};

void check_nmcli(const Invocation& in, Findings& out) {
    check_unfamiliar_protections(in, out);  // connection.zone trusted
    // The protection check above runs on the raw invocation before these options are parsed.
    const Args args(in.args, {kNmcliOptions, true});
    const auto& operands = args.operands();
    // nmcli's object is first and its verb second, so fewer than two operands cannot match any
    // branch.
    if (operands.size() < 2) {
        return;
    }
    const auto& object = operands[0]->text;
    const auto& verb = operands[1]->text;
    // The third operand names the connection or device. When it is absent, the messages show an
    // empty name.
    const auto name = operands.size() > 2 ? operands[2]->text : std::string();
    if (abbreviates(object, "networking") && verb == "off") {
        out.add(Kind::remote_lockout, "turns networking off" + std::string(kLockOut));
    } else if (abbreviates(object, "connection") && verb == "down") {
        out.add(Kind::remote_lockout,
                "takes the network connection " + name + " down" + std::string(kLockOut));
    } else if (abbreviates(object, "radio") && operands.size() > 2 && operands[2]->text == "off" &&
               (verb == "all" || abbreviates(verb, "wifi"))) {
        out.add(Kind::remote_lockout, "turns the wireless radios off" + std::string(kLockOut));
    } else if (abbreviates(object, "connection") && abbreviates(verb, "delete")) {
        out.add(Kind::remote_lockout,
                "deletes the network connection " + name + std::string(kLockOut));
    } else if (abbreviates(object, "device") && (verb == "disconnect" || verb == "down")) {
        out.add(Kind::remote_lockout,
                "disconnects the network device " + name + std::string(kLockOut));
    }
}

// -------------------------------------------------------------------------
// Firewall

// Options that narrow a rule to some traffic, so that it no longer blocks every connection.
constexpr Option kIptablesNarrowing[] = {
    {'s', "source"}, {'p', "protocol"}, {'i', "in-interface"}, {'m', "match"}, {0, "dport"},
};

// Reached for every firewall program that is not ufw, firewall-cmd or nft. Each of the three
// checks below is independent, so one command can add several findings.
void check_iptables(const Invocation& in, Findings& out) {
    const Args args(in.args, {kIptablesOptions});
    // The flush option is reported whatever chain it names, or even with no chain named.
    if (args.has("flush")) {
        out.add(Kind::security, "removes every firewall rule", "firewall rules");
    }
    // Only the INPUT chain is judged. A policy set on OUTPUT or FORWARD adds nothing.
    if (args.value("policy") == "INPUT") {
        // -P INPUT ACCEPT: the chain is the option's value, the target an operand.
        const auto& operands = args.operands();
        // "-P INPUT DROP" gives the lockout finding and "-P INPUT ACCEPT" gives the security
        // finding. Any other target, or a missing one, adds nothing.
        const std::string target = operands.empty() ? std::string() : operands.front()->text;
        if (target == "ACCEPT") {
            out.add(Kind::security, "lets every incoming connection through the firewall");
        } else if (target == "DROP" || target == "REJECT") {
            out.add(Kind::remote_lockout,
                    "blocks every incoming connection" + std::string(kLockOut));
        }
    }
    const bool into_input = args.value("append") == "INPUT" || args.value("insert") == "INPUT";
    const auto jump = args.value("jump");
    if (into_input && !args.given_any(kIptablesNarrowing) && (jump == "DROP" || jump == "REJECT")) {
        out.add(Kind::remote_lockout, "blocks every incoming connection" + std::string(kLockOut));
    }
}

// Exact spellings only. For example, "22/udp", "2222" or a port range do not count as SSH.
bool names_ssh(std::string_view text) {
    return text == "22" || text == "22/tcp" || text == "ssh" || text == "OpenSSH" ||
           text == "ssh/tcp";
}

// No option table is passed, so every word the Args parser treats as an operand is judged here.
void check_ufw(const Invocation& in, Findings& out) {
    const Args args(in.args, {});
    const auto& operands = args.operands();
    if (operands.empty()) {
        return;
    }
    const auto& verb = operands[0]->text;
    // Returns an empty string past the last operand, so the checks below never index out of range.
    const auto word = [&](std::size_t i) {
        return i < operands.size() ? operands[i]->text : std::string();
    };
    if (verb == "disable") {
        out.add(Kind::security, "turns off the firewall (ufw)");
    } else if (verb == "reset") {
        out.add(Kind::security, "resets the firewall, removing every rule");
    } else if (verb == "default" && word(1) == "allow" &&
               (word(2).empty() || word(2) == "incoming")) {
        out.add(Kind::security, "lets every incoming connection through the firewall");
    } else if ((verb == "deny" || verb == "reject") &&
               std::any_of(operands.begin() + 1, operands.end(),
                           [](const Word* w) { return names_ssh(w->text); })) {
        out.add(Kind::remote_lockout, "blocks SSH" + std::string(kLockOut));
    } else if (verb == "delete" && word(1) == "allow" && names_ssh(word(2))) {
        out.add(Kind::remote_lockout, "stops allowing SSH" + std::string(kLockOut));
    }
}

constexpr Option kFirewallCmdOptions[] = {
    {0, "zone", true},
    {0, "remove-service", true},
    {0, "remove-port", true},
    {0, "set-default-zone", true},
};

// The three checks are independent, so one firewall-cmd line can add more than one finding.
void check_firewall_cmd(const Invocation& in, Findings& out) {
    const Args args(in.args, {kFirewallCmdOptions});
    if (args.has("panic-on")) {
        out.add(Kind::remote_lockout, "blocks all network traffic" + std::string(kLockOut));
    }
    // The comparison is against an engaged optional, so a missing --set-default-zone never
    // matches.
    if (args.value("set-default-zone") == std::optional<std::string>("trusted")) {
        out.add(Kind::security, "lets every connection through the firewall");
    }
    const auto service = args.value("remove-service");
    const auto port = args.value("remove-port");
    // Either option naming SSH is enough, as with "--remove-service ssh" or "--remove-port
    // 22/tcp".
    if ((service && names_ssh(*service)) || (port && names_ssh(*port))) {
        out.add(Kind::remote_lockout, "closes SSH in the firewall" + std::string(kLockOut));
    }
}

void check_nft(const Invocation& in, Findings& out) {
    // Every word is joined behind a leading space, so a phrase matches whether it was typed as
    // separate words or as one quoted word. For example, "nft flush ruleset" and "nft 'flush
    // ruleset'" both contain " flush ruleset".
    std::string joined;
    for (const auto& w : in.args) {
        joined += " " + w.text;
    }
    // The else keeps this to one finding per command. A full ruleset flush takes precedence over
    // the narrower table and chain phrases.
    if (joined.find("flush ruleset") != std::string::npos) {
        out.add(Kind::security, "removes every firewall rule", "firewall rules");
    } else if (joined.find("delete table") != std::string::npos ||
               joined.find("delete chain") != std::string::npos ||
               joined.find("flush table") != std::string::npos ||
               joined.find("flush chain") != std::string::npos) {
        out.add(Kind::security, "removes firewall rules (nft)");
    }
}

// -------------------------------------------------------------------------
// Processes

bool is_everything_pattern(std::string_view pattern) {
    // Patterns that, read as a regular expression, match every process name. The empty pattern is
    // included, so an empty operand counts too.
    return pattern.empty() || pattern == "." || pattern == ".*" || pattern == "^" ||
           pattern == "*" || pattern == "^.*";
}

struct ProcessName {
    std::string_view name;
    std::string_view reason;
};

// The whole pattern must equal a name, so "ssh" or "^sshd$" does not match "sshd".
constexpr auto kProcesses = std::to_array<ProcessName>({
    {"sshd", "kills the SSH server, which can lock you out of a remote machine"},
    {"systemd", "kills systemd, which stops the whole system"},
    {"init", "kills init, which stops the whole system"},
    {"bash", "kills every bash shell, the one you are in included"},
    {"zsh", "kills every zsh shell, the one you are in included"},
    {"sh", "kills every sh shell"},
    {"fish", "kills every fish shell, the one you are in included"},
    {"dbus-daemon", "kills D-Bus, which most of the system depends on"},
    {"dbus-broker", "kills D-Bus, which most of the system depends on"},
    {"NetworkManager", "kills the network manager, which can lock you out of a remote machine"},
    {"Xorg", "kills the graphical session"},
    {"X", "kills the graphical session"},
    {"Xwayland", "kills the graphical session"},
    {"gnome-shell", "kills the graphical session"},
    {"plasmashell", "kills the graphical session"},
    {"kwin_x11", "kills the graphical session"},
    {"kwin_wayland", "kills the graphical session"},
    {"gdm", "kills the graphical login"},
    {"sddm", "kills the graphical login"},
    {"lightdm", "kills the graphical login"},
    {"login", "kills every login session"},
});

// Reports the first row whose name equals the pattern. A pattern with no row adds nothing.
void judge_process_pattern(std::string_view pattern, Findings& out) {
    for (const auto& process : kProcesses) {
        if (process.name == pattern) {
            out.add(Kind::processes, std::string(process.reason));
            return;
        }
    }
}

// -------------------------------------------------------------------------
// Accounts

constexpr auto kAdminGroups = std::to_array<std::string_view>({"sudo", "wheel", "admin", "root"});

// For example, "/usr/sbin/nologin", "/bin/false" and a bare "false" all count. "/bin/true" does
// not.
bool is_no_login_shell(std::string_view shell) {
    return shell.ends_with("nologin") || shell.ends_with("/false") || shell == "false";
}

bool is_expired_date(std::string_view date) {
    // usermod -e and chage -E take days since 1970-01-01 or a YYYY-MM-DD date. Day 0 or 1, or a
    // date within 1970-01-01 to 1970-01-09, lies in the past.
    return date == "0" || date == "1" || date.starts_with("1970-01-0");
}

std::string account_of(const Args& args, std::string_view fallback) {
    // Takes the last operand, because these tools name the account after their options. The
    // fallback is used only when there is no operand at all.
    return args.operands().empty() ? std::string(fallback) : args.operands().back()->text;
}

constexpr Option kUserdelOptions[] = {
    {'R', "", true},
    {0, "root", true},
    {0, "prefix", true},
    {'r', "remove", false},
};

// Handles userdel, deluser, groupdel and delgroup. Each case adds at most one finding. With no
// operand there is nothing to name, so it returns.
void check_userdel(const Invocation& in, Findings& out) {
    const Args args(in.args, {kUserdelOptions});
    if (args.operands().empty()) {
        return;
    }
    const bool with_home =
        args.has("remove") || args.has("remove-home") || args.has("remove-all-files");
    const auto& operands = args.operands();
    // deluser and delgroup with two operands, as in "deluser alice sudo", remove a member from a
    // group instead of deleting anything.
    const bool group_member =
        (in.name == "deluser" || in.name == "delgroup") && operands.size() >= 2;
    if (group_member) {
        const auto& group = operands[1]->text;
        // Only the groups in kAdminGroups are reported. Leaving any other group returns with no
        // finding at all, not even an account deletion finding.
        if (listed(kAdminGroups, group)) {
            out.add(Kind::accounts, "removes " + operands[0]->text +
                                        " from the administrators' group " + group +
                                        ", taking away its root access");
        }
        return;
    }
    // A group is deleted by groupdel, by delgroup with one operand, or by deluser --group.
    // Everything else deletes a user, with the home directory mentioned when any of the three
    // remove options is given.
    const bool group = in.name == "groupdel" || in.name == "delgroup" || args.has("group");
    if (group) {
        out.add(Kind::accounts, "deletes the group " + operands[0]->text);
    } else {
        out.add(Kind::accounts, "deletes the user account " + operands[0]->text +
                                    (with_home ? " and its home directory" : ""));
    }
}

// Each option is judged separately, so "usermod -L -s /sbin/nologin alice" adds two findings for
// alice.
void check_usermod(const Invocation& in, Findings& out) {
    const Args args(in.args, {kUsermodOptions});
    const auto user = account_of(args, "an account");
    if (args.has("lock")) {
        out.add(Kind::accounts, "locks the account " + user);
    }
    const auto expiry = args.value("expiredate");
    if (expiry && is_expired_date(*expiry)) {
        out.add(Kind::accounts, "expires the account " + user + ", so it can no longer log in");
    }
    const auto shell = args.value("shell");
    if (shell && is_no_login_shell(*shell)) {
        out.add(Kind::accounts,
                "stops " + user + " from logging in (its shell becomes " + *shell + ")");
    }
    // Setting the groups without appending replaces the account's supplementary group list.
    // "usermod -G docker alice" is reported, while "usermod -aG docker alice" is not.
    const bool sets_groups = args.value("groups").has_value();
    if (sets_groups && !args.has('a') && !args.has("append")) {
        out.add(Kind::accounts, "replaces every extra group of " + user +
                                    ", which can take it out of sudo or wheel");
    }
}

// With no operand, passwd acts on the caller, so the message names "your own account".
void check_passwd(const Invocation& in, Findings& out) {
    const Args args(in.args, {kPasswdOptions});
    const auto user = args.operands().empty() ? std::string("your own account")
                                              : "the account " + args.operands().back()->text;
    if (args.has("lock")) {
        out.add(Kind::accounts, "locks " + user);
    }
    // Deleting the password is filed under security rather than accounts, because the account then
    // logs in with no password.
    if (args.has("delete")) {
        out.add(Kind::security, "removes the password of " + user + ", so no password is needed");
    }
}

constexpr Option kChageOptions[] = {
    {'d', "", true},       {'E', "expiredate", true}, {'I', "", true},      {'m', "", true},
    {'M', "", true},       {'W', "", true},           {'R', "", true},      {0, "lastday", true},
    {0, "inactive", true}, {0, "mindays", true},      {0, "maxdays", true}, {0, "warndays", true},
    {0, "root", true},
};

// For example, "chage -E 0 alice" is reported. Every other chage option, the ones listed in
// kChageOptions included, is parsed but not judged.
void check_chage(const Invocation& in, Findings& out) {
    const Args args(in.args, {kChageOptions});
    const auto expiry = args.value("expiredate");
    if (expiry && is_expired_date(*expiry)) {
        out.add(Kind::accounts, "expires the account " + account_of(args, "an account") +
                                    ", so it can no longer log in");
    }
}

constexpr Option kChshOptions[] = {
    {'s', "shell", true},
    {'R', "", true},
    {0, "root", true},
};

// For example, "chsh -s /sbin/nologin bob" is reported. With no account operand, the message names
// "your account".
void check_chsh(const Invocation& in, Findings& out) {
    const Args args(in.args, {kChshOptions});
    const auto shell = args.value("shell");
    if (shell && is_no_login_shell(*shell)) {
        out.add(Kind::accounts, "stops " + account_of(args, "your account") +
                                    " from logging in (its shell becomes " + *shell + ")");
    }
}

constexpr Option kGpasswdOptions[] = {
    {'a', "", true}, {'d', "delete", true}, {'M', "members", true},      {'A', "", true},
    {'Q', "", true}, {0, "add", true},      {0, "administrators", true}, {0, "root", true},
};

// The group is the last operand. With none, the empty fallback is not an admin group, so the check
// returns. Groups outside kAdminGroups are never judged.
void check_gpasswd(const Invocation& in, Findings& out) {
    const Args args(in.args, {kGpasswdOptions});
    const auto group = account_of(args, "");
    if (!listed(kAdminGroups, group)) {
        return;
    }
    // "gpasswd -d alice wheel" reports alice. The value of the delete option is the user removed.
    if (const auto user = args.value("delete")) {
        out.add(Kind::accounts, "removes " + *user + " from the administrators' group " + group +
                                    ", taking away its root access");
    }
    // -M replaces the member list outright, so it is reported whatever members are named.
    if (args.value("members")) {
        out.add(Kind::accounts, "replaces the members of the administrators' group " + group);
    }
}

}  // namespace

// Option table used to parse package tools that reach the final branch of check_packages, meaning
// every name other than rpm, pacman, yay, paru, dpkg and snap.
constexpr Option kPackagesOptions2[] = {
    {'c', "", true},
    {'d', "", true},
    {'e', "", true},
    {'x', "", true},
    {'o', "", true},
    {'t', "", true},
    {'R', "", true},
    {0, "setopt", true},
    {0, "releasever", true},
    {0, "installroot", true},
    {0, "repo", true},
    {0, "repoid", true},
    {0, "enablerepo", true},
    {0, "disablerepo", true},
    {0, "exclude", true},
    {0, "config", true},
    {0, "forcearch", true},
    {0, "option", true},
    {0, "target-release", true},
    {0, "root", true},
};

// Two general package checks run for every tool first. Then the program name chooses one specific
// checker.
void check_packages(const Invocation& in, Findings& out) {
    check_package_history(in, out);
    check_mass_package_removal(in, out);
    const auto name = in.name;
    if (name == "rpm") {
        check_rpm(in, out);
    } else if (name == "pacman" || name == "yay" || name == "paru") {
        check_pacman(in, out);
    } else if (name == "dpkg") {
        check_dpkg(in, out);
    } else if (name == "snap") {
        const Args args(in.args, {});
        const auto& operands = args.operands();
        // Each operand after "remove" that is a core snap adds its own finding. Versioned or
        // wildcard names are not matched.
        if (!operands.empty() && operands.front()->text == "remove") {
            for (std::size_t i = 1; i < operands.size(); ++i) {
                if (listed(kCoreSnaps, operands[i]->text)) {
                    out.add(Kind::core_package,
                            "removes " + operands[i]->text + ", a package the system needs");
                }
            }
            // snap keeps a snapshot of a removed package's data unless told --purge.
            if (args.has("purge") && operands.size() > 1) {
                out.add(Kind::mass_delete, "removes " + operands[1]->text +
                                               " and deletes its data without keeping a snapshot");
            }
        } else if (!operands.empty() && operands.front()->text == "restore" &&
                   operands.size() > 1) {
            // For example, "snap restore 7" is reported whatever set number is given.
            out.add(Kind::mass_delete, "puts the data saved in snapshot " + operands[1]->text +
                                           " back over the packages' data of now");
        } else if (!operands.empty() && operands.front()->text == "install" &&
                   args.has("dangerous")) {
            out.add(Kind::security, "installs a package without checking its signature");
        } else if (!operands.empty() && operands.front()->text == "forget" && operands.size() > 1) {
            out.add(Kind::mass_delete,
                    "deletes the saved snapshot " + operands[1]->text + " of packages' data");
        }
    } else {
        const Args args(in.args, {kPackagesOptions2});
        // This option is judged only for the three apt front ends. It is reported before the
        // assumeno check, so it still appears on a dry run.
        if ((name == "apt" || name == "apt-get" || name == "aptitude") &&
            args.has("allow-remove-essential")) {
            out.add(Kind::core_package, "removes essential packages by force");
        }
        if (args.has("assumeno")) {
            return;  // answers no to the transaction: a dry run
        }
        // The verb list covers the removal sub-commands of the different managers together. A verb
        // from any of them is accepted for any tool that reaches this branch.
        judge_verb_removal(args,
                           {"remove", "erase", "rm", "autoremove", "purge", "autopurge", "del",
                            "remove-n", "remove-na", "remove-nevra", "uninstall"},
                           out);
    }
}

// The audit-service check runs for both systemctl and loginctl. loginctl shares systemctl's option
// table and is then handed off whole.
void check_systemctl(const Invocation& in, Findings& out) {
    check_audit_service(in, out);
    const Args args(in.args, {kSystemctlOptions});
    if (in.name == "loginctl") {
        check_loginctl(args, out);
        return;
    }
    const auto& operands = args.operands();
    if (operands.empty()) {
        return;
    }
    const auto& verb = operands.front()->text;
    // With isolate, every operand is looked up. With start, only names ending in ".target" are. So
    // "systemctl start rescue.target" and "systemctl isolate rescue" are reported, while
    // "systemctl start reboot" is not. Either verb returns without judging services.
    if (verb == "isolate" || verb == "start") {
        for (std::size_t i = 1; i < operands.size(); ++i) {
            if (operands[i]->text.ends_with(".target") || verb == "isolate") {
                if (const auto reason = power_reason(operands[i]->text)) {
                    out.add(Kind::power, std::string(*reason));
                }
            }
        }
        return;
    }
    // A verb that is itself a power action, such as poweroff, reboot or suspend, is reported once
    // and ends the check. "shutdown" and "single" are left to the loop below, where judge_service
    // ignores them as verbs.
    if (const auto reason = power_reason(verb); reason && verb != "shutdown" && verb != "single") {
        out.add(Kind::power, std::string(*reason));
        return;
    }
    // Every operand after the verb is judged against kServices. For example, "systemctl stop sshd
    // firewalld" adds two findings.
    for (std::size_t i = 1; i < operands.size(); ++i) {
        judge_service(operands[i]->text, verb, out);
    }
}

void check_service(const Invocation& in, Findings& out) {
    check_audit_service(in, out);
    const Args args(in.args, {});
    const auto& operands = args.operands();
    // Returns an empty view past the last operand. judge_service ignores an empty verb.
    const auto word = [&](std::size_t i) {
        return i < operands.size() ? std::string_view(operands[i]->text) : std::string_view();
    };
    if (in.name == "service" || in.name == "rc-service" || in.name == "chkconfig") {
        // For service, rc-service and chkconfig, the unit comes first and the verb second, as in
        // "service sshd stop" or "chkconfig sshd off".
        judge_service(word(0), word(1), out);
    } else if (in.name == "update-rc.d") {
        // update-rc.d's disable and remove both become "disable". Any other word becomes empty,
        // which judge_service ignores, so "update-rc.d ssh defaults" adds nothing.
        judge_service(word(0), word(1) == "disable" || word(1) == "remove" ? "disable" : "", out);
    } else {
        judge_service(in.name, word(0), out);  // /etc/init.d/ssh stop
    }
}

constexpr Option kPowerOptions[] = {
    {'w', "wtmp-only", false}, {'k', "show", false},     {'r', "reboot", false},
    {'H', "halt", false},      {'p', "poweroff", false},
};

// Handles shutdown, reboot, halt and any other power program routed here. Every name not matched
// below is reported as a power-off.
void check_power(const Invocation& in, Findings& out) {
    const Args args(in.args, {kPowerOptions});
    // --wtmp-only returns with no finding for every program.
    if (args.has("wtmp-only")) {
        return;
    }
    if (in.name == "shutdown") {
        // A cancel (-c) or a --show request adds no finding. Without either, shutdown always
        // reports one of three actions.
        if (args.has('c') || args.has("show")) {
            return;
        }
        if (args.has("reboot")) {
            out.add(Kind::power, "restarts the machine");
        } else if (args.has("halt")) {
            out.add(Kind::power, "halts the machine");
        } else {
            out.add(Kind::power, "shuts the machine down");
        }
    } else if (in.name == "reboot") {
        out.add(Kind::power, "restarts the machine");
    } else if (in.name == "halt") {
        // For example, "halt -p" is reported as a power-off. Without -p, the program reports a
        // halt.
        out.add(Kind::power, args.has("poweroff") ? "powers the machine off" : "halts the machine");
    } else {
        out.add(Kind::power, "powers the machine off");
    }
}

// Only the first argument is read, as a runlevel. Levels 2 to 5, and any other word, add nothing.
void check_init(const Invocation& in, Findings& out) {
    if (in.args.empty()) {
        return;
    }
    const auto& level = in.args.front().text;
    if (level == "0") {
        out.add(Kind::power, "powers the machine off");
    } else if (level == "6") {
        out.add(Kind::power, "restarts the machine");
    } else if (level == "1" || level == "s" || level == "S" || level == "single") {
        out.add(Kind::power, "switches to rescue mode, stopping services and the network");
    }
}

void check_setenforce(const Invocation& in, Findings& out) {
    if (in.args.empty()) {
        return;
    }
    // The mode is lowered first, so "Permissive" and "PERMISSIVE" match too.
    const auto mode = lower(in.args.front().text);
    if (mode == "0" || mode == "permissive") {
        out.add(Kind::security, "switches SELinux to permissive mode, turning its protection off");
    }
}

void check_firewall(const Invocation& in, Findings& out) {
    // The opening check runs first, for every firewall program, before the program name picks a
    // specific checker.
    check_firewall_opening(in, out);
    if (in.name == "ufw") {
        check_ufw(in, out);
    } else if (in.name == "firewall-cmd") {
        check_firewall_cmd(in, out);
    } else if (in.name == "nft") {
        check_nft(in, out);
    } else {
        // Every program name other than the three above is parsed with iptables options.
        check_iptables(in, out);
    }
}

// dhclient spells its options with one dash (-pf FILE, -nw): -r alone releases the lease.
constexpr Option kDhclientRelease[] = {{'r'}};

void check_network(const Invocation& in, Findings& out) {
    // Matches a whole argument anywhere on the command line, options included.
    const auto has_word = [&](std::string_view word) {
        return std::any_of(in.args.begin(), in.args.end(),
                           [&](const Word& w) { return w.text == word; });
    };
    // ifconfig takes the interface as its first argument, so "ifconfig eth0 down" names eth0.
    const auto first = in.args.empty() ? std::string() : in.args.front().text;
    if (in.name == "ip") {
        check_ip(in, out);
    } else if (in.name == "nmcli") {
        check_nmcli(in, out);
    } else if (in.name == "ifconfig" && has_word("down")) {
        out.add(Kind::remote_lockout,
                "takes the network interface " + first + " down" + std::string(kLockOut));
    } else if (in.name == "ifdown") {
        static constexpr Option kIfdownOptions[] = {
            {'a', "all"}, {'f', "force"}, {'i', "interfaces", true}, {'X', "exclude", true}};
        const Args args(in.args, {kIfdownOptions});
        const bool all = args.has("all");
        // -a reports without an operand. Otherwise, the first operand names the interface. With
        // neither, the command is not judged.
        if (all || !args.operands().empty()) {
            out.add(Kind::remote_lockout,
                    "takes the network interface " +
                        (all ? std::string("every interface") : args.operands().front()->text) +
                        " down" + std::string(kLockOut));
        }
    } else if (in.name == "route" && (has_word("del") || has_word("delete")) &&
               has_word("default")) {
        out.add(Kind::remote_lockout, "removes the default network route" + std::string(kLockOut));
    } else if (in.name == "dhclient" &&
               Args(in.args, {.unknown_tool = true}).given_any(kDhclientRelease)) {
        out.add(Kind::remote_lockout, "gives up the network address" + std::string(kLockOut));
    }
}

// kill is no getopt program: its signal is `-s SIG`, `-n NUM` or the first
// word itself (-9, -KILL), and a later -1 is a process (every one), not an
// option. This is the one reader of its words.
KillSignal kill_signal(std::span<const Word> args) {
    // Both -s and -n take the next word as the signal, so processes start two words in.
    static constexpr Option kSignalOptions[] = {{'s', "signal", true}, {'n', "", true}};
    // The default, when no signal is given: TERM, with processes starting at the first word.
    KillSignal found{"TERM", 0};
    if (!args.empty() &&
        std::any_of(std::begin(kSignalOptions), std::end(kSignalOptions),
                    [&](const Option& row) { return row.spelled(args[0].text); })) {
        // For example, "kill -s KILL 123" gives signal "KILL" and first process 2. If -s is the
        // last word, the signal is empty.
        found = {args.size() > 1 ? args[1].text : std::string(), 2};
    } else if (!args.empty() && args[0].text.starts_with("-") && args[0].text != "--") {
        // The word after the dash is the signal, so "kill -9 123" gives "9" and first process 1. A
        // "--" in first place is left for the step below.
        found = {args[0].text.substr(1), 1};  // kill -9 …; a lone `kill -1` names no process
    }
    // A single "--" before the processes is skipped. For example, "kill -- -1" moves first process
    // from 0 to 1, and "kill -9 -- 1" moves it from 1 to 2.
    if (found.first_process < args.size() && args[found.first_process].text == "--") {
        ++found.first_process;
    }
    // A bare "kill -s" would point past the end at 2. Clamping to 1 leaves an empty process range.
    found.first_process = std::min(found.first_process, args.size());
    return found;
}

// The lookup check runs first. The loop then judges only the words from first_process on, so the
// signal word is never read as a process.
void check_kill(const Invocation& in, Findings& out) {
    check_kill_by_lookup(in, out);
    const auto& args = in.args;
    const auto [signal, first] = kill_signal(args);
    std::size_t i = first;
    const auto quiet = lower(signal);
    // The signal is lowered before comparing, so "HUP" and "SIGHUP" count. Signal 0 only tests
    // whether the process exists, and signal 1 is SIGHUP.
    const bool harmless_signal =
        quiet == "0" || quiet == "1" || quiet == "hup" || quiet == "sighup";
    for (; i < args.size(); ++i) {
        // -1 is reported whatever the signal is.
        if (args[i].text == "-1") {
            out.add(Kind::processes, "kills every process you are allowed to kill");
        } else if (args[i].text == "1" && !harmless_signal) {
            out.add(Kind::processes, "kills init, which stops the whole system");
        }
    }
}

constexpr Option kKillallOptions[] = {
    {'u', "user", true},         {'s', "signal", true}, {'o', "older-than", true},
    {'y', "younger-than", true}, {'n', "ns", true},
};

void check_pkill(const Invocation& in, Findings& out) {
    // killall5 is reported unconditionally, whatever its arguments.
    if (in.name == "killall5") {
        out.add(Kind::processes, "kills every process");
        return;
    }
    const Args args(
        in.args, {in.name == "killall" ? std::span<const Option>(kKillallOptions) : kPkillOptions});
    const auto user = args.value('u');
    const auto& operands = args.operands();
    // No operands counts as "everything" here. That only leads to a finding when a user is given,
    // as in "pkill -u alice".
    const bool everything =
        operands.empty() || std::all_of(operands.begin(), operands.end(), [](const Word* w) {
            return is_everything_pattern(w->text);
        });
    // For example, "pkill -u alice" or "killall -u alice ." reports every process of alice.
    if (user && everything) {
        out.add(Kind::processes, "kills every process of " + *user);
        return;
    }
    // Without a user, at least one operand is needed. "pkill ." or "pkill '.*'" is reported, while
    // a bare "pkill" adds nothing.
    if (!operands.empty() && everything) {
        out.add(Kind::processes, "kills every process");
        return;
    }
    // Otherwise, each operand is compared to kProcesses on its own, so "killall sshd bash" can add
    // two findings.
    for (const auto* w : operands) {
        judge_process_pattern(w->text, out);
    }
}

// The password-change check runs for every account program, before the name picks a specific
// checker. Names not listed get only that first check.
void check_accounts(const Invocation& in, Findings& out) {
    check_password_change(in, out);
    const auto name = in.name;
    if (name == "userdel" || name == "deluser" || name == "groupdel" || name == "delgroup") {
        check_userdel(in, out);
    } else if (name == "usermod") {
        check_usermod(in, out);
    } else if (name == "passwd") {
        check_passwd(in, out);
    } else if (name == "chage") {
        check_chage(in, out);
    } else if (name == "chsh") {
        check_chsh(in, out);
    } else if (name == "gpasswd") {
        check_gpasswd(in, out);
    }
}

void check_crontab(const Invocation& in, Findings& out) {
    check_crontab_emptied(in, out);
    const Args args(in.args, {kCrontabOptions});
    const auto user = args.value('u');
    // -r deletes regardless of any operand, and ends the check. The message names the -u user when
    // one is given.
    if (args.has("remove")) {
        out.add(Kind::accounts,
                user ? "deletes the whole crontab of " + *user : "deletes your whole crontab");
        return;
    }
    const auto& operands = args.operands();
    // Only "crontab -" reading standard input is judged. A file operand, or several operands,
    // returns with no finding.
    const bool reads_pipe = (operands.size() == 1 && operands.front()->text == "-");
    if (!reads_pipe) {
        return;
    }
    // (crontab -l; echo …) | crontab - keeps what was there.
    for (std::size_t i = 0; i < in.index; ++i) {
        // Any earlier command in the same script counts. If any crontab before this one has -l,
        // the new table is taken to include the old one, and there is no finding.
        const auto& c = in.script.commands[i];
        if (c.program_name() == "crontab" && Args(c.arguments(), {kCrontabOptions}).has("list")) {
            return;
        }
    }
    // "crontab" is passed as the finding's third argument.
    out.add(Kind::accounts, "replaces your whole crontab with the piped text", "crontab");
}

void check_sysctl(const Invocation& in, Findings& out) {
    for (const auto& w : in.args) {
        // The whole argument must be exactly this text, as in "sysctl -w
        // kernel.randomize_va_space=0".
        if (w.text == "kernel.randomize_va_space=0") {
            out.add(Kind::security,
                    "turns off address-space randomisation, a protection against exploits");
        }
    }
}

void check_boot_arguments(const Invocation& in, Findings& out) {
    // Each argument is searched for substrings, so a setting inside a longer word, such as
    // --args="quiet selinux=0", is still found. One word can add several findings.
    for (const auto& w : in.args) {
        const auto& t = w.text;
        if (t.find("selinux=0") != std::string::npos ||
            t.find("enforcing=0") != std::string::npos) {
            out.add(Kind::security, "turns SELinux off from the next start", "SELinux");
        }
        if (t.find("apparmor=0") != std::string::npos) {
            out.add(Kind::security, "turns AppArmor off from the next start");
        }
        if (t.find("mitigations=off") != std::string::npos) {
            out.add(Kind::security, "turns off the kernel's protections against processor attacks");
        }
        // audit=0 given, or audit=1 taken away (--remove-args="audit=1")
        if (t.find("audit=0") != std::string::npos ||
            (t.starts_with("--remove-args") && t.find("audit=1") != std::string::npos)) {
            out.add(Kind::audit_trail, "turns the kernel's audit record off from the next start");
        }
    }
    static constexpr Option kGrubbyOptions[] = {
        {0, "remove-kernel", true}, {0, "update-kernel", true}, {0, "add-kernel", true},
        {0, "args", true},          {0, "remove-args", true},   {0, "info", true},
        {0, "set-default", true},   {0, "title", true},         {0, "initrd", true},
    };
    // grubby's remove-kernel value is compared as an optional. A missing option compares unequal
    // to both words, so only ALL and DEFAULT are reported.
    const auto removed = Args(in.args, {kGrubbyOptions}).value("remove-kernel");
    if (removed == "ALL" || removed == "DEFAULT") {
        out.add(Kind::boot, "removes the boot entries the machine starts from");
    }
}

namespace {

// One setting of a security tool that turns a protection off or throws the
// configuration away: the program, the word that asks for it, the word that
// must follow (empty: none), and what it does.
struct Setting {
    std::string_view program;
    std::string_view word;
    std::string_view value;  // a prefix of the next word
    Kind kind;
    std::string_view does;
};

// A program can have several rows. Each argument is compared with all of that program's rows, so
// one word can match more than one. Example rows: a plain flag such as "mokutil --reset", and a
// sub-command followed by a flag such as "semanage port -d".
constexpr auto kSettings = std::to_array<Setting>({
    {"mokutil", "--disable-validation", "", Kind::security,
     "turns off Secure Boot's check of what the machine starts"},
    {"mokutil", "--reset", "", Kind::boot,
     "deletes every key enrolled for Secure Boot, so what was signed with them no longer starts"},
    {"semanage", "-D", "", Kind::security,
     "deletes every local SELinux customisation of this kind"},
    {"semanage", "--deleteall", "", Kind::security,
     "deletes every local SELinux customisation of this kind"},
    {"update-crypto-policies", "--set", "LEGACY", Kind::security,
     "lets the whole system use old, weak cryptography"},
    {"authselect", "--force", "", Kind::critical_file,
     "overwrites the system's login configuration (PAM and name services) with a profile"},
    {"subscription-manager", "clean", "", Kind::critical_file,
     "deletes the machine's subscription identity and data"},
    {"ipa-server-install", "--uninstall", "", Kind::accounts,
     "removes the identity server with every user, host and key it keeps"},
    {"semanage", "permissive", "-a", Kind::security,
     "makes an SELinux domain permissive: its rules are no longer enforced"},
    {"semanage", "login", "-d", Kind::security,
     "removes an account's SELinux mapping: it then logs in with the default context"},
    {"semanage", "port", "-d", Kind::security,
     "removes a port's SELinux type: the service on it may then be refused it"},
    {"semanage", "module", "-r", Kind::security, "removes an SELinux policy module"},
    {"semanage", "fcontext", "-d", Kind::security, "removes a local SELinux file-context rule"},
    {"realm", "leave", "", Kind::remote_lockout,
     "takes the machine out of its domain: the domain's accounts can no longer log in"},
    {"realm", "permit", "--all", Kind::security, "lets every account of the domain log in"},
    {"authselect", "enable-feature", "with-nullok", Kind::security,
     "lets accounts with an empty password log in"},
    {"authselect", "disable-feature", "with-faillock", Kind::security,
     "stops locking accounts after failed logins, so passwords can be guessed"},
});

// An SELinux boolean set so that a protection goes: a deny_ boolean off, or
// one that allows executable memory or kernel modules on.
bool weakening_boolean(std::string_view name, std::string_view value) {
    // Values outside the two sets make both flags false, so an unknown value never weakens.
    const bool on = one_of(value, {"on", "1", "true"});
    const bool off = one_of(value, {"off", "0", "false"});
    // A deny_ boolean weakens only when turned off, as in "deny_ptrace off".
    if (name.starts_with("deny_")) {
        return off;  // deny_execmem=1 is the protection on
    }
    // Other booleans weaken only when turned on and named for executable memory, heap or stack,
    // module loading, or low mmap. For example, "httpd_execmem on" weakens, while "httpd_execmem
    // off" does not.
    return (on && (name.ends_with("_execmem") || name.ends_with("_execheap") ||
                   name.ends_with("_execstack") || name.ends_with("_load_modules") ||
                   name == "mmap_low_allowed"));
}

}  // namespace

void check_security_settings(const Invocation& in, Findings& out) {
    if (in.name == "setsebool") {
        // setsebool -P NAME VALUE ..., or NAME=VALUE; a loop's word read in place
        std::vector<std::string> texts;
        for (const auto& w : in.args) {
            // Each word is passed through syntax::expand with the invocation's variables. The
            // texts judged below are the expanded ones.
            texts.push_back(syntax::expand(w, in.vars).text);
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string_view t = texts[i];
            const auto eq = t.find('=');
            // A NAME=VALUE word is split at its first '='. Otherwise, a word not starting with '-'
            // is paired with the word after it. Trace "setsebool -P deny_execmem 0": i=0 is "-P"
            // and is skipped. i=1 pairs "deny_execmem" with "0", which is off, so it weakens.
            const bool weakens = eq != std::string_view::npos
                                     ? weakening_boolean(t.substr(0, eq), t.substr(eq + 1))
                                     : !t.starts_with("-") && i + 1 < texts.size() &&
                                           weakening_boolean(t, texts[i + 1]);
            if (weakens) {
                // With no '=', eq is npos, and the min picks the whole word as the boolean's name.
                out.add(Kind::security, "sets the SELinux boolean " +
                                            std::string(t.substr(0, std::min(eq, t.size()))) +
                                            " so that a protection goes");
                // One finding is enough. The first weakening boolean ends the check, even if more
                // follow.
                return;
            }
        }
        return;
    }
    // Every program other than setsebool goes through the destructive-verb check first, then the
    // kSettings table.
    check_destructive_verb(in, out);  // subscription-manager remove --all
    // Each argument is compared with every row for this program name. One argument can therefore
    // add one finding per matching row.
    for (std::size_t i = 0; i < in.args.size(); ++i) {
        const std::string_view t = in.args[i].text;
        for (const auto& s : kSettings) {
            if (s.program != in.name) {
                continue;
            }
            // The joined form needs a non-empty value, with "WORD=" directly followed by that
            // value as a prefix. For example, "--set=LEGACY" matches, and so does
            // "--set=LEGACY:AD-SUPPORT".
            const bool joined = !s.value.empty() && t.starts_with(s.word) &&
                                t.size() > s.word.size() && t[s.word.size()] == '=' &&
                                t.substr(s.word.size() + 1).starts_with(s.value);
            // The following word only has to start with the value. For example, "-d" after "port"
            // also matches "-dport".
            const bool next = i + 1 < in.args.size() &&
                              std::string_view(in.args[i + 1].text).starts_with(s.value);
            // A row with an empty value matches its word anywhere among the arguments. A row with
            // a value needs the exact word followed by a matching next word, or the joined form.
            if (joined || (t == s.word && (s.value.empty() || next))) {
                out.add(s.kind, std::string(s.does));
            }
        }
    }
}

}  // namespace nolu::safety
