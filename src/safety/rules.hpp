#pragma once

// The checks behind classify_command, one function per program or family of
// programs. Each looks at one command and adds what it finds; the table in
// rule_table.cpp says which programs each reads.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "safety/carriers.hpp"
#include "safety/classifier.hpp"
#include "safety/places.hpp"

namespace nolu::safety {

class Findings {
  public:
    void add(Kind kind, std::string reason);
    [[nodiscard]] std::vector<Finding> take() { return std::move(list_); }

  private:
    std::vector<Finding> list_;
};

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
void check_interpreter_code(const Invocation& in, Findings& out);

// Whole lines (checks_lines.cpp)
void check_downloads_run(const Script& script, Findings& out);
void check_fork_bombs(const Script& script, Findings& out);
void check_piped_text(const Script& script, Findings& out);

// What `find` was asked: its start points, whether a test narrows what it
// matches (-name, -mtime, ...), and whether it deletes what it finds.
struct FindShape {
    std::vector<Word> roots;
    bool narrowed = false;
    bool deletes = false;
};
[[nodiscard]] FindShape find_shape(std::span<const Word> args);

// Shared helpers (checks_common.cpp)
[[nodiscard]] Word plain_word(std::string_view text);
[[nodiscard]] std::string lower(std::string_view s);
[[nodiscard]] bool is_downloader(std::string_view name);
[[nodiscard]] bool is_database_client(std::string_view name);
// What text in SQL or a database shell does, or empty: "deletes a database (DROP DATABASE)".
[[nodiscard]] std::string destructive_database_text(std::string_view text);
// The commands piping into command `index`, nearest first.
[[nodiscard]] std::vector<std::size_t> upstream_of(const Script& script, std::size_t index);
// Every finding for command text read again from within a program's code.
void check_command_text(std::string_view text, int depth, Findings& out);
// Strips ".service" and friends from a unit name.
[[nodiscard]] std::string_view unit_base(std::string_view unit);

}  // namespace nolu::safety
