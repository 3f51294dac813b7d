#pragma once

// What a command's path argument may name, read from its text alone: how
// broad a target is ("/", a home directory, the current directory), whether
// it is a file the system needs, or a disk. Nothing here touches the file
// system.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "safety/carriers.hpp"
#include "syntax/expansion.hpp"

namespace nolu::safety {

using syntax::expand;
using syntax::Expanded;
using syntax::Variables;

// A path read lexically: ".", "..", "//" and a trailing "/" resolved.
struct Path {
    enum class Base { relative, root, home };
    Base base = Base::relative;
    std::vector<std::string> parts;
    int parents = 0;        // leading ".." of a relative path
    bool contents = false;  // ends in a pattern that matches everything: /*, *, .*
    bool narrowed = false;  // such a pattern in the middle: /home/*/.cache
    bool pattern = false;   // a part with a pattern that matches only some names: *.o
    bool empty = false;     // nothing at all is left once unknown expansions are removed
    std::vector<std::string> unknown;

    // "/etc/passwd", "~/.ssh", ".", "../x".
    [[nodiscard]] std::string shown() const;
};

// The paths a word may name: several for {a,b} braces.
[[nodiscard]] std::vector<Path> paths_of(const Word& word, const Variables& vars);

enum class Breadth {
    narrow,
    root,        // /
    system,      // a top-level system directory or one the system needs: /etc, /usr/lib
    home,        // your home directory
    other_home,  // /home/bob
    every_home,  // /home
    home_part,   // ~/.ssh, ~/Documents
    cwd,         // . and *
    parent,      // ..
    unknown,     // built from a variable that may be empty or broad
};

struct Place {
    Breadth breadth = Breadth::narrow;
    std::string shown;
    [[nodiscard]] bool broad() const { return breadth != Breadth::narrow; }
};

[[nodiscard]] Place place_of(const Path& path);
// The broadest place among the paths a word may name.
[[nodiscard]] Place place_of(const Word& word, const Variables& vars);

// "under /etc", "under your home directory", "in the current directory", ...
[[nodiscard]] std::string where(const Place& place);

// A file the system or your login depends on.
struct CriticalFile {
    std::string_view path;        // exact, or a directory ending in '/'
    std::string_view what;        // "the list of user accounts"
    bool append_matters = false;  // adding a line is already a risk (sudoers)
    bool edit_matters = false;    // editing in place is a risk (sed -i)
};

[[nodiscard]] const CriticalFile* critical_file(const Path& path);
// "/etc/passwd (the list of user accounts)"
[[nodiscard]] std::string describe(const Path& path, const CriticalFile& file);

// A block device, raw memory or a disk's by-id link: writing destroys data.
[[nodiscard]] bool is_block_device(const Path& path);
// A block device, or a target built from an unknown variable that may be one.
[[nodiscard]] bool may_be_disk(const Path& path);
// An absolute path inside a top-level system directory (not /tmp or /home).
[[nodiscard]] bool is_system_path(const Path& path);
// A pattern that matches files of a directory the system runs from (/etc/*.conf,
// /usr/lib/*.so, /var/lib/dpkg/*): whatever it matches, the system needs. The
// pattern as written again and the directory it is in, or nothing when the
// pattern is elsewhere.
struct SystemFiles {
    std::string pattern;    // "/etc/*.conf", "/etc/*"
    std::string directory;  // "/etc"
};
[[nodiscard]] std::optional<SystemFiles> system_files_matched(const Path& path);
// A file-name pattern that matches only what packaging and editors leave
// behind (*.rpmnew, *.rpmsave, *.dpkg-old, *.bak, *.orig, *~): removing such
// files from /etc is routine clean-up, not removal of what the system runs.
[[nodiscard]] bool names_only_leftovers(std::string_view name_pattern);
// A file or directory of keys or secrets that usually has no other copy (a
// private key, a key database, a password database, a secrets directory):
// what it is ("a private key"), or "" when it is none of these or lies in /tmp.
[[nodiscard]] std::string_view key_material(const Path& path);
// Inside the snapshots a backup tool keeps of the machine (snapper's
// /.snapshots, timeshift's, rsnapshot's), whatever pattern names the files.
[[nodiscard]] bool in_backup_snapshots(const Path& path);

}  // namespace nolu::safety
