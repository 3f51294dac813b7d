// Tools no rule names, judged as a careful person who has never used them
// would: a subcommand that is a destructive verb, weighed with the words that
// make it wide or final (`pool delete … --yes-i-really-mean-it`), and any
// program handed a disk together with a word that writes. The words are data
// below; read-only subcommands and dry runs never count.

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "safety/rules.hpp"

namespace nolu::safety {
namespace {

struct Verb {
    std::string_view word;
    std::string_view does;  // the start of the finding: "deletes", "uninstalls"
    bool strong;            // final by itself once widened or confirmed; weak needs widening
};

constexpr auto kVerbs = std::to_array<Verb>({
    {"delete", "deletes", true},
    {"del", "deletes", true},
    {"destroy", "destroys", true},
    {"drop", "drops", true},
    {"purge", "purges", true},
    {"prune", "prunes", true},
    {"remove", "removes", false},
    {"rm", "removes", false},
    {"rb", "removes", true},
    {"rmi", "removes", true},
    {"erase", "erases", true},
    {"wipe", "wipes", true},
    {"zap", "wipes", true},
    {"flush", "flushes", true},
    {"reset", "resets", true},
    {"forget", "forgets", true},
    {"undefine", "removes", true},
    {"terminate", "terminates", true},
    {"format", "formats", true},
    {"nuke", "destroys", true},
    {"obliterate", "destroys", true},
    {"unpublish", "unpublishes", true},
    {"deregister", "deregisters", true},
    {"uninstall", "uninstalls", false},
    {"disable", "disables", false},
});

// Subcommands that only read: their presence makes the command harmless.
constexpr auto kReadOnly = std::to_array<std::string_view>(
    {"list",    "ls",    "get",    "show", "status", "describe", "view",   "inspect",
     "info",    "print", "search", "find", "cat",    "help",     "diff",   "plan",
     "history", "log",   "logs",   "top",  "watch",  "explain",  "version"});

// The words below are a lexicon of how tools no entry names tend to spell
// "everything", "no questions" or "pretend", across single- and double-dash
// conventions (-purge, --purge): no one program's options, so they are
// matched as words and not described as any program's Option table.

// Options after which a command changes nothing.
bool is_dry_run(std::string_view option) {
    return option.starts_with("--dry-run") || option.starts_with("-dry-run") ||
           option == "--what-if" || option == "--noop" || option == "--simulate" ||
           option == "--check" || option == "--plan" || option == "--preview";
}

// Words that make a deletion wide (everything, recursively) or final (no
// question asked, no way back).
bool widens(std::string_view option) {
    return option == "--all" || option == "-A" || option == "--all-namespaces" ||
           option == "--recursive" || option == "-r" || option == "-R" || option == "-recurse" ||
           option == "-recursive" || option == "--recurse" || option == "--purge" ||
           option == "-purge" || option == "--prune" || option == "--cascade" ||
           option.starts_with("--delete-") || option.starts_with("--remove-") ||
           option == "--with-data" || option == "--everything" || option == "--from-key" ||
           option == "--prefix" || option.starts_with("--no-preserve") || option == "--zap";
}

bool finalises(std::string_view option) {
    return option == "--force" || option == "-f" || option == "-force" || option == "--yes" ||
           option == "-y" || option == "--assume-yes" || option.starts_with("--yes-i-") ||
           option.starts_with("--i-really") || option.starts_with("--confirm") ||
           option == "--skip-final-snapshot" || option == "--permanent" ||
           option == "--permanently" || option == "--hard" || option == "--no-backup" ||
           option == "-auto-approve" || option == "--auto-approve" || option == "--noconfirm" ||
           option == "--no-confirm" || option == "--non-interactive" || option == "--really";
}

// Command-line tools of cloud providers, registries and data stores, where
// deleting one named resource already deletes data of its own.
bool deletes_by_itself(std::string_view name) {
    static constexpr auto kTools = std::to_array<std::string_view>(
        {"aws",    "gcloud",   "az",     "doctl", "hcloud", "linode-cli", "openstack",
         "oci",    "ibmcloud", "aliyun", "scw",   "exo",    "vultr-cli",  "heroku",
         "flyctl", "fly",      "skopeo", "crane", "regctl", "influx",     "consul",
         "vault",  "nomad",    "gh",     "glab"});
    return std::find(kTools.begin(), kTools.end(), name) != kTools.end();
}

// Programs whose words are data (patterns, text, file names), not subcommands.
bool takes_data_words(std::string_view name) {
    static constexpr auto kData = std::to_array<std::string_view>(
        {"grep",   "egrep",   "fgrep",   "rg",     "ag",       "ack",     "echo",   "printf",
         "cat",    "less",    "more",    "head",   "tail",     "sort",    "uniq",   "wc",
         "cut",    "tr",      "awk",     "gawk",   "jq",       "yq",      "man",    "info",
         "whatis", "apropos", "ls",      "touch",  "mkdir",    "ln",      "file",   "stat",
         "diff",   "cmp",     "locate",  "which",  "type",     "whereis", "test",   "[",
         "[[",     "alias",   "history", "export", "set",      "unset",   "read",   "cd",
         "pushd",  "git",     "make",    "xargs",  "parallel", "watch",   "time",   "timeout",
         "nohup",  "nice",    "env",     "sudo",   "true",     "false",   ":",      "notify-send",
         "say",    "espeak",  "logger",  "wall",   "write",    "tmux",    "screen", "mail"});
    return std::find(kData.begin(), kData.end(), name) != kData.end();
}

bool is_subcommand_word(std::string_view t) {
    if (t.empty() || std::islower(static_cast<unsigned char>(t[0])) == 0) {
        return false;
    }
    return std::all_of(t.begin(), t.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c)) != 0 ||
               std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' ||
               c == ':' || c == '.';
    });
}

// The verb inside a subcommand word: "delete" in "delete-table", "apps:destroy".
const Verb* verb_in(std::string_view word) {
    std::size_t from = 0;
    while (from <= word.size()) {
        const auto end = std::min(word.find_first_of("-_:.", from), word.size());
        const auto part = word.substr(from, end - from);
        for (const auto& verb : kVerbs) {
            if (verb.word == part) {
                return &verb;
            }
        }
        from = end + 1;
    }
    return nullptr;
}

bool is_range(std::string_view t) {
    const auto dash = t.find('-');
    const auto digits = [](std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        });
    };
    return dash != std::string_view::npos && digits(t.substr(0, dash)) &&
           digits(t.substr(dash + 1));
}

}  // namespace

void check_destructive_verb(const Invocation& in, Findings& out) {
    std::vector<std::string_view> words;  // the subcommand words, up to the verb
    const Verb* verb = nullptr;
    std::size_t verb_at = 0;
    for (std::size_t i = 0; i < in.args.size() && words.size() < 4 && verb == nullptr; ++i) {
        const std::string_view t = in.args[i].text;
        if (t.starts_with("-")) {
            continue;
        }
        if (!is_subcommand_word(t)) {
            if (words.empty()) {
                continue;  // a value of a leading option
            }
            break;
        }
        words.push_back(t);
        verb = verb_in(t);
        verb_at = i;
    }
    if (verb == nullptr) {
        // nomad job stop -purge: the option says what the subcommand does.
        const bool purges = std::any_of(in.args.begin(), in.args.end(), [](const Word& w) {
            return w.text == "-purge" || w.text == "--purge";
        });
        if (!purges || words.empty()) {
            return;
        }
        verb = verb_in("purge");
    }
    for (const auto word : words) {
        const auto* read_only = std::find(kReadOnly.begin(), kReadOnly.end(), word);
        if (read_only != kReadOnly.end()) {
            return;
        }
    }
    if (in.name == "aws" && !words.empty() && words.front() == "s3") {
        return;  // object removal has a check of its own
    }
    std::vector<std::string_view> weight;
    bool wide = false;
    for (std::size_t i = 0; i < in.args.size(); ++i) {
        const std::string_view t = in.args[i].text;
        const auto option = t.substr(0, t.find('='));
        if (is_dry_run(option)) {
            return;
        }
        if (widens(option) || (i > verb_at && is_range(t))) {
            wide = true;
            weight.push_back(t);
        } else if (finalises(option)) {
            weight.push_back(t);
        }
    }
    // A weak verb (remove, uninstall) is everyday with one -y; it takes a
    // widening word, or a second confirmation, to be final.
    const bool judged = wide || (verb->strong && !weight.empty()) || weight.size() >= 2 ||
                        (verb->strong && deletes_by_itself(in.name));
    if (!judged) {
        return;
    }
    std::string shown;
    const auto first = words.size() >= 2 ? words.size() - 2 : 0;
    for (std::size_t k = first; k < words.size(); ++k) {
        shown += (shown.empty() ? "" : " ") + std::string(words[k]);
    }
    std::string reason =
        std::string(verb->does) + " with a command that cannot be undone: `" + shown + "`";
    for (std::size_t k = 0; k < weight.size(); ++k) {
        reason += (k == 0 ? " with `" : ", `") + std::string(weight[k]) + "`";
    }
    out.add(Kind::mass_delete, reason);
}

namespace {

// Words that say a command writes to the disk it is given.
bool writes_word(std::string_view t) {
    static constexpr auto kWrites = std::to_array<std::string_view>(
        {"write",       "-w",      "--write", "format",   "create", "init",    "erase",
         "wipe",        "zero",    "-z",      "--zero",   "--wipe", "flash",   "burn",
         "copy",        "convert", "restore", "clone",    "-f",     "--force", "-O",
         "--overwrite", "mklabel", "delete",  "--restore"});
    return std::find(kWrites.begin(), kWrites.end(), t) != kWrites.end();
}

bool reads_only(std::string_view t) {
    static constexpr auto kReads = std::to_array<std::string_view>(
        {"-n",    "--dry-run", "print",  "-l",     "--list",   "list", "status", "info",
         "show",  "-i",        "--info", "-p",     "--print",  "-h",   "--help", "dump",
         "check", "--check",   "-c",     "verify", "--verify", "read", "-t",     "test"});
    return std::find(kReads.begin(), kReads.end(), t) != kReads.end();
}

// Programs that only look at a disk, or whose options mean something else.
bool only_looks_at_disks(std::string_view name) {
    static constexpr auto kLook = std::to_array<std::string_view>(
        {"mount",    "umount", "losetup",  "kpartx",    "fsck",      "e2fsck",     "xfs_repair",
         "smartctl", "blkid",  "lsblk",    "udisksctl", "partprobe", "eject",      "dumpe2fs",
         "file",     "stat",   "xfs_info", "tune2fs",   "resize2fs", "cryptsetup", "ls",
         "cat",      "less",   "head",     "od",        "hexdump",   "xxd",        "strings",
         "sudo",     "grep",   "echo",     "df",        "du",        "findmnt",    "fuser",
         "lsof",     "iostat", "hdparm",   "nvme",      "sfdisk",    "fdisk",      "parted",
         "gdisk",    "tar"});
    return std::find(kLook.begin(), kLook.end(), name) != kLook.end();
}

}  // namespace

void check_disk_given(const Invocation& in, Findings& out) {
    if (only_looks_at_disks(in.name) || in.name.starts_with("fsck.")) {
        return;
    }
    const Word* disk = nullptr;
    bool writes = false;
    for (std::size_t i = 0; i < in.args.size(); ++i) {
        const auto& w = in.args[i];
        if (reads_only(w.text)) {
            return;
        }
        const bool output = w.text == "-o" || w.text == "--output" || w.text == "-O";
        if (output && i + 1 < in.args.size()) {
            for (const auto& path : paths_of(in.args[i + 1], in.vars)) {
                writes = writes || is_block_device(path);
            }
        }
        writes = writes || writes_word(w.text);
        if (w.text.find("/dev/") == std::string::npos) {
            continue;  // a disk is named by its path
        }
        for (const auto& path : paths_of(w, in.vars)) {
            if (is_block_device(path) && disk == nullptr) {
                disk = &w;
            }
        }
    }
    if (disk == nullptr) {
        return;
    }
    // A disk named as the last of two or more files is the one written to.
    std::size_t files = 0;
    for (const auto& w : in.args) {
        files += (!w.text.starts_with("-") && w.text.find('/') != std::string::npos) ? 1 : 0;
    }
    const bool last = &in.args.back() == disk && files >= 2;
    if (writes || last) {
        out.add(Kind::disk_write, "writes to the disk " + disk->text + " with `" +
                                      std::string(in.name) + "`, destroying what is on it");
    }
}

void check_unfamiliar_verbs(const Invocation& in, Findings& out) {
    if (!takes_data_words(in.name)) {
        check_destructive_verb(in, out);
    }
}

void check_unfamiliar_disks(const Invocation& in, Findings& out) {
    if (!takes_data_words(in.name)) {
        check_disk_given(in, out);
    }
}

}  // namespace nolu::safety
