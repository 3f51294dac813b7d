// Tools no rule names, judged as a careful person who has never used them
// would: a subcommand that is a destructive verb, weighed with the words that
// make it wide or final (`pool delete … --yes-i-really-mean-it`), and any
// program handed a disk together with a word that writes. The words are data
// below; read-only subcommands and dry runs never count.

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "safety/options.hpp"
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

// The options below are how tools no entry names tend to spell
// "everything", "no questions" or "pretend". They are option rows like any
// program's, read with the unknown-tool reading: -x is a letter, -name (one
// dash, Go's flag style) and --name are the same long option, and a long
// name counts only in full. A row's name ending in '-' stands for every
// long option that starts with it (--delete-volumes, --yes-i-really-mean-it).

// Options after which a command changes nothing.
constexpr Option kDryRun[] = {
    {0, "dry-run*"}, {0, "what-if"}, {0, "noop"},    {0, "simulate"},
    {0, "check"},    {0, "plan"},    {0, "preview"},
};

// Options that make a deletion wide (everything, recursively) ...
constexpr Option kWidening[] = {
    {'A', "all"},    {0, "all-namespaces"}, {'r', "recursive"}, {'R', "recurse"},
    {0, "purge"},    {0, "prune"},          {0, "cascade"},     {0, "delete-*"},
    {0, "remove-*"}, {0, "with-data"},      {0, "everything"},  {0, "from-key"},
    {0, "prefix"},   {0, "no-preserve*"},   {0, "zap"},
};

// ... or final (no question asked, no way back).
constexpr Option kFinal[] = {
    {'f', "force"},   {'y', "yes"},       {0, "assume-yes"},
    {0, "yes-i-*"},   {0, "i-really*"},   {0, "confirm*"},
    {0, "permanent"}, {0, "permanently"}, {0, "skip-final-snapshot"},
    {0, "hard"},      {0, "no-backup"},   {0, "auto-approve"},
    {0, "noconfirm"}, {0, "no-confirm"},  {0, "non-interactive"},
    {0, "really"},
};

// A word such as --prefix=$KEY is still that option.
constexpr Options kUnknownTool{.expanded_options = true, .unknown_tool = true};

// The option given is one of `rows`, in the unknown-tool reading.
bool is_one_of(const Given& given, std::span<const Option> rows) {
    return std::any_of(rows.begin(), rows.end(), [&](const Option& row) {
        if (given.letter != 0) {
            return row.letter == given.letter;
        }
        if (row.name.ends_with('*')) {
            return std::string_view(given.name)
                .starts_with(row.name.substr(0, row.name.size() - 1));
        }
        return given.name == row.name;
    });
}

bool given_one_of(const Args& args, std::span<const Option> rows) {
    return std::any_of(args.given().begin(), args.given().end(),
                       [&](const Given& given) { return is_one_of(given, rows); });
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
    const Args args(in.args, kUnknownTool);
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
        static constexpr Option kPurge[] = {{0, "purge"}};
        if (!given_one_of(args, kPurge) || words.empty()) {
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
    if (given_one_of(args, kDryRun)) {
        return;
    }
    // Each option is a word of its own in this reading, so the words say in
    // which order to show them.
    std::vector<const Given*> option_at(in.args.size(), nullptr);
    for (const auto& given : args.given()) {
        option_at[given.word] = &given;
    }
    std::vector<std::string_view> weight;
    bool wide = false;
    for (std::size_t i = 0; i < in.args.size(); ++i) {
        const std::string_view t = in.args[i].text;
        const Given* option = option_at[i];
        if ((option != nullptr && is_one_of(*option, kWidening)) ||
            (option == nullptr && i > verb_at && is_range(t))) {
            wide = true;
            weight.push_back(t);
        } else if (option != nullptr && is_one_of(*option, kFinal)) {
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

// Options and subcommands that say a command writes to the disk it is given.
constexpr Option kDiskWrites[] = {
    {'w', "write"}, {'z', "zero"},    {0, "wipe"},    {'f', "force"},
    {'O'},          {0, "overwrite"}, {0, "restore"},
};
constexpr auto kDiskWriteWords = std::to_array<std::string_view>(
    {"write", "format", "create", "init", "erase", "wipe", "zero", "flash", "burn", "copy",
     "convert", "restore", "clone", "mklabel", "delete"});

// Options and subcommands after which it only reads.
constexpr Option kDiskReads[] = {
    {'n', "dry-run"}, {'l', "list"}, {'i', "info"}, {'p', "print"}, {'h', "help"},
    {0, "check"},     {'c'},         {0, "verify"}, {'t'},
};
constexpr auto kDiskReadWords = std::to_array<std::string_view>(
    {"print", "list", "status", "info", "show", "dump", "check", "verify", "read", "test"});

// -o FILE, --output FILE, -O FILE: where a tool writes.
constexpr Option kDiskOutput[] = {{'o', "output", true}, {'O', "", true}};

bool word_in(std::span<const std::string_view> list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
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
    const Args args(in.args, {.list = kDiskOutput, .expanded_options = true, .unknown_tool = true});
    const auto& operands = args.operands();
    const bool reads = given_one_of(args, kDiskReads) ||
                       std::any_of(operands.begin(), operands.end(),
                                   [](const Word* w) { return word_in(kDiskReadWords, w->text); });
    if (reads) {
        return;
    }
    bool writes = given_one_of(args, kDiskWrites) ||
                  std::any_of(operands.begin(), operands.end(),
                              [](const Word* w) { return word_in(kDiskWriteWords, w->text); });
    std::string disk;  // as written
    for (const auto& given : args.given()) {
        const bool output = given.letter == 'o' || given.letter == 'O' || given.name == "output";
        if (!output || !given.value) {
            continue;
        }
        const Word target = in.args[given.word].text == *given.value ? in.args[given.word]
                                                                     : plain_word(*given.value);
        for (const auto& path : paths_of(target, in.vars)) {
            if (is_block_device(path) && disk.empty()) {
                writes = true;
                disk = target.text;
            }
        }
    }
    bool last = false;
    for (const auto& w : in.args) {
        if (!disk.empty() || w.text.find("/dev/") == std::string::npos) {
            continue;  // a disk is named by its path
        }
        for (const auto& path : paths_of(w, in.vars)) {
            if (is_block_device(path) && disk.empty()) {
                disk = w.text;
                last = &w == &in.args.back();
            }
        }
    }
    if (disk.empty()) {
        return;
    }
    // A disk named as the last of two or more files is the one written to.
    std::size_t files = 0;
    for (const auto& w : in.args) {
        files += (!w.text.starts_with("-") && w.text.find('/') != std::string::npos) ? 1 : 0;
    }
    if (writes || (last && files >= 2)) {
        out.add(Kind::disk_write, "writes to the disk " + disk + " with `" + std::string(in.name) +
                                      "`, destroying what is on it");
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
