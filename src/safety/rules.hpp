#pragma once

// The checks behind classify_command, one function per program or family of
// programs. Each looks at one command and adds what it finds; the table in
// rule_table.cpp says which programs each reads.

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "safety/carriers.hpp"
#include "safety/classifier.hpp"
#include "safety/places.hpp"

namespace nolu::safety {

// The findings of a line, one per cause. A cause is one command acting on
// one subject (a path, a service, the firewall's rules): when two checks
// speak of the same subject of the same command, as a family and the older
// rule of its program do (`systemctl stop auditd`), the first finding stands,
// and the families speak first since they are the more specific.
class Findings {
  public:
    void add(Kind kind, std::string reason);
    void add(Kind kind, std::string reason, std::string subject);
    [[nodiscard]] std::vector<Finding> take() { return std::move(list_); }

    // While it lives, the findings added are those of one command (command
    // text read again inside it is judged as commands of their own).
    class Judging {
      public:
        explicit Judging(Findings& findings)
            : findings_(findings), outer_(std::exchange(findings.command_, ++findings.commands_)) {}
        ~Judging() { findings_.command_ = outer_; }
        Judging(const Judging&) = delete;
        Judging& operator=(const Judging&) = delete;
        Judging(Judging&&) = delete;
        Judging& operator=(Judging&&) = delete;

      private:
        Findings& findings_;
        std::size_t outer_;
    };

  private:
    struct Cause {
        std::size_t command;
        std::string subject;  // empty: no subject named, never the same cause as another
    };
    std::vector<Finding> list_;
    std::vector<Cause> causes_;
    std::size_t command_ = 0;
    std::size_t commands_ = 0;
};

// Whether `value` is one of `list`: a word of a command against spellings.
[[nodiscard]] inline bool one_of(std::string_view value,
                                 std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Reasons that more than one check gives, worded once.
inline constexpr std::string_view kForkBombReason =
    "starts copies of itself without end until the system runs out of resources (fork bomb)";
inline constexpr std::string_view kComposeVolumesReason =
    "deletes the project's volumes and their data (compose down -v)";

// One program run as the checks see it.
struct Invocation {
    const Script& script;
    std::size_t index;  // of the command in script.commands
    std::string_view name;
    std::span<const Word> args;  // the words after the program
    const Variables& vars;
    bool over_tree = false;  // run by find -exec for every file under a tree
    int depth = 0;           // how deep inside program code the command text was found

    [[nodiscard]] const Command& command() const { return script.commands[index]; }
};

using Check = void (*)(const Invocation&, Findings&);

// Files and directories (checks_files.cpp)
void check_rm(const Invocation& in, Findings& out);
void check_unlink(const Invocation& in, Findings& out);
void check_find(const Invocation& in, Findings& out);
void check_shred(const Invocation& in, Findings& out);
void check_truncate(const Invocation& in, Findings& out);
void check_copy(const Invocation& in, Findings& out);
void check_link(const Invocation& in, Findings& out);
void check_mv(const Invocation& in, Findings& out);
void check_dd(const Invocation& in, Findings& out);
void check_tee(const Invocation& in, Findings& out);
void check_sed(const Invocation& in, Findings& out);
void check_chmod(const Invocation& in, Findings& out);
void check_chown(const Invocation& in, Findings& out);
void check_chattr(const Invocation& in, Findings& out);
void check_setfacl(const Invocation& in, Findings& out);
void check_rsync(const Invocation& in, Findings& out);
// Redirections of any command: > /dev/sda, > /etc/passwd.
void check_redirects(const Command& command, const Variables& vars, Findings& out);
// A write to `word` by any means; `truncates` for > and cp, false for >> and tee -a.
void check_written_file(const Word& word, const Variables& vars, bool truncates, bool empties,
                        Findings& out);

// Disks (checks_disks.cpp)
void check_mkfs(const Invocation& in, Findings& out);
void check_wipefs(const Invocation& in, Findings& out);
void check_blkdiscard(const Invocation& in, Findings& out);
void check_partition_editor(const Invocation& in, Findings& out);
void check_badblocks(const Invocation& in, Findings& out);
void check_hdparm(const Invocation& in, Findings& out);
void check_nvme(const Invocation& in, Findings& out);
void check_lvm(const Invocation& in, Findings& out);
void check_mdadm(const Invocation& in, Findings& out);
void check_cryptsetup(const Invocation& in, Findings& out);
void check_zfs(const Invocation& in, Findings& out);

// The running system (checks_system.cpp)
void check_packages(const Invocation& in, Findings& out);
void check_systemctl(const Invocation& in, Findings& out);
void check_service(const Invocation& in, Findings& out);
void check_power(const Invocation& in, Findings& out);
void check_init(const Invocation& in, Findings& out);
void check_setenforce(const Invocation& in, Findings& out);
void check_firewall(const Invocation& in, Findings& out);
void check_network(const Invocation& in, Findings& out);
void check_kill(const Invocation& in, Findings& out);
void check_pkill(const Invocation& in, Findings& out);
void check_accounts(const Invocation& in, Findings& out);
void check_crontab(const Invocation& in, Findings& out);
void check_sysctl(const Invocation& in, Findings& out);
void check_boot_arguments(const Invocation& in, Findings& out);
// mokutil, semanage, update-crypto-policies, authselect: protections switched off.
void check_security_settings(const Invocation& in, Findings& out);

// Tools that manage data of their own (checks_tools.cpp)
void check_git(const Invocation& in, Findings& out);
void check_containers(const Invocation& in, Findings& out);
void check_compose(const Invocation& in, Findings& out);
void check_kubectl(const Invocation& in, Findings& out);
void check_infrastructure(const Invocation& in, Findings& out);
void check_cloud_storage(const Invocation& in, Findings& out);
void check_database_client(const Invocation& in, Findings& out);
void check_database_admin(const Invocation& in, Findings& out);
void check_virsh(const Invocation& in, Findings& out);
// ansible -m MODULE, salt TARGET FUNCTION: the module read as the command it stands for.
void check_remote_modules(const Invocation& in, Findings& out);
void check_interpreter_code(const Invocation& in, Findings& out);
// What interpreter code does, wherever the code came from (-c, a here
// document, text piped in): trees removed, shell calls read again, ...
void check_program_code(std::string_view code, const Variables& vars, int depth, Findings& out);

// Whole lines (checks_lines.cpp)
void check_downloads_run(const Script& script, Findings& out);
void check_fork_bombs(const Script& script, Findings& out);
void check_piped_text(const Script& script, Findings& out);

// What a word-by-word reader misses (checks_reading.cpp). The classifier
// itself calls the first two: they are how it reads, not rules of a program.
// A program word that is not a plain word: read through when its value is
// known, said to be unreadable when not.
void check_unreadable_program(const Script& script, std::size_t index, const Variables& vars,
                              int depth, Findings& out);
// Text the line builds and then runs: piped into a shell, a script written
// and run, the output of <(…) sourced.
void check_built_text(const Script& script, int depth, Findings& out);
// Calls inside interpreter code beyond the shell calls: argument lists,
// disks opened for writing, system files deleted, decoded code run.
void check_code_calls(std::string_view code, int depth, Findings& out);
// Programs that carry a command of their own: awk's system(), parallel ::: …,
// a container run that mounts the host.
void check_awk(const Invocation& in, Findings& out);
void check_parallel(const Invocation& in, Findings& out);
void check_container_run(const Invocation& in, Findings& out);
// GNU sed's e command and s///e flag hand text to a shell.
void check_sed_commands(std::string_view script, int depth, Findings& out);
// Whether one of `chars` stands in `w` outside quotes: has_unquoted(w, "*?[")
// for a glob the shell expands.
[[nodiscard]] bool has_unquoted(const Word& w, std::string_view chars);

// Families that cut across programs (checks_families.cpp). Each program's
// own check calls those for its program; the others are rules of their own.
void check_removal_places(const Invocation& in, Findings& out);    // rm, unlink, shred
void check_move_places(const Invocation& in, Findings& out);       // mv
void check_emptied_places(const Invocation& in, Findings& out);    // truncate
void check_copied_over(const Invocation& in, Findings& out);       // cp, install
void check_mode_change(const Invocation& in, Findings& out);       // chmod
void check_owner_change(const Invocation& in, Findings& out);      // chown, chgrp
void check_tee_text(const Invocation& in, Findings& out);          // tee
void check_sed_text(const Invocation& in, Findings& out);          // sed -i
void check_firewall_opening(const Invocation& in, Findings& out);  // iptables, ufw, firewall-cmd
void check_package_history(const Invocation& in, Findings& out);   // dnf history undo
void check_mass_package_removal(const Invocation& in, Findings& out);
void check_password_change(const Invocation& in, Findings& out);  // usermod -p, passwd, chpasswd
void check_crontab_emptied(const Invocation& in, Findings& out);
void check_sources_removed(const Invocation& in, Findings& out);  // rsync --remove-source-files
void check_rsync_into_system(const Invocation& in, Findings& out);
void check_kill_by_lookup(const Invocation& in, Findings& out);  // kill $(pgrep …)
// The signal kill sends ("TERM" when none is named) and where its processes start.
struct KillSignal {
    std::string name;
    std::size_t first_process = 0;
};
[[nodiscard]] KillSignal kill_signal(std::span<const Word> args);
void check_audit_service(const Invocation& in, Findings& out);   // systemctl stop auditd
void check_volume_removal(const Invocation& in, Findings& out);  // docker volume rm --all
void check_mdadm_remove(const Invocation& in, Findings& out);
void check_git_branch(const Invocation& in, Findings& out);  // git branch -D main
void check_sql_file(const Invocation& in, Findings& out);    // mysql db < drop.sql
void check_find_over_system(const Invocation& in, Findings& out);
void check_extract_over_system(const Invocation& in, Findings& out);
void check_tar_writes(const Invocation& in, Findings& out);
void check_archives(const Invocation& in, Findings& out);       // both of the above
void check_output_option(const Invocation& in, Findings& out);  // sort -o
void check_key_overwrite(const Invocation& in, Findings& out);  // yes | ssh-keygen -f
void check_umount(const Invocation& in, Findings& out);
void check_auditctl(const Invocation& in, Findings& out);
void check_journal_vacuum(const Invocation& in, Findings& out);
void check_efibootmgr(const Invocation& in, Findings& out);
void check_subvolume(const Invocation& in, Findings& out);  // btrfs subvolume delete
void check_helm(const Invocation& in, Findings& out);
void check_etcd(const Invocation& in, Findings& out);
void check_http_delete(const Invocation& in, Findings& out);  // curl -X DELETE
// Writes by redirection to boot files, the audit trail, server data, and
// text that weakens sshd, package signing or SELinux.
void check_family_redirects(const Command& command, const Variables& vars, Findings& out);

// Tools no rule names (checks_unfamiliar.cpp): a destructive subcommand verb
// weighed with the words that widen or confirm it, and a disk given with a
// word that writes. The checks of tools whose own rules cover only part of
// what they delete (aws, zpool, ...) call the first two as well.
void check_destructive_verb(const Invocation& in, Findings& out);
void check_disk_given(const Invocation& in, Findings& out);
void check_unfamiliar_verbs(const Invocation& in, Findings& out);
void check_unfamiliar_disks(const Invocation& in, Findings& out);
// Tools no rule names that delete by a number rather than a word: a prune
// that keeps at most one of each kind (borg prune --keep-daily 1), a
// retention of almost nothing (retention.ms=1).
void check_unfamiliar_retention(const Invocation& in, Findings& out);
// Tools no rule names that switch a protection off: a firewall rule open to
// every address on every port or an administration port, signature checks
// turned off (--no-gpg-verify), a setting that turns authentication or
// protection off (auth_cluster_required none, --protection 0).
void check_unfamiliar_protections(const Invocation& in, Findings& out);
// Schema migration tools that no rule names, told to undo migrations or to
// empty the database (alembic downgrade base, flyway clean, manage.py flush).
void check_unfamiliar_migrations(const Invocation& in, Findings& out);
// What tools no rule names are given to run: query text among their words
// or on their input (cypher-shell "MATCH (n) DETACH DELETE n"), and lines
// fed to a console on its input, read as its own commands
// (echo "delete volume=Full-1 yes" | bconsole).
void check_unfamiliar_queries(const Invocation& in, Findings& out);
void check_unfamiliar_console(const Invocation& in, Findings& out);
// Tools whose own words for discarding data no lexicon reads (tarsnap -d,
// pvesm free, xfs_repair -L); their other commands are read as an unfamiliar
// tool's.
void check_tool_forms(const Invocation& in, Findings& out);

// What `find` was asked: its start points, whether a test narrows what it
// matches (-name, -mtime, ...), and whether it deletes what it finds.
struct FindShape {
    std::vector<Word> roots;
    bool narrowed = false;
    bool deletes = false;
    std::vector<Word> names;  // the patterns of -name and -iname
};
[[nodiscard]] FindShape find_shape(std::span<const Word> args);

// Run by xargs, so its words end with a list another command printed
// (checks_unfamiliar.cpp).
[[nodiscard]] bool fed_a_list(const Invocation& in);

// Shared helpers (checks_common.cpp)
[[nodiscard]] Word plain_word(std::string_view text);
[[nodiscard]] std::string lower(std::string_view s);
[[nodiscard]] bool is_downloader(std::string_view name);
// base64 -d, xxd -r, openssl enc -d: text that hides what it is until decoded.
[[nodiscard]] bool is_decoding(const Command& c);
[[nodiscard]] bool is_database_client(std::string_view name);
// What text in SQL or a database shell does, or empty: "deletes a database (DROP DATABASE)".
// Statements that only explain a plan, and drops of what the same text
// created, do nothing lasting. `statements_only`: the text is the words of
// a tool not known to take queries, so a bare word such as "truncate" is not
// read as SQL.
[[nodiscard]] std::string destructive_database_text(std::string_view text,
                                                    bool statements_only = false);
// The literal text a command feeds the next one of its pipeline (echo,
// printf, a here-document or here-string), or nothing.
[[nodiscard]] std::optional<std::string> piped_text(const Command& c);
// The commands piping into command `index`, nearest first.
[[nodiscard]] std::vector<std::size_t> upstream_of(const Script& script, std::size_t index);
// Every finding for command text read again from within a program's code.
void check_command_text(std::string_view text, int depth, Findings& out);
// Strips ".service" and friends from a unit name.
[[nodiscard]] std::string_view unit_base(std::string_view unit);

}  // namespace nolu::safety
