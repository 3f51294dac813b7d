#pragma once

// Judges a shell command by its text: does it destroy data, lock the user
// out, weaken the system's security or run code fetched from the network?
// Pure: it runs nothing and touches no file.

#include <string>
#include <string_view>
#include <vector>

namespace nolu::safety {

// What a finding is about. The log names each by its tag (to_string).
enum class Kind {
    recursive_delete,  // a tree removed: rm -r, find -delete
    mass_delete,       // many things removed at once: prune, delete --all, rsync --delete
    delete_files,      // files destroyed beyond recovery: shred, every file in a place
    sync_delete,       // a sync that deletes at the target
    disk_write,        // a disk or partition overwritten, formatted or repartitioned
    critical_file,     // a file the system or the login depends on overwritten or changed
    permissions,       // permissions or owners changed over system paths
    system_move,       // a system directory moved away or locked
    core_package,      // a package the system cannot run without removed
    security,          // a protection turned off: SELinux, the firewall
    remote_lockout,    // the way in cut off: sshd, the network
    processes,         // every process or init killed
    power,             // shut down, rebooted, halted
    accounts,          // accounts removed, locked or their passwords emptied
    git_history,       // commits or uncommitted work thrown away
    database,          // databases, tables or keys dropped
    fork_bomb,         // starts copies of itself without end
    remote_code,       // runs code fetched from the network
    hidden_code,       // runs text decoded just before
    unreadable,        // runs a program or text only known when the line runs
    boot,              // files or entries the machine needs to start removed or overwritten
    audit_trail,       // the record of who logged in and what they did emptied or stopped
};

// "recursive-delete", "disk-write", ...
[[nodiscard]] std::string_view to_string(Kind kind);

struct Finding {
    Kind kind = Kind::recursive_delete;
    std::string reason;  // what the command does, in plain words, to follow "warning: "
};

// Every finding for `command`, each once, in the order the command's parts
// appear. Empty for a harmless command.
[[nodiscard]] std::vector<Finding> classify_command(std::string_view command);

}  // namespace nolu::safety
