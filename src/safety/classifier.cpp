#include "safety/classifier.hpp"

#include <algorithm>
#include <array>

#include "safety/rules.hpp"

namespace nolu::safety {
namespace {

struct Entry {
    std::string_view name;
    Check check;
};

constexpr std::array kChecks{
    // files
    Entry{"rm", check_rm},
    Entry{"unlink", check_unlink},
    Entry{"find", check_find},
    Entry{"shred", check_shred},
    Entry{"wipe", check_shred},
    Entry{"srm", check_shred},
    Entry{"truncate", check_truncate},
    Entry{"cp", check_copy},
    Entry{"install", check_copy},
    Entry{"ln", check_link},
    Entry{"mv", check_mv},
    Entry{"dd", check_dd},
    Entry{"dcfldd", check_dd},
    Entry{"dc3dd", check_dd},
    Entry{"tee", check_tee},
    Entry{"sed", check_sed},
    Entry{"gsed", check_sed},
    Entry{"chmod", check_chmod},
    Entry{"chown", check_chown},
    Entry{"chgrp", check_chown},
    Entry{"chattr", check_chattr},
    Entry{"setfacl", check_setfacl},
    Entry{"rsync", check_rsync},
    // disks
    Entry{"mkfs", check_mkfs},
    Entry{"mke2fs", check_mkfs},
    Entry{"mkswap", check_mkfs},
    Entry{"mkdosfs", check_mkfs},
    Entry{"mkntfs", check_mkfs},
    Entry{"mkexfatfs", check_mkfs},
    Entry{"newfs", check_mkfs},
    Entry{"wipefs", check_wipefs},
    Entry{"blkdiscard", check_blkdiscard},
    Entry{"fdisk", check_partition_editor},
    Entry{"gdisk", check_partition_editor},
    Entry{"cfdisk", check_partition_editor},
    Entry{"sfdisk", check_partition_editor},
    Entry{"sgdisk", check_partition_editor},
    Entry{"parted", check_partition_editor},
    Entry{"badblocks", check_badblocks},
    Entry{"hdparm", check_hdparm},
    Entry{"nvme", check_nvme},
    Entry{"lvremove", check_lvm},
    Entry{"vgremove", check_lvm},
    Entry{"pvremove", check_lvm},
    Entry{"lvreduce", check_lvm},
    Entry{"pvcreate", check_lvm},
    Entry{"mdadm", check_mdadm},
    Entry{"cryptsetup", check_cryptsetup},
    Entry{"zpool", check_zfs},
    Entry{"zfs", check_zfs},
    // packages
    Entry{"rpm", check_packages},
    Entry{"dnf", check_packages},
    Entry{"dnf5", check_packages},
    Entry{"yum", check_packages},
    Entry{"microdnf", check_packages},
    Entry{"tdnf", check_packages},
    Entry{"apt", check_packages},
    Entry{"apt-get", check_packages},
    Entry{"aptitude", check_packages},
    Entry{"pacman", check_packages},
    Entry{"yay", check_packages},
    Entry{"paru", check_packages},
    Entry{"zypper", check_packages},
    Entry{"dpkg", check_packages},
    Entry{"apk", check_packages},
    Entry{"snap", check_packages},
    // services and power
    Entry{"systemctl", check_systemctl},
    Entry{"loginctl", check_systemctl},
    Entry{"service", check_service},
    Entry{"rc-service", check_service},
    Entry{"chkconfig", check_service},
    Entry{"update-rc.d", check_service},
    Entry{"shutdown", check_power},
    Entry{"reboot", check_power},
    Entry{"halt", check_power},
    Entry{"poweroff", check_power},
    Entry{"init", check_init},
    Entry{"telinit", check_init},
    // security and network
    Entry{"setenforce", check_setenforce},
    Entry{"iptables", check_firewall},
    Entry{"ip6tables", check_firewall},
    Entry{"iptables-legacy", check_firewall},
    Entry{"iptables-nft", check_firewall},
    Entry{"ip6tables-legacy", check_firewall},
    Entry{"ip6tables-nft", check_firewall},
    Entry{"ebtables", check_firewall},
    Entry{"arptables", check_firewall},
    Entry{"nft", check_firewall},
    Entry{"ufw", check_firewall},
    Entry{"firewall-cmd", check_firewall},
    Entry{"ip", check_network},
    Entry{"ifconfig", check_network},
    Entry{"ifdown", check_network},
    Entry{"nmcli", check_network},
    Entry{"route", check_network},
    Entry{"dhclient", check_network},
    Entry{"sysctl", check_sysctl},
    Entry{"grubby", check_boot_arguments},
    Entry{"kernelstub", check_boot_arguments},
    // processes and accounts
    Entry{"kill", check_kill},
    Entry{"pkill", check_pkill},
    Entry{"killall", check_pkill},
    Entry{"killall5", check_pkill},
    Entry{"userdel", check_accounts},
    Entry{"deluser", check_accounts},
    Entry{"groupdel", check_accounts},
    Entry{"delgroup", check_accounts},
    Entry{"usermod", check_accounts},
    Entry{"passwd", check_accounts},
    Entry{"chage", check_accounts},
    Entry{"chsh", check_accounts},
    Entry{"gpasswd", check_accounts},
    Entry{"crontab", check_crontab},
    // tools with data of their own
    Entry{"git", check_git},
    Entry{"docker", check_containers},
    Entry{"podman", check_containers},
    Entry{"nerdctl", check_containers},
    Entry{"docker-compose", check_compose},
    Entry{"podman-compose", check_compose},
    Entry{"kubectl", check_kubectl},
    Entry{"oc", check_kubectl},
    Entry{"terraform", check_infrastructure},
    Entry{"tofu", check_infrastructure},
    Entry{"pulumi", check_infrastructure},
    Entry{"cdk", check_infrastructure},
    Entry{"aws", check_cloud_storage},
    Entry{"gsutil", check_cloud_storage},
    Entry{"gcloud", check_cloud_storage},
    Entry{"az", check_cloud_storage},
    Entry{"rclone", check_cloud_storage},
    Entry{"s3cmd", check_cloud_storage},
    Entry{"mc", check_cloud_storage},
    Entry{"dropdb", check_database_admin},
    Entry{"dropuser", check_database_admin},
    Entry{"mysqladmin", check_database_admin},
    Entry{"virsh", check_virsh},
};

Check check_for(std::string_view name, std::string_view written) {
    if (written.find("/init.d/") != std::string_view::npos) {
        return check_service;
    }
    if (name.starts_with("mkfs.")) {
        return check_mkfs;
    }
    for (const auto& entry : kChecks) {
        if (entry.name == name) {
            return entry.check;
        }
    }
    if (is_database_client(name)) {
        return check_database_client;
    }
    if (is_interpreter(name) && !is_shell(name)) {
        return check_interpreter_code;
    }
    return nullptr;
}

bool asks_for_help(std::span<const Word> args) {
    return std::any_of(args.begin(), args.end(),
                       [](const Word& w) { return w.text == "--help" || w.text == "--version"; });
}

// `$SUDO rm -rf /`: a program taken from a variable may be empty or a
// wrapper, so the words after it are judged as the command.
std::size_t judged_program(const Command& c) {
    std::size_t program = c.program;
    std::vector<std::size_t> ignored;
    while (program + 1 < c.words.size() && c.words[program].is_single_expansion()) {
        program = skip_wrappers(c.words, program + 1, ignored);
    }
    return program;
}

Word with_root(const Word& w, const Word& root) {
    Word out;
    for (std::size_t i = 0; i < w.text.size(); ++i) {
        if (w.text.compare(i, 2, "{}") == 0) {
            out.text += root.text;
            out.quoting += root.quoting;
            ++i;
        } else {
            out.text.push_back(w.text[i]);
            out.quoting.push_back(w.quoting[i]);
        }
    }
    return out;
}

// find ROOT -exec CMD {} \; runs CMD on everything under ROOT unless a test
// such as -name narrows what it matches.
void check_find_action(const Invocation& in, Check check, Findings& out) {
    const auto& parent = in.script.commands[in.command().parent];
    const auto shape = find_shape(parent.arguments());
    if (shape.narrowed) {
        check(in, out);
        return;
    }
    for (const auto& root : shape.roots) {
        std::vector<Word> args;
        args.reserve(in.args.size());
        for (const auto& w : in.args) {
            args.push_back(with_root(w, root));
        }
        Invocation over_root = in;
        over_root.args = args;
        over_root.over_tree = true;
        check(over_root, out);
    }
}

void check_program(const Script& script, std::size_t index, const Variables& vars, int depth,
                   Findings& out) {
    const auto& c = script.commands[index];
    const auto program = judged_program(c);
    if (program >= c.words.size() || c.words[program].has_expansion()) {
        return;
    }
    const auto& written = c.words[program].text;
    const auto name = base_name(written);
    const auto args = std::span<const Word>(c.words).subspan(program + 1);
    if (asks_for_help(args)) {
        return;
    }
    const Check check = check_for(name, written);
    if (check == nullptr) {
        return;
    }
    const Invocation in{script, index, name, args, vars, false, depth};
    if (c.origin == Origin::find_action && c.parent != kNoCommand) {
        check_find_action(in, check, out);
    } else {
        check(in, out);
    }
}

bool is_declaration(std::string_view name) {
    return name == "export" || name == "declare" || name == "local" || name == "readonly" ||
           name == "typeset";
}

// NAME=value on its own, or after export/declare/local, sets NAME for the
// commands that follow.
void remember_assignments(const Command& c, Variables& vars) {
    std::span<const Word> words;
    if (!c.has_program()) {
        words = c.words;
    } else if (is_declaration(c.program_name())) {
        words = c.arguments();
    } else {
        return;
    }
    for (const auto& w : words) {
        const auto eq = w.text.find('=');
        if (eq == std::string::npos || eq == 0 || w.quoting[0] == 'l' || w.text.starts_with("-")) {
            continue;
        }
        Word value;
        value.text = w.text.substr(eq + 1);
        value.quoting = w.quoting.substr(eq + 1);
        const auto expanded = expand(value, vars);
        auto name = w.text.substr(0, eq);
        if (!name.empty() && name.back() == '+') {
            name.pop_back();
        }
        if (expanded.unknown.empty()) {
            vars.assign(std::move(name), expanded.text);
        } else {
            vars.assign_unknown(std::move(name));
        }
    }
}

void classify_into(std::string_view text, int depth, Findings& out) {
    const Script script = read_commands(text);
    Variables vars;
    for (std::size_t i = 0; i < script.commands.size(); ++i) {
        const auto& c = script.commands[i];
        check_redirects(c, vars, out);
        check_program(script, i, vars, depth, out);
        remember_assignments(c, vars);
    }
    check_downloads_run(script, out);
    check_fork_bombs(script, out);
    check_piped_text(script, out);
}

}  // namespace

// How deep program code may nest command text is bounded where the code is
// read (check_interpreter_code).
void check_command_text(std::string_view text, int depth, Findings& out) {
    classify_into(text, depth, out);
}

std::vector<Finding> classify_command(std::string_view command) {
    Findings findings;
    classify_into(command, 0, findings);
    return findings.take();
}

}  // namespace nolu::safety
