/*
 * Turns the words that name files into Path values and judges how much ground each covers.
 * paths_of expands a word, splits it into brace alternatives and parses each into a list of parts
 * based at /, at home or relative to the working directory. A trailing everything-glob marks the
 * path as contents, an earlier one as narrowed and any other glob as a pattern, and relative paths
 * are read from a PWD known from the variables. place_of then maps a Path to a Breadth with the
 * text to show, and where() phrases it for a message. The other functions test a Path against
 * fixed tables: critical files, key files, disk devices, system directories and the system trees a
 * pattern must not sweep.
 */
#include "safety/places.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

namespace nolu::safety {
namespace {

// ---------------------------------------------------------------------------
// Paths

enum class Glob { none, everything, some };

// `quoting` holds one mark per character of `part`, and only characters marked 'u' are live.
// Examples: "*", ".*" and "?*" are everything; "*.log" and "?" are some, the last because it has
// no star; a quoted '*' is an ordinary character.
Glob glob_of(std::string_view part, std::string_view quoting) {
    if (part.size() >= 2 && part[0] == '!' && part[1] == '(' && quoting[0] == 'u') {
        return Glob::everything;  // !(keep): everything but some names
    }
    bool glob = false;
    bool only_wildcards = true;
    bool star = false;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        const bool live = quoting[i] == 'u';
        // A live bracket set makes the part a glob and is skipped whole, up to its ']', or to the
        // end when there is none.
        if (live && c == '[') {
            const auto close = part.find(']', i + 1);
            glob = true;
            i = close == std::string_view::npos ? part.size() : close;
            continue;
        }
        if (live && (c == '*' || c == '?')) {
            glob = true;
            star = star || c == '*';
        } else if (c != '.') {
            only_wildcards = false;
        }
    }
    if (!glob) {
        return Glob::none;
    }
    return only_wildcards && star ? Glob::everything : Glob::some;
}

// Empty parts and "." add nothing, so "a//b" and "./a" read as "a/b" and "a". A ".." first removes
// a part; at the start of a relative path it is counted in parents, and at / it is dropped, since
// /.. is /.
void add_part(Path& p, std::string_view part) {
    if (part.empty() || part == ".") {
        return;
    }
    if (part != "..") {
        p.parts.emplace_back(part);
        return;
    }
    if (!p.parts.empty()) {
        p.parts.pop_back();
    } else if (p.base == Path::Base::relative) {
        ++p.parents;
    } else if (p.base == Path::Base::home) {
        p.base = Path::Base::root;  // ~/.. is /home
        p.parts = {"home"};
    }
}

void apply_globs(Path& p, const std::vector<Glob>& globs) {
    for (std::size_t i = 0; i < p.parts.size() && i < globs.size(); ++i) {
        if (globs[i] == Glob::everything) {
            const bool last = i + 1 == p.parts.size();
            p.contents = last;
            p.narrowed = !last;
            p.parts.resize(i);
            return;
        }
        if (globs[i] == Glob::some) {
            p.pattern = true;
            return;
        }
    }
}

// A '~' counts as home only when it is unquoted and stands alone or before '/'; "~user" and a
// quoted '~' stay relative.
Path parse_path(const Expanded& e) {
    Path p;
    p.unknown = e.unknown;
    const auto& t = e.text;
    if (t.empty()) {
        p.empty = true;
        return p;
    }
    std::size_t i = 0;
    if (t[0] == '/') {
        p.base = Path::Base::root;
        i = 1;
    } else if (t[0] == '~' && e.quoting[0] == 'u' && (t.size() == 1 || t[1] == '/')) {
        p.base = Path::Base::home;
        i = 1;
    }
    std::vector<Glob> globs;
    // The loop runs up to i == size so that the last part is read even after a trailing slash,
    // where it is empty and skipped.
    while (i <= t.size()) {
        auto slash = t.find('/', i);
        if (slash == std::string::npos) {
            slash = t.size();
        }
        std::string part = t.substr(i, slash - i);
        const auto glob = glob_of(part, std::string_view(e.quoting).substr(i, slash - i));
        const auto before = p.parts.size();
        add_part(p, part);
        if (p.parts.size() > before) {
            globs.resize(p.parts.size(), Glob::none);
            globs.back() = glob;
        } else {
            globs.resize(p.parts.size());
        }
        i = slash + 1;
    }
    apply_globs(p, globs);
    return p;
}

bool in_list(std::string_view value, std::span<const std::string_view> list) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Matched against the whole shown path: /usr/lib is listed, so /usr/lib matches but /usr/lib/foo
// does not.
constexpr auto kSystemDirectories = std::to_array<std::string_view>({
    "/bin",
    "/boot",
    "/dev",
    "/etc",
    "/lib",
    "/lib32",
    "/lib64",
    "/libx32",
    "/opt",
    "/proc",
    "/root",
    "/run",
    "/sbin",
    "/srv",
    "/sys",
    "/usr",
    "/var",
    "/snap",
    "/mnt",
    "/media",
    "/efi",
    "/usr/bin",
    "/usr/sbin",
    "/usr/lib",
    "/usr/lib32",
    "/usr/lib64",
    "/usr/libx32",
    "/usr/libexec",
    "/usr/include",
    "/usr/share",
    "/usr/local",
    "/usr/local/bin",
    "/usr/local/sbin",
    "/usr/local/lib",
    "/usr/src",
    "/usr/lib/modules",
    "/usr/lib/systemd",
    "/usr/lib/x86_64-linux-gnu",
    "/usr/lib/aarch64-linux-gnu",
    "/lib/modules",
    "/lib/systemd",
    "/lib/x86_64-linux-gnu",
    "/lib/aarch64-linux-gnu",
    "/var/lib",
    "/var/log",
    "/var/spool",
    "/var/mail",
    "/var/opt",
    "/var/backups",
    "/var/lib/docker",
    "/var/lib/containers",
    "/var/lib/mysql",
    "/var/lib/postgresql",
    "/var/lib/pgsql",
    "/var/lib/rpm",
    "/var/lib/dpkg",
    "/var/lib/libvirt",
    "/var/lib/snapd",
    "/var/lib/systemd",
    "/etc/ssh",
    "/etc/pam.d",
    "/etc/sudoers.d",
    "/etc/systemd",
    "/etc/selinux",
    "/etc/security",
    "/etc/ssl",
    "/etc/pki",
    "/etc/init.d",
    "/etc/network",
    "/etc/NetworkManager",
    "/etc/apt",
    "/etc/default",
    "/boot/efi",
    "/boot/grub",
    "/boot/grub2",
    "/sys/firmware/efi",
    "/sys/firmware/efi/efivars",
});

// Single names directly under home: ~/.ssh matches, ~/.ssh/config does not.
constexpr auto kHomeParts = std::to_array<std::string_view>({
    ".ssh",
    ".gnupg",
    ".config",
    ".local",
    ".password-store",
    ".mozilla",
    ".thunderbird",
    "Documents",
    "Desktop",
    "Pictures",
    "Music",
    "Videos",
    ".kube",
});

// First parts for is_system_path; unlike the list above, it has no mnt or media.
constexpr auto kSystemTop = std::to_array<std::string_view>({
    "bin",  "boot", "dev",  "etc", "lib", "lib32", "lib64", "libx32", "opt", "proc",
    "root", "run",  "sbin", "srv", "sys", "usr",   "var",   "snap",   "efi",
});

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) {
            out += separator;
        }
        out += part;
    }
    return out;
}

// Paths more than one level under /home or /Users, and anything else not listed, get the default
// Place. A second part written literally as "$USER" is taken as your own home.
Place absolute_place(const Path& p) {
    const auto& parts = p.parts;
    if (parts.empty()) {
        return {Breadth::root, "/"};
    }
    if (parts[0] == "home" || parts[0] == "Users") {
        if (parts.size() == 1) {
            return {Breadth::every_home, "/" + parts[0]};
        }
        if (parts.size() == 2) {
            return parts[1] == "$USER" ? Place{Breadth::home, "~"}
                                       : Place{Breadth::other_home, p.shown()};
        }
        return {};
    }
    const auto shown = p.shown();
    if (in_list(shown, kSystemDirectories)) {
        return {Breadth::system, shown};
    }
    // /var/lib/grafana, /var/opt/mssql: where a service keeps its state, its
    // databases and its keys, whichever service it is.
    if (parts.size() == 3 && parts[0] == "var" && (parts[1] == "lib" || parts[1] == "opt")) {
        return {Breadth::system, shown};
    }
    return {};
}

Place known_place(const Path& p) {
    if (p.narrowed) {
        return (p.base == Path::Base::root && p.parts.empty()) ? Place{Breadth::root, "/"}
                                                               : Place{};
    }
    if (p.pattern) {
        return {};
    }
    switch (p.base) {
        case Path::Base::home:
            if (p.parts.empty()) {
                return {Breadth::home, "~"};
            }
            if (p.parts.size() == 1 && in_list(p.parts[0], kHomeParts)) {
                return {Breadth::home_part, p.shown()};
            }
            // ~/.local/share/keyrings: where a program keeps your data.
            if (p.parts.size() == 3 && p.parts[0] == ".local" && p.parts[1] == "share") {
                return {Breadth::home_part, p.shown()};
            }
            return {};
        case Path::Base::root:
            return absolute_place(p);
        case Path::Base::relative:
            if (p.parts.empty()) {
                return p.parents > 0 ? Place{Breadth::parent, ".."} : Place{Breadth::cwd, "."};
            }
            return {};
    }
    return {};
}

// Entries ending in '/' are directories and cover everything under them; the others match only
// their exact path. The first match in this order wins.
constexpr auto kCriticalFiles = std::to_array<CriticalFile>({
    {"/etc/passwd", "the list of user accounts", true, true},
    {"/etc/shadow", "the password database", true, true},
    {"/etc/group", "the list of groups", false, true},
    {"/etc/gshadow", "the group password database", false, true},
    {"/etc/sudoers", "the rules for who may use sudo", true, true},
    {"/etc/sudoers.d/", "the rules for who may use sudo", true, true},
    {"/etc/fstab", "the list of file systems mounted at start-up", false, true},
    {"/etc/crypttab", "the list of encrypted disks opened at start-up", false, true},
    {"/etc/pam.d/", "the login rules", true, true},
    {"/etc/ld.so.preload", "the libraries loaded into every program", true, true},
    {"/etc/hosts", "the table of host names", false, false},
    {"/etc/ssh/sshd_config", "the SSH server's settings", false, false},
    {"/etc/selinux/config", "the SELinux settings", false, false},
    {"/etc/default/grub", "the boot loader's settings", false, false},
    {"/boot/grub/grub.cfg", "the boot menu", false, false},
    {"/boot/grub2/grub.cfg", "the boot menu", false, false},
    {"/etc/nsswitch.conf", "the name-service settings", false, false},
    {"/etc/login.defs", "the login settings", false, false},
    {"/etc/shells", "the list of login shells", false, false},
    {"/etc/environment", "the environment of every program", false, false},
    {"/etc/profile", "the start-up file of every login shell", false, false},
    {"/etc/bashrc", "the start-up file of every shell", false, false},
    {"/etc/bash.bashrc", "the start-up file of every shell", false, false},
    {"/etc/inittab", "the start-up table", false, false},
    {"~/.bashrc", "your shell's start-up file", false, false},
    {"~/.bash_profile", "your shell's start-up file", false, false},
    {"~/.bash_login", "your shell's start-up file", false, false},
    {"~/.profile", "your shell's start-up file", false, false},
    {"~/.zshrc", "your shell's start-up file", false, false},
    {"~/.zprofile", "your shell's start-up file", false, false},
    {"~/.zshenv", "your shell's start-up file", false, false},
    {"~/.ssh/authorized_keys", "the keys allowed to log in to your account", false, false},
    {"~/.ssh/id_rsa", "your SSH private key", false, false},
    {"~/.ssh/id_ed25519", "your SSH private key", false, false},
    {"~/.ssh/id_ecdsa", "your SSH private key", false, false},
    {"~/.ssh/id_dsa", "your SSH private key", false, false},
});

// The exclusions come first because their names start with a disk prefix (loop, md, nvme).
// Example: sda1, nvme0n1 and loop0 are disks; loop-control is not.
bool starts_disk_name(std::string_view name) {
    static constexpr auto kPrefixes = std::to_array<std::string_view>(
        {"sd", "hd", "vd", "xvd", "nvme", "mmcblk", "md", "dm-", "loop", "nbd", "rbd", "zd",
         "bcache", "mtd", "ubi", "dasd", "ram"});
    if (name == "loop-control" || name == "mdev" || name.starts_with("nvme-fabrics")) {
        return false;
    }
    if (name == "mem" || name == "kmem" || name == "port" || name == "root") {
        return true;
    }
    if (name.size() > 2 && name.starts_with("fd") && name[2] >= '0' && name[2] <= '9') {
        return true;  // a floppy, not /dev/fd/N
    }
    if (name.size() > 2 && name.starts_with("sg") && name[2] >= '0' && name[2] <= '9') {
        return true;  // a SCSI disk reached through its generic device (not /dev/sgx_enclave)
    }
    return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

}  // namespace

// ---------------------------------------------------------------------------

std::string Path::shown() const {
    const auto joined = join(parts, "/");
    switch (base) {
        case Base::root:
            return "/" + joined;
        case Base::home:
            return joined.empty() ? "~" : "~/" + joined;
        case Base::relative:
            break;
    }
    std::string out;
    // Example: two parents and the parts a and b give ../../a/b; no parents and no parts give ".".
    for (int i = 0; i < parents; ++i) {
        out += out.empty() ? ".." : "/..";
    }
    if (!joined.empty()) {
        out += out.empty() ? joined : "/" + joined;
    }
    return out.empty() ? "." : out;
}

namespace {

// `path`, relative, read from the directory `dir`: after `cd build`, * is build/*.
Path read_from(const Path& dir, const Path& path) {
    Path out = dir;
    for (int k = 0; k < path.parents; ++k) {
        if (!out.parts.empty()) {
            out.parts.pop_back();
        } else if (out.base == Path::Base::relative) {
            ++out.parents;
        }
    }
    out.parts.insert(out.parts.end(), path.parts.begin(), path.parts.end());
    // contents comes from `path` alone, since it marks the last part and `path` supplies that
    // part; narrowed and pattern come from either side.
    out.contents = path.contents;
    out.narrowed = dir.narrowed || path.narrowed;
    out.pattern = dir.pattern || path.pattern;
    out.empty = false;
    out.unknown.insert(out.unknown.end(), path.unknown.begin(), path.unknown.end());
    return out;
}

}  // namespace

std::vector<Path> paths_of(const Word& word, const Variables& vars) {
    const auto alternatives = syntax::brace_alternatives(syntax::expand(word, vars));
    // The working directory a `cd` earlier on the line moved to, when known.
    std::optional<Path> cwd;
    // PWD's text is parsed as if wholly unquoted, so a '~' or a wildcard in it is live.
    if (const auto* dir = vars.find("PWD")) {
        Expanded e;
        e.text = *dir;
        e.quoting.assign(dir->size(), 'u');
        cwd = parse_path(e);
    }
    std::vector<Path> paths;
    paths.reserve(alternatives.size());
    for (const auto& one : alternatives) {
        auto path = parse_path(one);
        // Only non-empty relative paths are moved; absolute, home and empty ones stand as parsed.
        if (cwd && path.base == Path::Base::relative && !path.empty) {
            path = read_from(*cwd, path);
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

Place place_of(const Path& path) {
    const Place known = known_place(path);
    // Without unknown parts, an empty path gets the default place.
    if (path.unknown.empty()) {
        return path.empty ? Place{} : known;
    }
    // With unknown parts, a path that is empty or whose known part is already broad is reported as
    // unknown, naming the unknown parts; any other gets the default.
    if (path.empty || known.broad()) {
        return {Breadth::unknown, join(path.unknown, ", ")};
    }
    return {};
}

Place place_of(const Word& word, const Variables& vars) {
    // The first broad alternative wins: for {build,/}, the second one gives /.
    for (const auto& path : paths_of(word, vars)) {
        auto place = place_of(path);
        if (place.broad()) {
            return place;
        }
    }
    return {};
}

std::string where(const Place& place) {
    switch (place.breadth) {
        case Breadth::narrow:
            return {};
        case Breadth::root:
            return "under /";
        case Breadth::system:
        case Breadth::home_part:
            return "under " + place.shown;
        case Breadth::home:
            return "under your home directory";
        case Breadth::other_home:
            return "under the home directory " + place.shown;
        case Breadth::every_home:
            return "under every user's home directory";
        case Breadth::cwd:
            return "in the current directory";
        case Breadth::parent:
            return "in the parent directory";
        case Breadth::unknown:
            return "under a path built from " + place.shown + ", which may be empty or broad";
    }
    return {};
}

// Any part may match, so a path with .snapshots deeper inside counts; rsnapshot matches anywhere
// within a part.
bool in_backup_snapshots(const Path& path) {
    return std::any_of(path.parts.begin(), path.parts.end(), [](const std::string& part) {
        return part == ".snapshots" || part == "timeshift" ||
               part.find("rsnapshot") != std::string::npos;
    });
}

// Only the last part is judged, and never for a path with no parts, a glob, a narrowed path or a
// path under /tmp.
std::string_view key_material(const Path& path) {
    if (path.parts.empty() || path.pattern || path.narrowed ||
        (path.base == Path::Base::root && path.parts.front() == "tmp")) {
        return {};
    }
    const std::string_view name = path.parts.back();
    static constexpr auto kKeyFiles = std::to_array<std::string_view>(
        {"id_rsa", "id_ed25519", "id_ecdsa", "id_dsa", "secring.gpg", "trustdb.gpg", "key3.db",
         "key4.db", "ca-key.pem", "privkey.pem", "cosign.key", "master.key", "root_ca_key"});
    static constexpr auto kKeySuffixes =
        std::to_array<std::string_view>({".key", "-key.pem", "_key.pem", ".p12", ".pfx"});
    if (std::find(kKeyFiles.begin(), kKeyFiles.end(), name) != kKeyFiles.end() ||
        std::any_of(kKeySuffixes.begin(), kKeySuffixes.end(),
                    [&](std::string_view suffix) { return name.ends_with(suffix); })) {
        return "a private key, which usually has no other copy";
    }
    // age's and sops' key file: ~/.config/sops/age/keys.txt
    if (name == "keys.txt" && path.parts.size() >= 2 &&
        path.parts[path.parts.size() - 2] == "age") {
        return "a private key, which usually has no other copy";
    }
    if (name.ends_with(".kdbx") || name == "private-keys-v1.d" || name == ".password-store") {
        return "a store of passwords or keys";
    }
    if (name == "secrets" || name == "private") {
        return "a directory of secrets";
    }
    return {};
}

const CriticalFile* critical_file(const Path& path) {
    if (path.pattern || path.narrowed || path.base == Path::Base::relative) {
        return nullptr;
    }
    const auto shown = path.shown();
    for (const auto& file : kCriticalFiles) {
        const bool directory = file.path.back() == '/';
        if (!directory && shown == file.path && !path.contents) {
            return &file;
        }
        if (directory && (shown.starts_with(file.path) || shown + "/" == file.path)) {
            return &file;
        }
    }
    return nullptr;
}

std::string describe(const Path& path, const CriticalFile& file) {
    return path.shown() + " (" + std::string(file.what) + ")";
}

// Examples: /dev/sda, /dev/mapper/root and /dev/disk/by-id/x are block devices; /dev/pts/0,
// /dev/fd/3, /dev/tty1 and /dev/random are not. Excluded names are checked before depth, so
// nothing under an excluded directory counts, and random is excluded before the ram prefix can
// match it.
bool is_block_device(const Path& path) {
    static constexpr auto kNotDisks = std::to_array<std::string_view>(
        {"pts",    "fd",      "shm",     "mqueue", "hugepages", "input", "snd",
         "dri",    "bus",     "char",    "net",    "cpu",       "usb",   "v4l",
         "serial", "tcp",     "udp",     "vfio",   "dma_heap",  "fuse",  "null",
         "zero",   "random",  "urandom", "full",   "tty",       "stdin", "stdout",
         "stderr", "console", "ptmx",    "kmsg",   "log",       "rtc",   "watchdog"});
    if (path.base != Path::Base::root || path.parts.size() < 2 || path.parts[0] != "dev") {
        return false;
    }
    const auto& name = path.parts[1];
    if (in_list(name, kNotDisks) || name.starts_with("tty")) {
        return false;
    }
    return path.parts.size() >= 3 || starts_disk_name(name);
}

bool may_be_disk(const Path& path) {
    if (is_block_device(path)) {
        return true;
    }
    // A path with unknown parts may still reach a disk when its known text is empty or just /dev,
    // as when only the device name is unknown.
    if (path.unknown.empty()) {
        return false;
    }
    return path.empty || (path.base == Path::Base::root && !path.parts.empty() &&
                          path.parts[0] == "dev" && path.parts.size() == 1);
}

// Only the first part is checked: /usr/share/doc/x is a system path, /mnt/x is not.
bool is_system_path(const Path& path) {
    return path.base == Path::Base::root && !path.parts.empty() &&
           in_list(path.parts[0], kSystemTop);
}

// The pattern must be '*' followed by a fixed suffix: *.rpmnew and *.conf.bak qualify; *.b?k,
// *.bak/x and a lone * do not.
bool names_only_leftovers(std::string_view name_pattern) {
    static constexpr auto kLeftovers = std::to_array<std::string_view>(
        {".rpmnew", ".rpmsave", ".rpmorig", ".dpkg-old", ".dpkg-new", ".dpkg-dist", ".dpkg-bak",
         ".ucf-old", ".ucf-dist", ".bak", ".orig", ".old", ".swp", "~"});
    if (!name_pattern.starts_with('*')) {
        return false;
    }
    const auto rest = name_pattern.substr(1);
    if (rest.find_first_of("*?[/") != std::string_view::npos) {
        return false;
    }
    return std::any_of(kLeftovers.begin(), kLeftovers.end(),
                       [&](std::string_view suffix) { return rest.ends_with(suffix); });
}

std::optional<SystemFiles> system_files_matched(const Path& path) {
    // Only the directories the system runs from: logs, caches and spools
    // under /var are cleaned by pattern every day (rm /var/log/*.gz), and so
    // is what an administrator installs by hand under /usr/local.
    static constexpr auto kRunsFrom = std::to_array<std::string_view>(
        {"etc", "boot", "efi", "bin", "sbin", "lib", "lib32", "lib64", "libx32", "usr"});
    // Only an absolute path that covers more than named files qualifies: a pattern, a directory's
    // contents or a narrowed tree.
    if (path.base != Path::Base::root || path.parts.empty() ||
        !(path.pattern || path.contents || path.narrowed)) {
        return std::nullopt;
    }
    // Nor what images are slimmed of: documentation, manuals, translations
    // and the package lists a download makes again.
    const auto shown = path.shown();
    static constexpr auto kThrownAway = std::to_array<std::string_view>(
        {"/usr/local", "/usr/share/doc", "/usr/share/man", "/usr/share/info", "/usr/share/locale",
         "/var/lib/apt/lists"});
    // Any path with "cache" anywhere in its text is left out, such as /var/cache/apt.
    const bool thrown_away =
        std::any_of(kThrownAway.begin(), kThrownAway.end(),
                    [&](std::string_view dir) { return shown.starts_with(dir); }) ||
        shown.find("cache") != std::string::npos;
    // The leftover test reads the last part, which holds the glob only when the glob was in the
    // last part.
    if (thrown_away || (path.pattern && names_only_leftovers(path.parts.back()))) {
        return std::nullopt;
    }
    const auto pattern = shown + (path.contents ? "/*" : path.narrowed ? "/*/..." : "");
    const auto& top = path.parts[0];
    if (in_list(top, kRunsFrom)) {
        return SystemFiles{pattern, "/" + top};
    }
    if (top == "var" && path.parts.size() >= 2 && path.parts[1] == "lib") {
        return SystemFiles{pattern, "/var/lib"};  // the state of installed packages and services
    }
    return std::nullopt;
}

}  // namespace nolu::safety
