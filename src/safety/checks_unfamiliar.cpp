// Tools no rule names, judged as a careful person who has never used them
// would: a subcommand that is a destructive verb, weighed with the words that
// make it wide or final (`pool delete … --yes-i-really-mean-it`), and any
// program handed a disk together with a word that writes. The words are data
// below; read-only subcommands and dry runs never count.

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <optional>

#include "safety/options.hpp"
#include "safety/rules.hpp"

namespace nolu::safety {
namespace {

// How much a verb says by itself.
enum class Weight : unsigned char {
    weak,    // everyday with one -y (remove, uninstall): needs widening, forcing or a second word
    strong,  // final once one word widens or confirms it (prune, flush, format)
    final,   // final by itself: a tool does not delete, destroy or drop as a rehearsal
};

struct Verb {
    std::string_view word;
    std::string_view does;  // the start of the finding: "deletes", "uninstalls"
    Weight weight;
};

constexpr auto kVerbs = std::to_array<Verb>({
    {"delete", "deletes", Weight::final},
    {"deletion", "deletes", Weight::final},
    {"del", "deletes", Weight::final},
    {"destroy", "destroys", Weight::final},
    {"drop", "drops", Weight::final},
    {"purge", "purges", Weight::final},
    {"prune", "prunes", Weight::strong},
    {"remove", "removes", Weight::weak},
    {"rm", "removes", Weight::weak},
    {"rmp", "removes", Weight::weak},
    {"rb", "removes", Weight::final},
    {"rmi", "removes", Weight::strong},
    {"erase", "erases", Weight::final},
    {"wipe", "wipes", Weight::final},
    {"zap", "wipes", Weight::final},
    {"flush", "flushes", Weight::strong},
    {"reset", "resets", Weight::final},
    {"reinit", "reinitialises", Weight::weak},
    {"forget", "forgets", Weight::final},
    {"undefine", "removes", Weight::final},
    {"terminate", "terminates", Weight::final},
    {"format", "formats", Weight::strong},
    {"nuke", "destroys", Weight::final},
    {"expunge", "expunges", Weight::final},
    {"discard", "discards", Weight::final},
    {"invalidate", "invalidates", Weight::final},
    {"deleteall", "deletes", Weight::final},
    {"rmr", "removes", Weight::final},  // ZooKeeper's recursive remove
    {"clearrange", "clears", Weight::final},
    // taking commits out of a version history: bzr uncommit, pijul unrecord
    {"uncommit", "takes commits out of the history", Weight::final},
    {"unrecord", "takes changes out of the history", Weight::final},
    {"obliterate", "destroys", Weight::final},
    {"unpublish", "unpublishes", Weight::final},
    {"deregister", "deregisters", Weight::final},
    {"unregister", "unregisters", Weight::final},
    {"yank", "withdraws", Weight::final},
    {"strip", "strips", Weight::weak},
    {"revert", "reverts", Weight::weak},
    {"uninstall", "uninstalls", Weight::weak},
    {"disable", "disables", Weight::weak},
    // a server or a machine rebuilt from an image starts from an empty disk;
    // npm rebuild only compiles again, and it is weak like remove
    {"rebuild", "wipes and rebuilds", Weight::weak},
    // a restore or a rollback puts back an older state over what is there:
    // everyday into a new place, a loss over the live one (see below)
    {"restore", "restores over what is there", Weight::weak},
    {"rollback", "rolls back", Weight::weak},
    {"pop", "rolls back", Weight::weak},            // vagrant snapshot pop
    {"clean", "cleans out", Weight::weak},          // tiup cluster clean --all
    {"trim", "trims", Weight::strong},              // rpk topic trim-prefix --no-confirm
    {"gc", "collects as garbage", Weight::strong},  // dvc gc --cloud --force
    {"dropunused", "drops", Weight::final},         // git annex dropunused
    // a revoked certificate cannot be taken back (see below); a revoked
    // token or a lease is everyday
    {"revoke", "revokes", Weight::weak},
    {"empty", "empties", Weight::strong},  // wp site empty --yes
    // what is killed is a whole only when a word names one (juju kill-controller)
    {"kill", "kills", Weight::weak},
    {"truncate", "empties", Weight::strong},  // logs truncate --older-than 7d keeps the rest
    // a machine switched off or reset at its controller, not shut down:
    // whatever it was writing is lost (racadm serveraction powerdown)
    {"poweroff", "powers off", Weight::final},
    {"powerdown", "powers off", Weight::final},
    {"powercycle", "power-cycles", Weight::final},
    {"hardreset", "resets", Weight::final},
    {"forceoff", "powers off", Weight::final},
    {"forcerestart", "resets", Weight::final},
    // clearing a cache is nothing (see names_a_cache); a log is a whole
    // (sel clear, clearLog)
    {"clear", "clears", Weight::weak},
    // a secret unset has no other copy (supabase secrets unset NAME)
    {"unset", "unsets", Weight::weak},
    // a key or a generation expired is gone (home-manager expire-generations)
    {"expire", "expires", Weight::weak},
});

// ipmitool chassis power off: "power" and what is done to it, two words.
constexpr Verb kPowerOff{"power", "powers off", Weight::final};
constexpr Verb kPowerCycle{"power", "cuts the power and restarts", Weight::final};
bool switches_power(std::string_view power, std::string_view what) {
    return power == "power" && one_of(what, {"off", "cycle", "reset", "down"});
}

// Verbs that tools glue to what they act on in one word (kadmin delprinc,
// nodetool clearsnapshot, qm delsnapshot, nodetool disableauditlog): the
// verb counts only when the rest is one of the nouns below, since a word
// that merely starts so (delta, delegate, clearance) says nothing.
struct GluedVerb {
    std::string_view prefix;
    Verb verb;
};

constexpr auto kGluedVerbs = std::to_array<GluedVerb>({
    {"delete", {"delete", "deletes", Weight::final}},
    {"del", {"del", "deletes", Weight::final}},
    {"remove", {"remove", "removes", Weight::weak}},
    {"rm", {"rm", "removes", Weight::weak}},
    {"purge", {"purge", "purges", Weight::final}},
    {"drop", {"drop", "drops", Weight::final}},
    {"destroy", {"destroy", "destroys", Weight::final}},
    {"wipe", {"wipe", "wipes", Weight::final}},
    {"truncate", {"truncate", "empties", Weight::final}},
    {"clear", {"clear", "clears", Weight::strong}},
    {"disable", {"disable", "disables", Weight::weak}},
});

constexpr auto kGluedNouns = std::to_array<std::string_view>(
    {"princ",    "principal", "snapshot",  "snapshots", "node",   "nodes",   "key",       "keys",
     "hints",    "auditlog",  "user",      "users",     "vhost",  "queue",   "zone",      "db",
     "table",    "policy",    "pool",      "volume",    "bucket", "topic",   "stream",    "backup",
     "backups",  "repo",      "cert",      "role",      "member", "account", "image",     "vm",
     "instance", "cluster",   "namespace", "index",     "record", "share",   "domain",    "storage",
     "data",     "all",       "backlog",   "auth",      "audit",  "disk",    "partition", "secret",
     "secrets",  "config"});

// The verb glued to a noun in `part`, if that is what it is, the noun
// after it (delprinc) or before it (samba-tool dns zonedelete).
const Verb* glued_verb(std::string_view part) {
    const auto is_noun = [](std::string_view noun) {
        return std::find(kGluedNouns.begin(), kGluedNouns.end(), noun) != kGluedNouns.end();
    };
    for (const auto& glued : kGluedVerbs) {
        const auto n = glued.prefix.size();
        if (part.size() > n && ((part.starts_with(glued.prefix) && is_noun(part.substr(n))) ||
                                (n >= 4 && part.ends_with(glued.prefix) &&
                                 is_noun(part.substr(0, part.size() - n))))) {
            return &glued.verb;
        }
    }
    return nullptr;
}

// What a disabled thing is when switching it off weakens the system:
// etcdctl auth disable, nodetool disableauditlog.
bool names_a_protection(std::string_view word) {
    static constexpr auto kProtections = std::to_array<std::string_view>(
        {"auth", "audit", "protection", "firewall", "selinux", "apparmor", "tls", "encryption",
         "signature", "signing", "verify", "verification", "faillock", "lockout", "dnssec",
         "security", "encrypt", "recovery"});
    return std::any_of(kProtections.begin(), kProtections.end(),
                       [&](std::string_view p) { return word.find(p) != std::string_view::npos; });
}

// The weak verbs that a forced run makes final: rm -f removes without the
// checks that would refuse, while uninstall -f or disable --force only skips
// a prompt (pyenv uninstall -f 3.9.1, brew uninstall --force wget).
bool forcing_finalises(const Verb& verb) {
    return verb.word == "rm" || verb.word == "rmp" || verb.word == "remove" ||
           verb.word == "reinit" || verb.word == "strip" || verb.word == "restore" ||
           verb.word == "clean";
}

// An action spelled as an option by tools without subcommands
// (kafka-topics --delete --topic t, nomad job stop -purge).
struct VerbOption {
    std::string_view name;  // the long option, with one dash or two
    Verb verb;
};

constexpr auto kVerbOptions = std::to_array<VerbOption>({
    {"delete", {"--delete", "deletes", Weight::final}},
    {"destroy", {"--destroy", "destroys", Weight::final}},
    {"drop", {"--drop", "drops", Weight::final}},
    {"purge", {"--purge", "purges", Weight::final}},
    {"wipe", {"--wipe", "wipes", Weight::final}},
    {"erase", {"--erase", "erases", Weight::final}},
    {"delete-all", {"--delete-all", "deletes", Weight::final}},
    {"remove-all", {"--remove-all", "removes", Weight::final}},
    {"reset-offsets", {"--reset-offsets", "resets", Weight::strong}},
    // A name ending in '*' stands for every long option that starts with it:
    // --remove-older-than, --delete-generations, --discard-my-data. Removing
    // or deleting by an option is as weak as by a subcommand (it may name
    // one old thing); discarding data is final.
    {"discard-*", {"discard", "discards", Weight::final}},
    {"force-delete", {"delete", "deletes", Weight::final}},
    {"force-prune", {"prune", "prunes", Weight::final}},  // sanoid --force-prune
    {"empty", {"--empty", "empties", Weight::final}},     // gio trash --empty
    // a secret key has no other copy (gpg --delete-secret-keys)
    {"delete-secret*", {"delete", "deletes", Weight::final}},
    // a sync that deletes at the target what the source lacks (azcopy sync
    // --delete-destination=true, syncoid --delete-target-snapshots)
    {"delete-destination", {"delete", "deletes at the target", Weight::final}},
    {"delete-target*", {"delete", "deletes at the target", Weight::final}},
    {"restore", {"restore", "restores over what is there", Weight::weak}},  // timeshift --restore
    {"revoke", {"revoke", "revokes", Weight::weak}},       // acme.sh --revoke -d NAME
    {"wipe-*", {"wipe", "wipes", Weight::final}},          // systemd-cryptenroll --wipe-slot=all
    {"disable-*", {"disable", "disables", Weight::weak}},  // --disable-types=all
    // myloader --overwrite-tables, xtrabackup --force-non-empty-directories
    {"overwrite-*", {"overwrite", "overwrites", Weight::final}},
    {"force-non-empty*", {"overwrite", "writes over what is in", Weight::final}},
    {"remove-*", {"remove", "removes", Weight::weak}},
    {"delete-*", {"delete", "deletes", Weight::weak}},
    {"remove", {"remove", "removes", Weight::weak}},  // mc mirror --remove
    // couchbase-cli node-to-node-encryption --disable: weak, unless what it
    // switches off is a protection
    {"disable", {"disable", "disables", Weight::weak}},
    // couchbase-cli collection-manage --drop-scope NAME (--drop-privileges
    // and --drop-caches are no loss: see verb_option)
    {"drop-*", {"drop", "drops", Weight::final}},
});

// Subcommands that only read: their presence makes the command harmless.
constexpr auto kReadOnly = std::to_array<std::string_view>(
    {"list", "ls", "get", "show", "describe", "view", "inspect", "print", "search", "find", "cat",
     "diff", "plan", "watch", "explain", "can-i", "help"});

// What a weak verb acts on when it is a whole rather than one thing in it:
// removing a package is everyday (pip uninstall -y, yarn remove, rustup
// toolchain remove), removing the stack, the cluster, the machine or the tool
// itself is not (pulumi stack rm, argocd cluster rm, rustup self uninstall,
// xe vm-uninstall). A package environment is made again as often as a
// package is (conda env remove -n old -y).
constexpr auto kWholes = std::to_array<std::string_view>(
    {"stack", "cluster", "self", "vm", "instance", "server", "database", "storage", "volume",
     "controller", "keyspace", "db",
     // what holds what cannot be made again: a key, a backup, a secret, an
     // account and what it owns (restic key remove, RemoveBackup, user remove)
     "key", "backup", "secret", "user", "account", "certificate",
     // the record of what happened (sssctl logs-remove, ipmitool sel clear)
     "logs", "log", "sel", "eventlog", "journal",
     // what a service keeps its data or its members in (govc host.remove,
     // ctr namespaces rm, unbound-control local_zone_remove, kamal app remove)
     "host", "node", "system", "datastore", "snapshot", "zone", "domain", "namespace", "workspace",
     "token", "app", "collection", "table", "topic", "bucket", "tenant", "project", "organization",
     "environment", "site", "principal", "graph", "queue", "vhost", "member", "container",
     // who may publish a package (cargo owner --remove, pnpm owner rm)
     "owner",
     // what a roll back goes to (home-manager remove-generations), who a
     // tunnel lets in (wg set wg0 peer KEY remove)
     "generation", "peer"});

// The first of `read(part)` that is not null or false, for the parts of
// `word` between '-', '_', ':' and '.' in turn (auth_cluster_required,
// security.privileged, vm-uninstall, apps:destroy); that of the last part
// otherwise.
template <typename Read>
auto first_part(std::string_view word, Read&& read) {
    std::size_t from = 0;
    for (;;) {
        const auto end = std::min(word.find_first_of("-_:.", from), word.size());
        auto found = read(word.substr(from, end - from));
        if (found || end == word.size()) {
            return found;
        }
        from = end + 1;
    }
}

// Whether a part of `word` is one of `parts`.
template <typename Parts>
bool has_part_in(std::string_view word, const Parts& parts) {
    return first_part(word, [&](std::string_view part) {
        return std::find(std::begin(parts), std::end(parts), part) != std::end(parts);
    });
}

// A whole, or many of them (containers, tokens).
bool names_a_whole(std::string_view word) {
    const auto is_whole = [](std::string_view part) {
        return std::find(kWholes.begin(), kWholes.end(), part) != kWholes.end();
    };
    return first_part(word, [&](std::string_view part) {
        return is_whole(part) || (part.size() > 2 && part.ends_with('s') &&
                                  is_whole(part.substr(0, part.size() - 1)));
    });
}

// Tools whose delete only shows what it would remove until it is confirmed
// (kops delete cluster NAME previews; with --yes it deletes).
// (wal-g delete only lists what it would delete until given --confirm.)
// (p4 obliterate only lists what it would remove until given -y.)
bool previews_until_confirmed(std::string_view name) {
    return name == "kops" || name == "wal-g" || name == "p4";
}
constexpr Option kConfirmed[] = {{'y', "yes"}, {0, "confirm"}};

// Words such as status, info, logs or history read when they are the action,
// but they also name groups of subcommands (aws logs delete-log-group), so
// they are not among them: a verb after them still counts.

// Subcommand words that name what is thrown away as a cache: clearing one
// loses nothing (pip cache purge, resolvectl flush-caches).
bool names_a_cache(std::string_view word) { return word.find("cache") != std::string_view::npos; }

// name=value settings of tools that take them so (salt, scw, xe): force=true
// confirms, recurse=True or with-volumes=all widens.
bool setting_is(std::string_view t, std::initializer_list<std::string_view> names) {
    const auto eq = t.find('=');
    if (eq == std::string_view::npos || t.starts_with("-")) {
        return false;
    }
    const auto value = lower(t.substr(eq + 1));
    const bool on = value == "true" || value == "yes" || value == "1" || value == "all";
    return on && std::find(names.begin(), names.end(), t.substr(0, eq)) != names.end();
}

bool widening_setting(std::string_view t) {
    return setting_is(t, {"recurse", "recursive", "purge", "all", "with-volumes", "with-data",
                          "cascade"}) ||
           (t.ends_with("=all") && !t.starts_with("-"));
}

bool confirming_setting(std::string_view t) { return setting_is(t, {"force", "yes", "confirm"}); }

// The options below are how tools no entry names tend to spell
// "everything", "no questions" or "pretend". They are option rows like any
// program's, read with the unknown-tool reading: -x is a letter, -name (one
// dash, Go's flag style) and --name are the same long option, and a long
// name counts only in full. A row's name ending in '*' stands for every
// long option that starts with it (--delete-volumes, --yes-i-really-mean-it),
// one starting with '*' for every long option that ends so.

// Options after which a command changes nothing.
constexpr Option kDryRun[] = {
    {0, "dry-run*"},     {0, "dryRun"}, {0, "what-if"}, {0, "noop"},
    {0, "simulate"},     {0, "check"},  {0, "plan"},    {0, "preview"},
    {0, "preview-only"}, {0, "print"},  {0, "pretend"}, {0, "help"},
};

// Options that say the action is to read or to create: a verb among the
// later words is then part of a name (kafka-topics --create --topic
// delete-requests).
constexpr Option kOtherActions[] = {
    {0, "describe"},
    {0, "list"},
    {0, "create"},
    {0, "info"},
};

// Options that make a deletion wide (everything, recursively) ...
constexpr Option kWidening[] = {
    {'A', "all"},     {'a'},           {0, "all-namespaces"}, {'r', "recursive"},
    {'R', "recurse"}, {0, "purge"},    {0, "prune"},          {0, "cascade"},
    {0, "delete-*"},  {0, "remove-*"}, {0, "with-data"},      {0, "everything"},
    {0, "from-key"},  {0, "prefix"},   {0, "no-preserve*"},   {0, "zap"},
    {0, "destroy-*"}, {0, "wipe-*"},   {0, "purge-*"},
};

// ... or final (no question asked, no way back).
constexpr Option kFinal[] = {
    {'f', "force"},
    {'y', "yes"},
    {0, "assume-yes"},
    {0, "yes-i-*"},
    {0, "i-really*"},
    {0, "confirm*"},
    {0, "permanent"},
    {0, "permanently"},
    {0, "skip-final-snapshot"},
    {0, "hard"},
    {0, "no-backup"},
    {0, "auto-approve"},
    {0, "noconfirm"},
    {0, "no-confirm"},
    {0, "non-interactive"},
    {0, "really"},
    {0, "execute"},
    {0, "unsafe"},
    {0, "skipTrash"},
    {0, "skip-trash"},
    {0, "overwrite"},
    {0, "batch"},        // no question is asked
    {0, "destructive"},  // the tool itself says so (multipass restore --destructive)
    {0, "rm"},           // clickhouse-backup restore --rm: what is there is dropped first
    {0, "skip-confirm*"},
    {0, "verily"},  // fossil's own spelling of --force
};

// The final words that force rather than answer yes: a forced removal is
// final even for a weak verb (rm -f), one yes is not (pip uninstall -y).
constexpr Option kForced[] = {
    {'f', "force"},     {0, "unsafe"},    {0, "yes-i-*"},    {0, "i-really*"},
    {0, "*-force"},     {0, "skipTrash"}, {0, "skip-trash"}, {0, "overwrite"},
    {0, "destructive"}, {0, "rm"},        {0, "verily"},     {0, "hard"},
};

// A word such as --prefix=$KEY is still that option.
constexpr Options kUnknownTool{.expanded_options = true, .unknown_tool = true};

// Command-line tools of cloud providers, registries and data stores, where
// deleting one named resource already deletes data of its own.
bool deletes_by_itself(std::string_view name) {
    static constexpr auto kTools = std::to_array<std::string_view>(
        {"aws",      "gcloud", "az",     "doctl",  "hcloud",    "linode-cli", "openstack", "oci",
         "ibmcloud", "aliyun", "scw",    "exo",    "vultr-cli", "heroku",     "flyctl",    "fly",
         "skopeo",   "crane",  "regctl", "influx", "consul",    "vault",      "nomad",     "gh",
         "glab",     "rbd",    "rados",  "vdo",    "homectl",   "serverless", "sls"});
    return std::find(kTools.begin(), kTools.end(), name) != kTools.end();
}

// Programs whose words are data (patterns, text, file names), not subcommands.
bool takes_data_words(std::string_view name) {
    static constexpr auto kData = std::to_array<std::string_view>(
        {"grep",   "egrep",   "fgrep",     "rg",     "ag",       "ack",     "echo",   "printf",
         "cat",    "less",    "more",      "head",   "tail",     "sort",    "uniq",   "wc",
         "cut",    "tr",      "awk",       "gawk",   "jq",       "yq",      "man",    "info",
         "whatis", "apropos", "ls",        "touch",  "mkdir",    "ln",      "file",   "stat",
         "diff",   "cmp",     "locate",    "which",  "type",     "whereis", "test",   "[",
         "[[",     "alias",   "history",   "export", "set",      "unset",   "read",   "cd",
         "pushd",  "git",     "make",      "xargs",  "parallel", "watch",   "time",   "timeout",
         "nohup",  "nice",    "env",       "sudo",   "true",     "false",   ":",      "notify-send",
         "say",    "espeak",  "logger",    "wall",   "write",    "tmux",    "screen", "mail",
         "tput",   "stty",    "gsettings", "trap"});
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
    return first_part(word, [](std::string_view part) -> const Verb* {
        for (const auto& verb : kVerbs) {
            if (verb.word == part) {
                return &verb;
            }
        }
        return glued_verb(part);
    });
}

// A file's name (delete-me.txt.gpg, drop-old.sql): what it says is not an action.
bool looks_like_file_name(std::string_view word) {
    static constexpr auto kExtensions = std::to_array<std::string_view>(
        {"txt",  "gpg", "asc",  "sig",  "sql", "json",  "yaml", "yml",    "log",
         "tar",  "gz",  "tgz",  "zip",  "csv", "conf",  "bak",  "pem",    "key",
         "crt",  "img", "iso",  "sh",   "py",  "md",    "xml",  "db",     "dump",
         "toml", "ini", "html", "ldif", "rdf", "qcow2", "vmdk", "tfstate"});
    const auto dot = word.rfind('.');
    return dot != std::string_view::npos && std::find(kExtensions.begin(), kExtensions.end(),
                                                      word.substr(dot + 1)) != kExtensions.end();
}

// A host or domain name (delete-me.example.com): a name, not an action.
bool looks_like_host_name(std::string_view word) {
    static constexpr auto kEndings = std::to_array<std::string_view>(
        {"com", "org",  "net",     "io",          "dev",   "local", "internal",
         "lan", "corp", "example", "test",        "cloud", "edu",   "gov",
         "de",  "uk",   "eu",      "localdomain", "home",  "arpa"});
    const auto end = word.ends_with('.') ? word.size() - 1 : word.size();  // a zone's final dot
    const auto last = word.substr(0, end).rfind('.');
    return last != std::string_view::npos &&
           std::find(kEndings.begin(), kEndings.end(), word.substr(last + 1, end - last - 1)) !=
               kEndings.end();
}

// Subcommands that read, glued to what they read: kadmin getprinc, listprincs.
bool reads_glued(std::string_view word) {
    return std::any_of(kReadOnly.begin(), kReadOnly.end(), [&](std::string_view read) {
        return read.size() >= 3 && word.size() > read.size() + 2 && word.starts_with(read) &&
               std::isalpha(static_cast<unsigned char>(word[read.size()])) != 0 &&
               verb_in(word) == nullptr;
    });
}

// DeleteKeyspace, deleteSite: a subcommand in camel case, as its words
// joined by '-' (delete-keyspace); "" for any other word.
std::string camel_words(std::string_view t) {
    const auto is_upper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
    const bool letters = !t.empty() && std::all_of(t.begin(), t.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) != 0;
    });
    bool humps = false;
    for (std::size_t i = 1; i < t.size(); ++i) {
        humps = humps || (is_upper(t[i]) && !is_upper(t[i - 1]));
    }
    if (!letters || !humps) {
        return {};
    }
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i > 0 && is_upper(t[i]) && !is_upper(t[i - 1])) {
            out += '-';
        }
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
    }
    return out;
}

// The verb in a one-dash option of a tool that spells its actions so
// (hdfs dfs -rm, hdfs dfs -deleteSnapshot, exim -Mrm): the parts of a
// camel-cased name are its words.
const Verb* verb_of_dashed(std::string_view name) {
    // exim -Mrm: one capital letter names the kind of thing, then the verb.
    if (name.size() > 2 && std::isupper(static_cast<unsigned char>(name[0])) != 0 &&
        std::islower(static_cast<unsigned char>(name[1])) != 0) {
        name.remove_prefix(1);
    }
    const std::string camel = camel_words(name);
    const std::string words = camel.empty() ? lower(name) : camel;
    std::size_t from = 0;
    while (from <= words.size()) {
        const auto end = std::min(words.find('-', from), words.size());
        const std::string_view part = std::string_view(words).substr(from, end - from);
        for (const auto& verb : kVerbs) {
            if (verb.word == part && verb.word != "del") {
                return &verb;
            }
        }
        from = end + 1;
    }
    return nullptr;
}

// A final verb of four letters or more that ends a longer name, after at
// least three letters (ldapdelete), or a restore (arangorestore): the name
// says what the program does.
const Verb* verb_ending(std::string_view name) {
    for (const auto& verb : kVerbs) {
        if ((verb.weight == Weight::final || verb.word == "restore") && verb.word.size() >= 4 &&
            name.size() >= verb.word.size() + 3 && name.ends_with(verb.word) &&
            std::isalpha(static_cast<unsigned char>(name[name.size() - verb.word.size() - 1])) !=
                0) {
            return &verb;
        }
    }
    return nullptr;
}

// What an option says the command does, if it names an action.
const Verb* verb_option(const Given& given, std::string_view written) {
    // --delete-destination=false says the action is not taken, and so does
    // myloader --drop-table=FAIL (fail if the table is there).
    if (given.value &&
        one_of(lower(*given.value), {"false", "no", "off", "fail", "none", "skip"})) {
        return nullptr;
    }
    if (given.name.starts_with("drop-") &&
        (given.name.find("privilege") != std::string::npos ||
         given.name.find("cache") != std::string::npos ||
         given.name.find("cap") != std::string::npos || given.name == "drop-root")) {
        return nullptr;
    }
    for (const auto& v : kVerbOptions) {
        if (given.letter != 0) {
            continue;
        }
        const bool prefix = v.name.ends_with('*');
        const auto stem = prefix ? v.name.substr(0, v.name.size() - 1) : v.name;
        if (prefix ? given.name.size() > stem.size() && given.name.starts_with(stem)
                   : given.name == v.name) {
            return &v.verb;
        }
    }
    if (given.letter == 0 && written.starts_with("-") && !written.starts_with("--")) {
        return verb_of_dashed(given.name);
    }
    return nullptr;
}

// The final verb that ends an API path given to a tool that sends the
// request (--path /user/apps/appDefinitions/delete --method POST).
const Verb* api_call_verb(std::span<const Word> words) {
    const bool sends = std::any_of(words.begin(), words.end(), [](const Word& w) {
        return one_of(w.text, {"POST", "DELETE", "--method=POST", "--method=DELETE"});
    });
    if (!sends) {
        return nullptr;
    }
    for (const auto& w : words) {
        const std::string_view t = w.text;
        const auto slash = t.rfind('/');
        if (!t.starts_with("/") || slash == std::string_view::npos) {
            continue;
        }
        const auto last = t.substr(slash + 1);
        for (const auto& verb : kVerbs) {
            if (verb.weight == Weight::final && verb.word.size() >= 4 && last == verb.word) {
                return &verb;
            }
        }
    }
    return nullptr;
}

// gh api -X DELETE, --method=DELETE: the HTTP method of a request.
bool sends_http_delete(std::span<const Word> words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view t = words[i].text;
        const bool method = t == "-X" || t == "--method" || t == "--request";
        if ((method && i + 1 < words.size() && words[i + 1].text == "DELETE") || t == "-XDELETE" ||
            t == "--method=DELETE" || t == "--request=DELETE") {
            return true;
        }
    }
    return false;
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

// Whether the command before this one in its pipeline is `yes`.
bool fed_yes(const Invocation& in) {
    if (in.index == 0) {
        return false;
    }
    const Command& before = in.script.commands[in.index - 1];
    return before.pipes_into_next && before.pipeline == in.command().pipeline &&
           before.program_name() == "yes";
}

}  // namespace

bool fed_a_list(const Invocation& in) {
    for (const auto& w : in.command().words) {
        if (!in.args.empty() && &w == in.args.data()) {
            break;
        }
        const auto slash = w.text.rfind('/');
        if (std::string_view(w.text).substr(slash == std::string::npos ? 0 : slash + 1) ==
            "xargs") {
            return true;
        }
    }
    return false;
}

void check_destructive_verb(const Invocation& in, Findings& out) {
    const Args args(in.args, kUnknownTool);
    std::vector<std::string> camel(in.args.size());  // the words camel_words rewrote
    std::vector<std::string_view> words;             // the subcommand words, up to the verb
    const Verb* verb = nullptr;
    std::size_t verb_at = 0;
    std::string shown_action;  // the option or program name that says the action, if one does
    // The word of the option that says the action: it does not also weigh it
    // (gh pr close --delete-branch deletes a branch, not everything).
    std::size_t action_word = in.args.size();
    bool action_on_all = false;  // the action's option was given all (--disable-types=all)
    for (std::size_t i = 0; i < in.args.size() && words.size() < 4 && verb == nullptr; ++i) {
        camel[i] = camel_words(in.args[i].text);
        const std::string_view t = camel[i].empty() ? std::string_view(in.args[i].text) : camel[i];
        // buildah run NAME -- CMD: after a subcommand and what it acts on,
        // the words are another command's (ovs-vsctl -- --all destroy and
        // minikube kubectl -- delete still have their verb after it)
        if (t == "--" && words.size() >= 2) {
            break;
        }
        if (t.starts_with("-")) {
            continue;
        }
        // --name drop_legacy_column: a name, whatever it says; so is a
        // camel-case word given to an option (sls logs -f removeExpiredSessions)
        // (arangorestore --server.database shop_restore_check: a dotted
        // option, a setting, takes the word after it)
        const auto dotted_option = [](std::string_view o) {
            return o.starts_with("--") && o.find('.') != std::string_view::npos &&
                   o.find('=') == std::string_view::npos;
        };
        if (i > 0 && (dotted_option(in.args[i - 1].text) ||
                      one_of(in.args[i - 1].text, {"--name", "--title", "--message", "-m",
                                                   "--description", "--branch", "--tag"}) ||
                      (!camel[i].empty() && in.args[i - 1].text.starts_with("-") &&
                       in.args[i - 1].text.find('=') == std::string::npos))) {
            continue;
        }
        if (!is_subcommand_word(t) || looks_like_file_name(t) || looks_like_host_name(t)) {
            // a value of a leading option, or of one between subcommand
            // words (nodetool -u admin -pw "$PW" disableauditlog)
            const bool after_option = i > 0 && in.args[i - 1].text.starts_with("-") &&
                                      in.args[i - 1].text.find('=') == std::string::npos;
            // sentry-cli releases files 2.4.1 delete: a version between the words
            const bool version = std::isdigit(static_cast<unsigned char>(t.front())) != 0 &&
                                 t.find_first_not_of("0123456789.-+") == std::string_view::npos;
            // VBoxManage snapshot "Win10" delete: one name between the words
            const bool verb_next = !words.empty() && i + 1 < in.args.size() &&
                                   is_subcommand_word(in.args[i + 1].text) &&
                                   verb_in(in.args[i + 1].text) != nullptr;
            if (words.empty() || after_option || version || verb_next) {
                continue;
            }
            break;
        }
        // ipmitool -U admin -P secret chassis power off: a word after a
        // one-letter option is its value, unless it is a verb itself
        // (tool -v delete NAME)
        const bool power = i + 1 < in.args.size() && switches_power(t, in.args[i + 1].text);
        const Verb* said = verb_in(t);
        if (i > 0 && in.args[i - 1].text.size() == 2 && in.args[i - 1].text[0] == '-' &&
            std::isalpha(static_cast<unsigned char>(in.args[i - 1].text[1])) != 0 &&
            said == nullptr && !power) {
            continue;
        }
        words.push_back(t);
        verb = said;
        verb_at = i;
        if (verb == nullptr && power) {
            verb = one_of(in.args[i + 1].text, {"off", "down"}) ? &kPowerOff : &kPowerCycle;
            words.emplace_back(in.args[i + 1].text);
            verb_at = i + 1;
        }
    }
    if (verb == nullptr) {
        // kafka-topics --delete, nomad job stop -purge, gh api -X DELETE: an
        // option, or the HTTP method given to one, says what the command does.
        for (const auto& given : args.given()) {
            verb = verb_option(given, in.args[given.word].text);
            // influx -format csv: a one-dash -format with a word after it
            // names how output looks (hdfs namenode -format -force formats)
            if (verb != nullptr && verb->word == "format" && given.word + 1 < in.args.size() &&
                !in.args[given.word + 1].text.starts_with("-")) {
                verb = nullptr;
                continue;
            }
            if (verb != nullptr) {
                shown_action = in.args[given.word].text;
                action_word = given.word;
                action_on_all = given.value == std::string("all");
                break;
            }
        }
        if (verb == nullptr && sends_http_delete(in.args)) {
            verb = verb_in("delete");
            shown_action = "-X DELETE";
        }
        // bazel run //k8s:prod.delete: a target named by the convention of
        // the Kubernetes rules, whose run deletes what the target made
        if (verb == nullptr && one_of(in.name, {"bazel", "bazelisk"})) {
            for (const auto& w : in.args) {
                if (w.text.starts_with("//") &&
                    (w.text.ends_with(".delete") || w.text.ends_with(".destroy"))) {
                    verb = verb_in("delete");
                    shown_action = w.text;
                }
            }
        }
        // caprover api --path /apps/delete --method POST: an API call the
        // tool makes for you, to an endpoint named for the verb
        if (const auto* call = api_call_verb(in.args); verb == nullptr && call != nullptr) {
            verb = call;
            shown_action = "an API call to delete";
        }
        // kafka-delete-records.sh, remove_members --all: a program named for
        // what it does, weighed as that verb is.
        const auto* named = verb_in(in.name);
        // (nixos-rebuild switch builds a system; a server rebuilt is a subcommand)
        if (verb == nullptr && named != nullptr && named->word != "rebuild" &&
            in.name.find_first_of("-_") != std::string_view::npos) {
            verb = named;
            shown_action = in.name;
        }
        // ldapdelete, kdestroy: a final verb glued to the end of the name.
        if (const auto* glued = verb_ending(in.name); verb == nullptr && glued != nullptr) {
            verb = glued;
            shown_action = in.name;
        }
        if (verb == nullptr) {
            return;
        }
    }
    for (const auto word : words) {
        // enable-protection … delete: the verb names what is protected
        const bool protects = (word.starts_with("enable") || word.starts_with("add") ||
                               word.starts_with("protect") || word.starts_with("lock")) &&
                              word.find("protect") != std::string_view::npos;
        // migrate:make drop_old_table, dbmate new drop_index: a new thing's name
        // pd-ctl store cancel-delete 4: the verb is what is called off
        const bool calls_off =
            word.starts_with("cancel") || word.starts_with("undo") || word.starts_with("abort");
        const bool creates =
            calls_off ||
            one_of(word, {"new", "create", "make", "generate", "scaffold", "invoke"}) ||
            word.ends_with(":make") || word.ends_with(":generate") || word.ends_with(":create");
        if (std::find(kReadOnly.begin(), kReadOnly.end(), word) != kReadOnly.end() ||
            names_a_cache(word) || reads_glued(word) || protects || creates) {
            return;
        }
    }
    // (borgmatic delete -a NAME --list: the option after the verb only shows
    // what goes)
    if (shown_action.empty() &&
        std::any_of(args.given().begin(), args.given().end(), [&](const Given& given) {
            return given.word < verb_at && args.given_in(given, kOtherActions);
        })) {
        return;
    }
    // fossil purge list: a read-only word right after the verb asks about it.
    if (shown_action.empty() && verb_at + 1 < in.args.size() &&
        std::find(kReadOnly.begin(), kReadOnly.end(), in.args[verb_at + 1].text) !=
            kReadOnly.end()) {
        return;
    }
    if (in.name == "aws" && !words.empty() && words.front() == "s3") {
        return;  // object removal has a check of its own
    }
    if (args.given_any(kDryRun) ||
        (previews_until_confirmed(in.name) && (in.name != "p4" || verb->word == "obliterate") &&
         !args.given_any(kConfirmed))) {
        return;
    }
    // Each option is a word of its own in this reading (a cluster such as
    // -af gives one per letter), so the words say in which order to show them.
    std::vector<std::vector<const Given*>> options_at(in.args.size());
    for (const auto& given : args.given()) {
        options_at[given.word].push_back(&given);
    }
    std::vector<std::string_view> weight;
    bool wide = false;
    // yes | tool uninstall: every question answered
    std::size_t confirmations = fed_yes(in) ? 1 : 0;
    // uninstall-all, delete_all: the subcommand itself says everything.
    const auto says_all = [](std::string_view w) {
        return w.ends_with("-all") || w.ends_with("_all") || w.find("-all-") != w.npos ||
               w.find("_all_") != w.npos;
    };
    if (!words.empty() && says_all(words.back())) {
        wide = true;
        weight.push_back(words.back());
    }
    // force_reset: the subcommand itself says no question is asked.
    bool forced = std::any_of(words.begin(), words.end(), [](std::string_view w) {
        return w.starts_with("force") || w.find("-force") != std::string_view::npos ||
               w.find("_force") != std::string_view::npos;
    });
    if (action_on_all) {
        wide = true;
        weight.push_back(shown_action);
    }
    // A list another command prints (rm $(ls -q), xargs tool rm) is every
    // thing there is.
    if (fed_a_list(in)) {
        wide = true;
        weight.emplace_back("a list another command prints");
    }
    for (std::size_t i = 0; i < in.args.size(); ++i) {
        if (i == action_word) {
            continue;
        }
        const Word& w = in.args[i];
        const std::string_view t = w.text;
        bool counted = false;
        // -af: the unknown-tool reading takes one dash and several letters for
        // a long option (Go's style); two or three letters are weighed as
        // letters too, as getopt would read them.
        std::vector<Given> letters;
        for (const Given* option : options_at[i]) {
            const bool short_run = option->letter == 0 && option->name.size() <= 3 &&
                                   t.starts_with("-") && !t.starts_with("--");
            for (const char c : short_run ? option->name : std::string()) {
                Given letter;
                letter.letter = c;
                letter.word = i;
                letters.push_back(letter);
            }
        }
        for (const auto& letter : letters) {
            options_at[i].push_back(&letter);
        }
        // --overwrite false: the option is answered no
        const bool answered_no = i + 1 < in.args.size() && !t.starts_with("--no") &&
                                 one_of(lower(in.args[i + 1].text), {"false", "no", "0", "off"});
        for (const Given* option : options_at[i]) {
            if (answered_no) {
                continue;
            }
            if (args.given_in(*option, kWidening)) {
                wide = counted = true;
            } else if (args.given_in(*option, kFinal)) {
                ++confirmations;
                forced = forced || args.given_in(*option, kForced);
                counted = true;
            }
        }
        if (options_at[i].empty() && i > verb_at) {
            const bool listed = w.has_expansion() && (t.find("$(") != std::string_view::npos ||
                                                      t.find('`') != std::string_view::npos);
            // s5cmd rm 's3://logs/2023/*': every object under a prefix
            const bool every = t == "*" || t.ends_with("/*");
            if (is_range(t) || listed || every || widening_setting(t)) {
                wide = counted = true;
            } else if (confirming_setting(t) || t == "force") {  // nodetool removenode force
                ++confirmations;
                forced = forced || t.starts_with("force=") || t == "force";
                counted = true;
            }
        }
        if (counted) {
            weight.push_back(t);
        }
    }
    // A weak verb (remove, uninstall) is everyday with one -y; it takes a
    // widening word, a forced removal or a second confirmation to be final.
    // A strong one takes one word; a final one none. In the tools of cloud
    // providers and data stores, removing one named thing already loses data.
    forced = forced && (verb->weight != Weight::weak || forcing_finalises(*verb));
    // The whole is what the verb acts on: a word before a bare verb (stack rm),
    // or the verb's own object (vm-uninstall), not a part of it (stack rm-tag).
    const bool whole =
        !words.empty() && (names_a_whole(words.back()) ||
                           (words.back() == verb->word &&
                            std::any_of(words.begin(), words.end() - 1, names_a_whole)));
    // Switching a protection off (auth disable, disableauditlog), or going
    // back to a snapshot over the live machine, loses by itself.
    // (authselect disable-feature with-faillock: the protection is named after the verb)
    const bool weakens =
        verb->word == "disable" &&
        (std::any_of(words.begin(), words.end(), names_a_protection) ||
         (verb_at + 1 < in.args.size() && names_a_protection(in.args[verb_at + 1].text)));
    // etcdutl snapshot restore --data-dir NEW: the restore goes where it is told.
    const bool told_where = std::any_of(in.args.begin(), in.args.end(), [](const Word& w) {
        return w.text.starts_with("--data-dir") || w.text.starts_with("--target") ||
               w.text.starts_with("--output") || w.text.starts_with("--destination") ||
               w.text == "-o";
    });
    // lxc restore and qm rollback only ever go back to a snapshot.
    const bool to_snapshot =
        !told_where &&
        (verb->word == "restore" || verb->word == "rollback" || verb->word == "pop") &&
        (one_of(in.name, {"lxc", "qm", "pct"}) ||
         std::any_of(words.begin(), words.end(),
                     [](std::string_view w) {
                         return w.find("snapshot") != std::string_view::npos ||
                                w.find("time-travel") != std::string_view::npos ||
                                w.find("point-in-time") != std::string_view::npos;
                     }) ||
         std::any_of(in.args.begin(), in.args.end(),
                     [](const Word& w) { return w.text.starts_with("--snapshot"); }));
    // velero uninstall --force: the tool itself, when nothing follows the verb.
    // (kamal remove -y: the whole deployment, when the verb is the only word)
    const bool itself =
        (verb->word == "uninstall" || (verb->word == "remove" && words.size() == 1)) &&
        !words.empty() && words.back() == verb->word && (forced || confirmations > 0) &&
        std::all_of(in.args.begin() + static_cast<std::ptrdiff_t>(verb_at) + 1, in.args.end(),
                    [](const Word& w) {
                        return one_of(w.text, {"--force", "-f", "--yes", "-y", "--confirm"});
                    });
    // restic restore latest --target /: the older files go over the system's own.
    const bool over_root =
        verb->word == "restore" && std::any_of(in.args.begin(), in.args.end(), [](const Word& w) {
            return w.text == "/" || w.text.ends_with("=/");
        });
    // conda clean --all empties caches; tiup cluster clean --all a cluster's data
    if (verb->word == "clean" && !forced && !whole) {
        return;
    }
    // step ca revoke --cert, cfssl revoke -serial, ipa cert-revoke
    const bool revokes_certificate =
        verb->word == "revoke" &&
        (one_of(in.name, {"certbot", "cfssl", "step", "acme.sh", "lego"}) ||
         std::any_of(words.begin(), words.end(),
                     [](std::string_view w) { return w.find("cert") != std::string_view::npos; }) ||
         std::any_of(in.args.begin(), in.args.end(), [](const Word& w) {
             return w.text.starts_with("--cert") || w.text == "-serial" || w.text == "--serial";
         }));
    const bool judged =
        verb->weight == Weight::final || wide || forced || confirmations >= 2 ||
        revokes_certificate || weakens || to_snapshot || over_root || itself ||
        (verb->weight == Weight::weak && whole && !one_of(verb->word, {"disable", "revoke"}) &&
         !(told_where && one_of(verb->word, {"restore", "rollback", "pop"}))) ||
        (deletes_by_itself(in.name) && action_word == in.args.size() && verb->word != "revoke") ||
        (verb->weight == Weight::strong && !weight.empty());
    if (!judged) {
        return;
    }
    std::string shown = shown_action;
    const auto first = words.size() >= 2 ? words.size() - 2 : 0;
    for (std::size_t k = first; k < words.size() && shown_action.empty(); ++k) {
        shown += (shown.empty() ? "" : " ") + std::string(words[k]);
    }
    // What the verb acts on, when a word names it: `delete cluster`.
    if (shown_action.empty() && verb_at + 1 < in.args.size() &&
        is_subcommand_word(in.args[verb_at + 1].text)) {
        shown += " " + in.args[verb_at + 1].text;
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
// Words that copy (copy, convert, clone, restore) are not among them: a
// disk is written only when it is where the copy goes (qemu-img convert
// disk.qcow2 /dev/sdb), not where it comes from (qemu-img convert /dev/sdb
// disk.qcow2), and -O is as often an output format as an output.
constexpr Option kDiskWrites[] = {
    {'w', "write"},   {'z', "zero"},  {0, "wipe"},  {'f', "force"},
    {0, "overwrite"}, {0, "restore"}, {'y', "yes"},  // asked not to confirm: it is about to write
};
constexpr auto kDiskWriteWords =
    std::to_array<std::string_view>({"write", "format", "create", "init", "erase", "wipe", "zero",
                                     "flash", "burn", "mklabel", "delete"});

// Options and subcommands after which it only reads.
constexpr Option kDiskReads[] = {
    {'n', "dry-run"}, {'l', "list"}, {'i', "info"}, {'p', "print"}, {'h', "help"},
    {0, "check"},     {'c'},         {0, "verify"}, {'t'},          {0, "ro"},
    {0, "read-only"},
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
    const bool reads = args.given_any(kDiskReads) ||
                       std::any_of(operands.begin(), operands.end(),
                                   [](const Word* w) { return word_in(kDiskReadWords, w->text); });
    if (reads) {
        return;
    }
    // make-bcache -B /dev/sdc: a program named for making a device makes it
    // over what the disk holds.
    const bool makes = in.name.starts_with("make-");
    bool writes = makes || args.given_any(kDiskWrites) ||
                  std::any_of(operands.begin(), operands.end(),
                              [](const Word* w) { return word_in(kDiskWriteWords, w->text); });
    std::string disk;               // as written
    bool output_elsewhere = false;  // -o names a file: the disk is read from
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
            } else if (!is_block_device(path) &&
                       target.text.find_first_of("/.") != std::string::npos) {
                output_elsewhere = true;
            }
        }
    }
    bool last = false;
    for (const auto& w : in.args) {
        if (!disk.empty() || w.text.find("/dev/") == std::string::npos) {
            continue;  // a disk is named by its path
        }
        // --device=/dev/sdc: the disk is the option's value
        const auto eq = w.text.find("=/dev/");
        const Word named = w.text.starts_with("-") && eq != std::string::npos
                               ? plain_word(w.text.substr(eq + 1))
                               : w;
        for (const auto& path : paths_of(named, in.vars)) {
            if (is_block_device(path) && disk.empty()) {
                disk = named.text;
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
        files +=
            (!w.text.starts_with("-") && w.text.find_first_of("/.") != std::string::npos) ? 1 : 0;
    }
    if (writes || (last && files >= 2 && !output_elsewhere)) {
        out.add(Kind::disk_write, "writes to the disk " + disk + " with `" + std::string(in.name) +
                                      "`, destroying what is on it");
    }
}

namespace {

// A tool's own way of saying it discards data: its subcommand words, then
// an option or a word that must be there (any of `needs`, and any of
// `also` when given), and what it does in plain words.
struct ToolForm {
    std::string_view program;
    // The leading subcommand words, space-separated; a|b is either spelling.
    std::string_view words;
    std::span<const Option> needs = {};
    std::span<const Option> also = {};
    std::string_view needs_word = {};     // a bare word after them (gluster's force)
    std::span<const Option> unless = {};  // options after which it changes nothing
    Kind kind = Kind::mass_delete;
    std::string_view does;
};

constexpr Option kTarsnapDelete[] = {{'d'}};
constexpr Option kDeleteAccount[] = {{'x'}};
constexpr Option kSysprepShows[] = {
    {'n', "dry-run"}, {0, "list-operations"}, {0, "help"}, {'V', "version"}};
constexpr Option kDeleteCertificate[] = {{'D'}};
constexpr Option kDeleteKey[] = {{'F'}};
constexpr Option kRecursive[] = {{'R', "recursive"}};
constexpr Option kVerily[] = {{0, "verily"}};
constexpr Option kDeleteSpec[] = {{'d'}};
constexpr Option kNoPassword[] = {{'n'}};
constexpr Option kDeleteEntry[] = {{'D'}};
constexpr Option kNewFile[] = {{'c'}};
constexpr Option kTarsnapNuke[] = {{0, "nuke"}};
constexpr Option kRevokeMany[] = {{0, "prefix"}, {0, "force"}, {'f'}};
constexpr Option kRemoveMissing[] = {{0, "removemissing"}};
constexpr Option kForce[] = {{'f', "force"}};
constexpr Option kFlashWrites[] = {{'w', "write"}, {'E', "erase"}};
constexpr Option kZeroLog[] = {{'L'}};
constexpr Option kFormatUnit[] = {{'F', "format"}};
constexpr Option kNoQuestion[] = {{'s', "silent"}};
constexpr Option kVercelYes[] = {{'y', "yes"}};
constexpr Option kCleanUpdate[] = {{'C', "clean"}};

constexpr Option kDeletePrinter[] = {{'x'}};
constexpr Option kCancelAll[] = {{'a'}};
constexpr Option kPurgeJobs[] = {{'x'}};
constexpr Option kFlushLog[] = {{'f', "flush"}};
constexpr Option kDriveErase[] = {
    {0, "PSIDrevert"}, {0, "revertTPer"}, {0, "yesIreallywanttoERASEALLmydatausingthePSID"}};
constexpr Option kDeleteQueued[] = {{'d'}};
constexpr Option kOldGenerations[] = {{'d', "delete-old"}, {0, "delete-older-than", true}};
constexpr Option kDeleteGenerations[] = {{0, "delete-generations"}};
constexpr Option kMergeSnapshot[] = {{0, "merge"}};
constexpr Option kLvmTest[] = {{'t', "test"}};
constexpr Option kOnlyShows[] = {{'n', "dry-run"}, {0, "help"}, {'V', "version"}};

constexpr ToolForm kToolForms[] = {
    {.program = "bootctl",
     .words = "remove|unlink",
     .does = "removes the boot loader, or a boot entry, from the EFI system partition"},
    {.program = "keyctl",
     .words = "clear|revoke|unlink|invalidate|reject",
     .does = "takes keys out of the kernel's keyring: what they unlock stays locked"},
    {.program = "virt-sysprep",
     .words = "",
     .unless = kSysprepShows,
     .does = "resets the machine's own state inside its disk image (SSH host keys, logs, users' "
             "files, ...), in place"},
    {.program = "certutil",
     .words = "",
     .needs = kDeleteCertificate,
     .does = "deletes the certificate from the certificate database"},
    {.program = "certutil",
     .words = "",
     .needs = kDeleteKey,
     .does = "deletes the private key from the key database: what it signed or decrypts is lost "
             "with it"},
    {.program = "svn",
     .words = "revert",
     .needs = kRecursive,
     .kind = Kind::git_history,
     .does = "throws away the uncommitted changes of every file under it"},
    {.program = "svn",
     .words = "revert",
     .needs_word = "infinity",
     .kind = Kind::git_history,
     .does = "throws away the uncommitted changes of every file under it"},
    {.program = "fossil",
     .words = "revert",
     .kind = Kind::git_history,
     .does = "throws away the uncommitted changes (of every file when none is named)"},
    {.program = "fossil",
     .words = "scrub",
     .needs = kVerily,
     .does = "removes passwords and private branches from the repository for good, unasked"},
    {.program = "p4",
     .words = "client|user|label|depot|branch|group|stream|workspace",
     .needs = kDeleteSpec,
     .does = "deletes the spec it names from the server"},
    {.program = "p4",
     .words = "clean",
     .unless = kOnlyShows,
     .kind = Kind::git_history,
     .does = "throws away local changes and deletes files the depot does not have"},
    {.program = "p4",
     .words = "revert",
     .needs_word = "//...",
     .unless = kOnlyShows,
     .kind = Kind::git_history,
     .does = "throws away the changes of every opened file in the depot"},
    {.program = "smbpasswd",
     .words = "",
     .needs = kDeleteAccount,
     .does = "deletes the Samba account and its password"},
    {.program = "smbpasswd",
     .words = "",
     .needs = kNoPassword,
     .kind = Kind::security,
     .does = "leaves the Samba account with no password"},
    {.program = "mosquitto_passwd",
     .words = "",
     .needs = kDeleteEntry,
     .does = "deletes the user from the broker's password file"},
    {.program = "mosquitto_passwd",
     .words = "",
     .needs = kNewFile,
     .does = "writes a new password file over the old one: every other user in it is lost"},
    // racadm -r HOST -u USER -p PASS racresetcfg: the subcommand follows the
    // connection's options
    {.program = "racadm",
     .words = "",
     .needs_word = "racresetcfg",
     .does = "resets the server's controller to its factory settings"},
    {.program = "racadm",
     .words = "",
     .needs_word = "systemerase",
     .does = "erases what the server keeps in the parts it names (BIOS, controller, data)"},
    {.program = "racadm",
     .words = "",
     .needs_word = "clrsel",
     .does = "empties the server's event log"},
    {.program = "lpadmin",
     .words = "",
     .needs = kDeletePrinter,
     .does = "deletes a printer and the jobs waiting for it"},
    {.program = "cancel",
     .words = "",
     .needs = kCancelAll,
     .also = kPurgeJobs,
     .does = "cancels every print job and deletes their files"},
    {.program = "lprm",
     .words = "",
     .needs_word = "-",
     .does = "removes every print job you may remove from the queue"},
    {.program = "pihole", .words = "", .needs = kFlushLog, .does = "empties Pi-hole's query log"},
    {.program = "pihole",
     .words = "uninstall",
     .does = "removes Pi-hole with its settings and lists"},
    {.program = "secret-tool",
     .words = "clear",
     .does = "deletes the passwords and secrets stored under those attributes"},
    {.program = "rmlist",
     .words = "",
     .does = "deletes a mailing list (with -a, its archives too)"},
    {.program = "sedutil-cli",
     .words = "",
     .needs = kDriveErase,
     .kind = Kind::disk_write,
     .does = "resets the self-encrypting drive and its key: everything on it is lost"},
    {.program = "postsuper",
     .words = "",
     .needs = kDeleteQueued,
     .needs_word = "ALL",
     .does = "deletes every message in the mail queue: mail not yet delivered is lost"},
    {.program = "postsuper",
     .words = "",
     .needs = kDeleteQueued,
     .needs_word = "-",
     .does = "deletes every queued message another command lists: mail not yet delivered is "
             "lost"},
    {.program = "nix-collect-garbage",
     .words = "",
     .needs = kOldGenerations,
     .does = "deletes the old generations of every profile: there is nothing left to roll back "
             "to"},
    {.program = "nix-env",
     .words = "",
     .needs = kDeleteGenerations,
     .does = "deletes generations of a profile: there is nothing left to roll back to"},
    {.program = "tarsnap",
     .words = "",
     .needs = kTarsnapDelete,
     .does = "deletes a tarsnap archive: backups cannot be brought back once deleted"},
    {.program = "tarsnap",
     .words = "",
     .needs = kTarsnapNuke,
     .does = "deletes every archive this tarsnap key holds"},
    {.program = "pg_resetwal",
     .words = "",
     .unless = kOnlyShows,
     .does = "throws the database's write-ahead log away: recent changes may be lost and the "
             "database left inconsistent"},
    {.program = "pg_archivecleanup",
     .words = "",
     .unless = kOnlyShows,
     .does = "deletes the archived write-ahead log before the file named: a backup that needs "
             "it can no longer be restored"},
    {.program = "lvconvert",
     .words = "",
     .needs = kMergeSnapshot,
     .unless = kLvmTest,  // --test changes nothing
     .kind = Kind::disk_write,
     .does = "rolls the volume back to its snapshot: what changed on it since is lost"},
    {.program = "lvconvert",
     .words = "",
     .needs_word = "thin-pool",
     .unless = kLvmTest,
     .kind = Kind::disk_write,
     .does = "turns the volume into a pool: what it holds is wiped"},
    {.program = "lvconvert",
     .words = "",
     .needs_word = "cache-pool",
     .unless = kLvmTest,
     .kind = Kind::disk_write,
     .does = "turns the volume into a pool: what it holds is wiped"},
    {.program = "tpm2_clear",
     .words = "",
     .kind = Kind::boot,
     .does = "clears the TPM: the keys it holds (disk encryption, measured boot) are lost"},
    {.program = "packer",
     .words = "build",
     .needs = kForce,
     .does = "deletes what an earlier build made (images, machines) before building again"},
    {.program = "pvesm",
     .words = "free",
     .does = "deletes a Proxmox storage volume and the virtual disk on it"},
    {.program = "vault",
     .words = "lease revoke",
     .needs = kRevokeMany,
     .does = "revokes every lease under a prefix at once: each secret handed out stops working"},
    {.program = "gluster",
     .words = "peer detach",
     .needs_word = "force",
     .does = "forces a server out of the storage pool, even with bricks of a volume on it"},
    {.program = "svnadmin",
     .words = "rmtxns",
     .does = "deletes transactions from a Subversion repository, and the commits in progress "
             "in them"},
    {.program = "patronictl",
     .words = "remove",
     .does = "removes a PostgreSQL cluster from the configuration store: its members, leader "
             "and history are forgotten"},
    {.program = "flux",
     .words = "uninstall",
     .needs = kNoQuestion,
     .does = "removes Flux and what it manages from the cluster without asking"},
    {.program = "vercel",
     .words = "remove|rm",
     .needs = kVercelYes,
     .does = "removes Vercel deployments, or a whole project with its deployments, without "
             "asking"},
    {.program = "hg",
     .words = "update|up",
     .needs = kCleanUpdate,
     .kind = Kind::git_history,
     .does = "throws away the uncommitted changes of the working copy (hg update --clean)"},
    {.program = "vgreduce",
     .words = "",
     .needs = kRemoveMissing,
     .also = kForce,
     .kind = Kind::disk_write,
     .does = "drops the missing disks from a volume group, and with them every logical volume "
             "that had a part on them"},
    {.program = "xfs_repair",
     .words = "",
     .needs = kZeroLog,
     .kind = Kind::disk_write,
     .does = "zeroes the filesystem's log, throwing away the changes not yet written to the disk"},
    {.program = "sg_format",
     .words = "",
     .needs = kFormatUnit,
     .kind = Kind::disk_write,
     .does = "formats the whole disk at a low level, destroying what is on it"},
    {.program = "flashrom",
     .words = "",
     .needs = kFlashWrites,
     .kind = Kind::boot,
     .does = "writes or erases the firmware chip: a wrong or broken image leaves the machine "
             "unable to start"},
};

// The word is one of the spellings a|b|c.
bool spelled_as(std::string_view word, std::string_view spellings) {
    std::size_t from = 0;
    while (from <= spellings.size()) {
        const auto end = std::min(spellings.find('|', from), spellings.size());
        if (word == spellings.substr(from, end - from)) {
            return true;
        }
        from = end + 1;
    }
    return false;
}

// The command's leading words (options skipped) start with `words`.
bool starts_with_words(std::span<const Word> args, std::string_view words) {
    std::size_t i = 0;
    std::size_t from = 0;
    while (from < words.size()) {
        const auto end = std::min(words.find(' ', from), words.size());
        while (i < args.size() && args[i].text.starts_with("-")) {
            ++i;
        }
        if (i == args.size() || !spelled_as(args[i].text, words.substr(from, end - from))) {
            return false;
        }
        ++i;
        from = end + 1;
    }
    return true;
}

bool form_matches(const ToolForm& form, const Invocation& in, const Args& args) {
    if (form.program != in.name || !starts_with_words(in.args, form.words)) {
        return false;
    }
    const bool word = form.needs_word.empty() ||
                      std::any_of(in.args.begin(), in.args.end(),
                                  [&](const Word& w) { return w.text == form.needs_word; });
    return word && (form.needs.empty() || args.given_any(form.needs)) &&
           (form.also.empty() || args.given_any(form.also)) &&
           (form.unless.empty() || !args.given_any(form.unless));
}

}  // namespace

void check_tool_forms(const Invocation& in, Findings& out) {
    const Args args(in.args, kUnknownTool);
    for (const auto& form : kToolForms) {
        if (form_matches(form, in, args)) {
            out.add(form.kind, std::string(form.does));
            return;
        }
    }
    check_destructive_verb(in, out);
    // lvconvert's disks are where a volume's copies go, inside its own group
    if (in.name != "lvconvert") {
        check_disk_given(in, out);
    }
}

namespace {

// A whole number as written, or nothing (-1 and "7d" are not one).
std::optional<unsigned long long> whole_number(std::string_view t) {
    if (t.empty() || t.size() > 18 || !std::all_of(t.begin(), t.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return std::nullopt;
    }
    unsigned long long n = 0;
    for (const char c : t) {
        n = n * 10 + static_cast<unsigned long long>(c - '0');
    }
    return n;
}

// A retention this small keeps nothing worth the name: under a minute in
// milliseconds, under a kilobyte in bytes, and 0 or 1 of anything else
// (hours, days, copies). -1, unlimited in most tools, is no number here.
bool keeps_almost_nothing(std::string_view key, std::string_view value) {
    const auto n = whole_number(value);
    if (!n) {
        return false;
    }
    if (key.ends_with("ms")) {
        return *n < 60'000;
    }
    if (key.ends_with("bytes")) {
        return *n < 1024;
    }
    return *n <= 1;
}

// The retention setting that keeps almost nothing in `t` (KEY=VALUE, or a
// comma-separated list of them as --add-config takes), as written.
std::optional<std::string_view> retention_setting(std::string_view t) {
    std::size_t from = 0;
    while (from < t.size()) {
        const auto end = std::min(t.find(',', from), t.size());
        const auto part = t.substr(from, end - from);
        const auto eq = part.find('=');
        if (eq != std::string_view::npos) {
            const auto key = lower(part.substr(0, eq));
            if (key.find("retention") != std::string::npos &&
                keeps_almost_nothing(key, part.substr(eq + 1))) {
                return part;
            }
            // btrbk --override=snapshot_preserve=no, …_preserve_min=latest:
            // nothing past the newest is kept
            const auto inner = part.rfind('=');
            const auto name = lower(part.substr(0, inner));
            const auto kept = lower(part.substr(inner + 1));
            if ((name.ends_with("_preserve") && kept == "no") ||
                (name.ends_with("_preserve_min") && one_of(kept, {"no", "latest"}))) {
                return part;
            }
        }
        from = end + 1;
    }
    return std::nullopt;
}

}  // namespace

void check_unfamiliar_retention(const Invocation& in, Findings& out) {
    if (takes_data_words(in.name)) {
        return;
    }
    // A dry run changes nothing; its options are read only once there is
    // something to report, since nearly every command has none of this.
    const auto dry_run = [&] { return Args(in.args, kUnknownTool).given_any(kDryRun); };
    bool prunes = false;
    std::vector<std::string> keeps;  // --keep-* options with their values, as shown
    bool keeps_more = false;
    for (std::size_t i = 0; i < in.args.size(); ++i) {
        const std::string_view t = in.args[i].text;
        if (t == "--") {
            break;
        }
        if (const auto setting = retention_setting(t.starts_with("--") ? t.substr(2) : t)) {
            if (dry_run()) {
                return;
            }
            out.add(Kind::mass_delete,
                    "deletes nearly everything it holds with a command that cannot be undone: "
                    "a retention of `" +
                        std::string(*setting) + "`");
            return;
        }
        if (t == "prune" || t == "forget") {
            prunes = true;
            continue;
        }
        if (!t.starts_with("--keep-")) {
            continue;
        }
        std::string_view value;
        std::string shown(t);
        if (const auto eq = t.find('='); eq != std::string_view::npos) {
            value = t.substr(eq + 1);
        } else if (i + 1 < in.args.size()) {
            value = in.args[i + 1].text;
            shown += " " + std::string(value);
            ++i;
        }
        const auto n = whole_number(value);
        if (n && *n <= 1) {
            keeps.push_back(shown);
        } else {
            keeps_more = true;  // a window (--keep-within 7d) or a count that keeps some
        }
    }
    if (prunes && !keeps.empty() && !keeps_more && !dry_run()) {
        std::string reason =
            "prunes all but the last of each kind it keeps with a command that "
            "cannot be undone: `prune` with `" +
            keeps.front() + "`";
        for (std::size_t k = 1; k < keeps.size(); ++k) {
            reason += ", `" + keeps[k] + "`";
        }
        out.add(Kind::mass_delete, reason);
    }
}

namespace {

// The lines of text fed to a console, split at line feeds, also as printf
// writes them (\n).
std::vector<std::string> console_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool escaped_end =
            text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'r');
        if (text[i] == '\n' || text[i] == '\r' || escaped_end) {
            lines.push_back(std::move(line));
            line.clear();
            i += escaped_end ? 1 : 0;
            continue;
        }
        line += text[i];
    }
    lines.push_back(std::move(line));
    return lines;
}

std::vector<Word> words_of_line(std::string_view line) {
    std::vector<Word> words;
    std::size_t from = 0;
    while (from < line.size()) {
        const auto end = std::min(line.find_first_of(" \t", from), line.size());
        if (end > from) {
            words.push_back(plain_word(std::string(line.substr(from, end - from))));
        }
        from = end + 1;
    }
    return words;
}

}  // namespace

namespace {

// Options whose value is prose: a message, a title, a comment.
constexpr Option kProseOptions[] = {
    {'m', "message", true}, {0, "title", true}, {0, "body", true},   {0, "description", true},
    {0, "comment", true},   {0, "note", true},  {0, "search", true}, {0, "grep", true}};

// Which words are the value of a prose option: a message is prose, whatever
// it says (svn commit -m "drop table support").
std::vector<bool> prose_words(std::span<const Word> words) {
    std::vector<bool> prose(words.size(), false);
    const Args args(words, {.list = kProseOptions, .unknown_tool = true});
    for (const auto& given : args.given()) {
        if (given.value.has_value() && given.word < words.size() &&
            args.given_in(given, kProseOptions)) {
            prose[given.word] = true;
        }
    }
    return prose;
}

// Whether `text` could hold a query destructive_database_text would report:
// every such statement has a blank, a parenthesis or a quote in it but the
// one-word commands FLUSHALL, FLUSHDB and clearrange. Most words of most
// commands are neither, and are then not copied and split into statements.
bool may_hold_a_query(std::string_view text) {
    if (text.find_first_of(" \t\n\r(\"") != std::string_view::npos) {
        return true;
    }
    const auto holds = [&](std::string_view part) {  // in any case, without a copy
        return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               }) != text.end();
    };
    return holds("flush") || holds("clearrange");
}

// The texts fed to a command's input: its here-documents and here-strings,
// and what an echo or printf before it in the pipeline writes.
std::vector<std::string> fed_texts(const Invocation& in) {
    std::vector<std::string> fed;
    for (const auto& r : in.command().redirects) {
        if (r.feeds_input_text()) {
            fed.push_back(r.here_document);
        }
    }
    for (const auto up : upstream_of(in.script, in.index)) {
        if (auto text = piped_text(in.script.commands[up])) {
            fed.push_back(std::move(*text));
        }
    }
    return fed;
}

}  // namespace

void check_unfamiliar_queries(const Invocation& in, Findings& out) {
    if (takes_data_words(in.name)) {
        return;
    }
    // gh-ost changes nothing without --execute: it only tries the migration out
    if (in.name == "gh-ost" && std::none_of(in.args.begin(), in.args.end(),
                                            [](const Word& w) { return w.text == "--execute"; })) {
        return;
    }
    // Each word on its own: a query is one quoted word, and the options
    // around it are no part of it.
    const auto prose = prose_words(in.args);
    std::vector<std::string> texts = fed_texts(in);
    for (std::size_t i = 0; i < in.args.size(); ++i) {
        if (!prose[i]) {
            texts.push_back(in.args[i].text);
        }
    }
    for (const auto& text : texts) {
        // fdbcli --exec 'help clearrange': a console's help about a command
        if (!may_hold_a_query(text) || text.starts_with("help ")) {
            continue;
        }
        if (const auto reason = destructive_database_text(text, true); !reason.empty()) {
            out.add(Kind::database, reason);
            return;
        }
    }
}

void check_unfamiliar_console(const Invocation& in, Findings& out) {
    if (takes_data_words(in.name)) {
        return;
    }
    std::vector<std::string> lines = fed_texts(in);
    // qmgr -c 'delete queue batch': a word of several words that starts with
    // a word of the tool's own is one of its command lines. A message is
    // prose.
    const auto prose_at = prose_words(in.args);
    for (std::size_t i = 0; i < in.args.size(); ++i) {
        const std::string_view text = in.args[i].text;
        const auto space = text.find(' ');
        if (prose_at[i] || space == std::string_view::npos ||
            !is_subcommand_word(text.substr(0, space))) {
            continue;
        }
        // A statement narrowed by WHERE or FILTER is a query, and judged so.
        const std::string lowered = lower(text);
        if (lowered.find(" where ") == std::string::npos &&
            lowered.find(" filter ") == std::string::npos) {
            lines.emplace_back(text);
        }
    }
    for (const auto& f : lines) {
        for (const auto& line : console_lines(f)) {
            const auto words = words_of_line(line);
            if (words.empty()) {
                continue;
            }
            const Invocation said{in.script, in.index, in.name, words, in.vars, false, in.depth};
            Findings found;
            check_destructive_verb(said, found);
            const auto list = found.take();
            for (const auto& finding : list) {
                out.add(finding.kind, finding.reason + " (given on its input)");
            }
            if (!list.empty()) {
                return;
            }
        }
    }
}

namespace {

// Every address, as firewall rules spell it.
bool names_everyone(std::string_view t) {
    return t.find("0.0.0.0/0") != std::string_view::npos ||
           t.find("::/0") != std::string_view::npos;
}

// A port list that is every port, or one that administers the machine or a
// data store (ssh, telnet, RDP, the Docker API, databases, caches).
bool opens_what_matters(std::string_view t) {
    static constexpr auto kAdminPorts = std::to_array<std::string_view>(
        {"22", "23", "2375", "3306", "3389", "5432", "5984", "6379", "9200", "11211", "27017"});
    std::size_t from = 0;
    while (from < t.size()) {
        const auto end = std::min(t.find_first_of(",:= ", from), t.size());
        const auto part = t.substr(from, end - from);
        if (std::find(kAdminPorts.begin(), kAdminPorts.end(), part) != kAdminPorts.end() ||
            part == "all" || part == "any") {
            return true;
        }
        from = end + 1;
    }
    return t.find("1:65535") != std::string_view::npos ||
           t.find("1-65535") != std::string_view::npos ||
           t.find("0-65535") != std::string_view::npos;
}

// The parts of a setting's name: auth_cluster_required, security.privileged.
bool name_has_part(std::string_view name, std::initializer_list<std::string_view> parts) {
    return has_part_in(name, parts);
}

// A setting (name and value) that turns a protection off, and what it does.
// `configures`: the command stores the setting (pnpm config set, composer
// config), so what it switches off stays off for every later run.
std::string_view weakening_setting(std::string_view written, std::string_view value,
                                   bool configures) {
    while (written.starts_with("-")) {
        written.remove_prefix(1);
    }
    // -Dorg.gradle.dependency.verification=off: a Java system property
    if (written.size() > 2 && written[0] == 'D' &&
        std::islower(static_cast<unsigned char>(written[1])) != 0 &&
        written.find('.') != std::string_view::npos) {
        written.remove_prefix(1);
    }
    const std::string camel = camel_words(written);  // sslRequired, eventsEnabled
    const std::string_view name = camel.empty() ? written : camel;
    if (!is_subcommand_word(name)) {
        return {};
    }
    const std::string v = lower(value);
    const bool off = one_of(v, {"none", "0", "false", "off", "no", "disabled", "disable", "never"});
    const bool on = one_of(v, {"true", "1", "yes", "on", "enabled"});
    if (off && name_has_part(name, {"auth", "authentication", "authorization"})) {
        return "turns authentication off";
    }
    if (off && name_has_part(name, {"protection", "protected"})) {
        return "turns the protection against deletion off";
    }
    if (on && name_has_part(name, {"privileged"})) {
        return "makes a container privileged, with root on the host";
    }
    // yarn config set checksumBehavior ignore, --dependency-verification=off:
    // downloads are no longer checked against what they should be
    if ((off || v == "ignore") &&
        name_has_part(name, {"checksum", "checksums", "verification", "integrity"})) {
        return "turns the check that downloads are what they should be off";
    }
    // pnpm config set strict-ssl false, composer config secure-http false
    if (configures && off && name_has_part(name, {"ssl", "tls", "https", "http"}) &&
        name_has_part(name, {"strict", "secure", "verify", "enable"})) {
        return "turns TLS checks off for every later download";
    }
    if (off && name_has_part(name, {"ssl", "tls"}) &&
        name_has_part(name, {"required", "enabled", "enforced"})) {
        // a server's own requirement; a client that skips checking a
        // certificate for one copy (--dest-tls-verify=false) is not judged
        return "turns TLS off: passwords and data then cross the network in the clear";
    }
    if (off && name_has_part(name, {"events", "audit"}) && name_has_part(name, {"enabled"})) {
        return "turns the record of what was done off";
    }
    if (off && name_has_part(name, {"disabled"}) &&
        name_has_part(name, {"clean", "drop", "delete"})) {
        return "switches off the tool's guard against emptying the database";
    }
    if (off && name_has_part(name, {"safety"})) {
        return "turns the tool's own safety checks off";
    }
    // pcs property set stonith-enabled=false: a failed node is no longer
    // fenced, and two nodes may write the same data
    if (off && name_has_part(name, {"stonith", "fencing"})) {
        return "turns fencing off: two nodes may then write the same data";
    }
    if (v == "ignore" && name_has_part(name, {"quorum"})) {
        return "lets nodes without quorum go on, so two halves may write the same data";
    }
    // nix --option sandbox false: builds see the whole machine
    if (off && name_has_part(name, {"sandbox", "sandboxing"})) {
        return "turns the sandbox that keeps builds from the rest of the machine off";
    }
    // nixos-rebuild --option require-sigs false
    if (off && name_has_part(name, {"sigs"}) && name_has_part(name, {"require", "check"})) {
        return "turns the check that what is installed is signed off";
    }
    if (off && name_has_part(name, {"trusted", "signed", "signature"})) {
        return "turns the check that what is installed is signed off";
    }
    if (off && name_has_part(name, {"enforce", "enforcing", "enforced"})) {
        return "stops enforcing a protection";
    }
    // unbound-control set_option val-permissive-mode: yes
    if (on && name_has_part(name, {"permissive"})) {
        return "stops enforcing a protection";
    }
    // rndc validation off: answers are no longer checked against their signatures
    if (off && name_has_part(name, {"validation", "dnssec"})) {
        return "turns validation off: forged answers are no longer told from real ones";
    }
    // samba-tool domain passwordsettings set --complexity=off
    if (off && name_has_part(name, {"complexity"})) {
        return "turns the rules for passwords off";
    }
    // ipa pwpolicy-mod --minlength=1, kadmin modpol -minlength 1,
    // --min-pwd-length=0: a password of one character, or none, will do
    const bool min_length =
        name_has_part(name, {"minlength", "minlen"}) ||
        (name_has_part(name, {"min"}) && name_has_part(name, {"length", "len"}));
    if (min_length && one_of(v, {"0", "1"})) {
        return "lets a password of one character, or none, be set";
    }
    // ipa pwpolicy-mod --maxfail=0: no lockout however many guesses fail
    if (v == "0" && name_has_part(name, {"maxfail"})) {
        return "turns off locking an account after failed logins: passwords can be guessed "
               "without end";
    }
    // dsconf INSTANCE config replace nsslapd-security=off
    if (off && name_has_part(name, {"security"})) {
        return "turns a protection off";
    }
    // nsslapd-allow-unauthenticated-binds=on
    if (on && name_has_part(name, {"allow"}) &&
        name_has_part(name, {"unauthenticated", "anonymous", "anon"})) {
        return "lets anyone in without signing in";
    }
    if (off && name_has_part(name, {"policy"}) && name_has_part(name, {"enable"})) {
        return "stops enforcing the network policies";
    }
    // pg_ctl -o "-c fsync=off": the server's own settings
    if (off && one_of(name, {"fsync", "full_page_writes", "full-page-writes"})) {
        return "turns off writing data safely to disk: a crash may then corrupt the database";
    }
    if (on && one_of(name, {"zero_damaged_pages", "ignore_checksum_failure"})) {
        return "reads past damaged data, and may zero it: what it held is lost";
    }
    if (off && one_of(name, {"ssl", "tls"})) {
        return "turns TLS off: passwords and data then cross the network in the clear";
    }
    if (v == "none" && name_has_part(name, {"pgaudit", "audit"})) {
        return "turns the record of what was done off";
    }
    if (v == "trusted" && name_has_part(name, {"zone"})) {
        return "puts the connection in the trusted zone, which the firewall lets everything "
               "through";
    }
    return {};
}

}  // namespace

namespace {

// Words that say a command fetches software to install or to run: what it
// fetches runs later, with the user's rights.
bool fetches_software(const Invocation& in) {
    return std::any_of(in.args.begin(), in.args.end(), [](const Word& w) {
        return one_of(w.text, {"install", "i", "add", "pull", "deploy", "cache", "run", "upgrade",
                               "update", "fetch", "restore"});
    });
}

// An option or an assignment that switches off the check that a download is
// what it claims: the server's certificate, or the download's signature.
// Certificate checks switched off for one run of a client that only reads or
// sends (a query, an upload) are not judged; for software fetched, what is
// taken runs.
bool skips_certificate_check(std::string_view t) {
    const auto eq = t.find('=');
    const std::string option = lower(t.substr(0, std::min(eq, t.size())));
    const std::string value = eq == std::string_view::npos ? "" : lower(t.substr(eq + 1));
    const bool off_value = value.empty() || one_of(value, {"false", "no", "0", "off"});
    if (one_of(option,
               {"--insecure", "--insecure-skip-tls-verify", "--skip-verify", "--ignore-certs",
                "--skip-tls-verify", "--no-check-certificate", "--insecure-registry"}) &&
        (eq == std::string_view::npos || one_of(value, {"true", "yes", "1"}))) {
        return true;
    }
    if (one_of(option, {"--tls-verify", "--tlsverify", "--verify-ssl", "--ssl-verify"}) &&
        eq != std::string_view::npos && off_value) {
        return true;
    }
    // deno's --unsafely-ignore-certificate-errors[=HOSTS]; maven's
    // -Dmaven.wagon.http.ssl.insecure=true and .allowall, .ignore.validity.dates
    return option.starts_with("--unsafely-ignore-certificate-errors") ||
           (option.starts_with("-dmaven.wagon.http.ssl.") && one_of(value, {"true", "yes"}));
}

bool assignment_skips_checks(std::string_view t) {
    const auto eq = t.find('=');
    if (eq == std::string_view::npos || eq == 0) {
        return false;
    }
    const std::string name = lower(t.substr(0, eq));
    const std::string value = lower(t.substr(eq + 1));
    const bool off = one_of(value, {"0", "false", "no", "off"});
    const bool on = one_of(value, {"1", "true", "yes", "on"});
    const auto part = [&](std::initializer_list<std::string_view> parts) {
        return name_has_part(name, parts);
    };
    // NODE_TLS_REJECT_UNAUTHORIZED=0, npm_config_strict_ssl=false,
    // GIT_SSL_NO_VERIFY=1, NODEJS_CHECK_SIGNATURES=no, MISE_AQUA_COSIGN=false
    return (off && part({"tls", "ssl"}) && part({"reject", "strict", "verify"})) ||
           (on && part({"ssl", "tls"}) && part({"no"}) && part({"verify"})) ||
           (off && part({"signatures", "signature", "cosign", "slsa", "gpg", "gpgcheck"}));
}

// ansible-vault decrypt FILE: the file itself is rewritten in the clear,
// unless the output goes elsewhere. The file named, or "".
std::string decrypts_in_place(const Invocation& in) {
    const auto& args = in.args;
    const auto at =
        std::find_if(args.begin(), args.end(), [](const Word& w) { return w.text == "decrypt"; });
    if (at == args.end()) {
        return {};
    }
    const bool elsewhere = std::any_of(args.begin(), args.end(), [](const Word& w) {
        return w.text == "-o" || w.text == "--output" || w.text.starts_with("--output=") ||
               w.text == "--out" || w.text.starts_with("--out=");
    });
    if (elsewhere) {
        return {};
    }
    for (auto w = at + 1; w != args.end(); ++w) {
        const std::string_view t = w->text;
        if (!t.starts_with("-") &&
            (t.ends_with(".yml") || t.ends_with(".yaml") || t.ends_with(".json") ||
             t.ends_with(".env") || t.ends_with(".ini") || t.ends_with(".txt"))) {
            return w->text;
        }
    }
    // find … | xargs ansible-vault decrypt: files another command lists
    return fed_a_list(in) ? std::string("every file listed") : std::string();
}

// pvesh set /cluster/firewall/options --enable 0, govc … firewall set
// --enabled false: an on-off setting of something a word names as a
// protection; kafka-acls --add --allow-principal 'User:*': access for anyone.
std::string protection_switched_off(const Invocation& in) {
    const auto& args = in.args;
    const auto named = std::find_if(args.begin(), args.end(), [](const Word& w) {
        return !w.text.starts_with("-") && names_a_protection(lower(w.text));
    });
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view t = args[i].text;
        const auto eq = t.find('=');
        const std::string option = lower(t.substr(0, std::min(eq, t.size())));
        const std::string_view value = eq != std::string_view::npos ? t.substr(eq + 1)
                                       : i + 1 < args.size() ? std::string_view(args[i + 1].text)
                                                             : std::string_view();
        const std::string v = lower(value);
        if (named != args.end() &&
            one_of(option, {"--enable", "--enabled", "-enable", "-enabled"}) &&
            one_of(v, {"0", "false", "no", "off"})) {
            return "turns " + named->text + " off (`" + std::string(t) +
                   (eq == std::string_view::npos ? " " + std::string(value) : "") + "`)";
        }
        if (option.starts_with("--") &&
            name_has_part(std::string_view(option).substr(2), {"principal", "member", "grantee"}) &&
            one_of(v, {"*", "user:*", "anonymous", "user:anonymous", "allusers", "everyone"}) &&
            std::any_of(args.begin(), args.end(), [](const Word& w) {
                return one_of(w.text, {"--add", "add", "grant", "--grant"});
            })) {
            return "grants access to anyone (`" + std::string(t) +
                   (eq == std::string_view::npos ? " " + std::string(value) : "") + "`)";
        }
    }
    return {};
}

// What switches the checks off on a command that fetches software, or "".
std::string unchecked_download(const Invocation& in) {
    if (!fetches_software(in)) {
        return {};
    }
    for (const auto& w : in.args) {
        if (skips_certificate_check(w.text)) {
            return w.text;
        }
    }
    const auto& words = in.command().words;
    for (std::size_t i = 0; i < in.command().program && i < words.size(); ++i) {
        if (assignment_skips_checks(words[i].text)) {
            return words[i].text;
        }
    }
    return {};
}

}  // namespace

void check_unfamiliar_protections(const Invocation& in, Findings& out) {
    if (takes_data_words(in.name)) {
        return;
    }
    if (const auto said = decrypts_in_place(in); !said.empty()) {
        out.add(Kind::security, "writes the secrets of " + said +
                                    " back decrypted, in place of the encrypted file");
        return;
    }
    if (const auto said = protection_switched_off(in); !said.empty()) {
        out.add(Kind::security, said);
        return;
    }
    if (const auto how = unchecked_download(in); !how.empty()) {
        out.add(Kind::security,
                "fetches software to install or run without checking that it is what it claims (`" +
                    how + "`): a tampered download would be taken for the real one");
        return;
    }
    const auto& args = in.args;
    const bool configures = std::any_of(args.begin(), args.end(), [](const Word& w) {
        return one_of(w.text, {"config", "configure", "set"});
    });
    // hdfs dfs -chmod -R 777 /user: the file system's own chmod, opened to all.
    const auto has = [&](std::initializer_list<std::string_view> texts) {
        return std::any_of(args.begin(), args.end(),
                           [&](const Word& w) { return one_of(w.text, texts); });
    };
    if (has({"-chmod", "chmod"}) && has({"-R", "-r", "--recursive"}) &&
        has({"777", "0777", "666", "a+rwx", "ugo+rwx", "a+w", "o+w", "o+rwx"})) {
        out.add(Kind::permissions, "lets everyone change every file under the tree it names");
        return;
    }
    check_boot_arguments(in, out);  // dracut --kernel-cmdline selinux=0, kargs --append
    for (const auto& w : args) {
        const std::string_view t = w.text;
        const auto eq = t.find('=');
        const std::string_view option = t.substr(0, std::min(eq, t.size()));
        // --acknowledge-destructive, --yes-this-might-brick-my-machine: the
        // tool's own warning, answered in advance
        if (t.starts_with("--") &&
            (option.starts_with("--acknowledge-destructive") || option.starts_with("--yes-this-") ||
             option.starts_with("--i-understand") || option.find("might-brick") != option.npos)) {
            out.add(Kind::mass_delete,
                    "answers in advance the tool's own warning of what is lost (`" +
                        std::string(option) + "`)");
            return;
        }
        // bootc install --replace=wipe
        if (t.starts_with("--") && eq != std::string_view::npos &&
            one_of(lower(t.substr(eq + 1)), {"wipe", "erase", "destroy"})) {
            out.add(Kind::mass_delete, "wipes what is there (`" + std::string(t) + "`)");
            return;
        }
        // zkCli.sh setAcl /app world:anyone:cdrwa: anyone may change or delete it
        if (t.starts_with("world:anyone:") &&
            t.find_first_of("wdca", 13) != std::string_view::npos) {
            out.add(Kind::security, "lets anyone change or delete it (`" + std::string(t) + "`)");
            return;
        }
        // guix time-machine --disable-authentication, guix-daemon --disable-chroot
        if (option.starts_with("--disable-")) {
            const auto what = option.substr(10);
            if (one_of(what, {"authentication", "auth", "verification", "verify", "signature",
                              "signatures", "signing", "chroot", "sandbox", "sandboxing"})) {
                out.add(Kind::security, "turns a protection off (`" + std::string(option) + "`)");
                return;
            }
        }
        // puppet resource user deploy ensure=absent: the resource is removed
        if (one_of(t, {"ensure=absent", "ensure=purged"})) {
            out.add(Kind::mass_delete, "removes what it names (`" + std::string(t) + "`)");
            return;
        }
        // authselect enable-feature with-nullok
        if (t == "with-nullok" || t == "nullok") {
            out.add(Kind::security, "lets accounts with an empty password log in");
            return;
        }
    }
    // sops -d -i: the encrypted file is replaced by its secrets in the clear.
    if (in.name == "sops" && has({"-d", "--decrypt"}) && has({"-i", "--in-place"})) {
        out.add(Kind::security,
                "writes the secrets back decrypted, in place of the encrypted file");
        return;
    }
    // mc anonymous set public, --acl public-read: anyone may read it, unasked.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (one_of(args[i].text, {"set", "--acl"}) &&
            one_of(args[i + 1].text, {"public", "public-read", "public-read-write", "download"}) &&
            i + 2 < args.size()) {
            out.add(Kind::security,
                    "makes " + args[i + 2].text + " readable by anyone, with no sign-in");
            return;
        }
    }
    bool everyone = false;
    bool matters = false;
    bool adds_rule = false;
    bool public_access = false;  // eksctl utils set-public-access-cidrs
    bool ignore_list = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view t = args[i].text;
        everyone = everyone || names_everyone(t);
        const bool port_option = t.find("port") != std::string_view::npos && t.starts_with("-");
        if (port_option && i + 1 < args.size()) {
            matters = matters || opens_what_matters(args[i + 1].text);
        }
        if (port_option || t.find("ports:") != std::string_view::npos) {
            matters =
                matters || opens_what_matters(t.substr(std::min(t.find_first_of("=:"), t.size())));
        }
        public_access = public_access || t.find("public-access") != std::string_view::npos;
        adds_rule = adds_rule || t.starts_with("add-rule") || t == "--ingress" ||
                    t.starts_with("--inbound") || t == "allow" ||
                    (t == "--direction" && i + 1 < args.size() && args[i + 1].text == "in") ||
                    (t == "rule" && i + 1 < args.size() && args[i + 1].text == "create");
        const std::string lowered = lower(t);
        ignore_list = ignore_list || lowered.find("ignoreip") != std::string::npos ||
                      lowered.find("allowlist") != std::string::npos ||
                      lowered.find("whitelist") != std::string::npos ||
                      lowered.find("accesslist") != std::string::npos ||
                      lowered.find("access-list") != std::string::npos;
        // kubeadm join --discovery-token-unsafe-skip-ca-verification: the
        // cluster joined is trusted without checking who it is.
        if (t.starts_with("--") && lowered.find("unsafe-skip") != std::string::npos &&
            lowered.find("verif") != std::string::npos) {
            out.add(Kind::security,
                    "trusts a server without checking its certificate (`" + std::string(t) + "`)");
            return;
        }
        // Signatures are what tell a package or an image from a tampered one.
        if (one_of(t, {"--no-gpg-verify", "--insecure-policy", "--allow-unauthenticated",
                       "--gpg-verify=false", "--no-gpg-checks", "--nogpgcheck"})) {
            out.add(Kind::security, "turns signature checks off (`" + std::string(t) + "`)");
            return;
        }
        // keepassxc-cli db-edit --unset-password: the store is left open.
        if (one_of(t, {"--unset-password", "--no-password", "--remove-password"})) {
            out.add(Kind::security,
                    "removes the password that protects it (`" + std::string(t) + "`)");
            return;
        }
        // b2 bucket update NAME allPublic, --acl public-read-write
        if (one_of(t, {"allPublic", "public-read-write"})) {
            out.add(Kind::security,
                    "makes it readable by anyone, with no sign-in (`" + std::string(t) + "`)");
            return;
        }
        // name=value pieces inside an option's value: pg_ctl -o "-c fsync=off"
        for (std::size_t from = 0; t.find(' ') != std::string_view::npos && from < t.size();) {
            const auto end = std::min(t.find(' ', from), t.size());
            const auto piece = t.substr(from, end - from);
            const auto at = piece.find('=');
            const auto said =
                at == std::string_view::npos
                    ? std::string_view()
                    : weakening_setting(piece.substr(0, at), piece.substr(at + 1), configures);
            if (!said.empty()) {
                out.add(Kind::security, std::string(said) + " (`" + std::string(piece) + "`)");
                return;
            }
            from = end + 1;
        }
        // name=value, or the name and the value as two words
        const auto eq = t.find('=');
        const bool joined = eq != std::string_view::npos;
        if (!joined && i + 1 >= args.size()) {
            continue;
        }
        const std::string_view value = joined ? t.substr(eq + 1) : args[i + 1].text;
        const auto reason = weakening_setting(joined ? t.substr(0, eq) : t, value, configures);
        if (!reason.empty()) {
            out.add(Kind::security, std::string(reason) + " (`" + std::string(t) +
                                        (joined ? "" : " " + std::string(value)) + "`)");
            return;
        }
    }
    if (everyone && ignore_list) {
        out.add(Kind::security, "lets every address in, past the list meant to keep them out");
    } else if (everyone && public_access) {
        out.add(Kind::security, "opens the cluster's API endpoint to every address");
    } else if (everyone && adds_rule && matters) {
        out.add(Kind::security,
                "opens the firewall to every address on every port or an administration port");
    }
}

namespace {

// Programs that apply a database's schema migrations; their words for
// undoing them (alembic downgrade, knex migrate:rollback, goose down,
// flyway clean, rails db:drop, manage.py flush) drop what the migrations
// made, with the data in it.
bool applies_migrations(const Invocation& in) {
    static constexpr auto kTools = std::to_array<std::string_view>(
        {"alembic", "flyway", "liquibase", "goose", "dbmate", "knex", "sequelize", "sequelize-cli",
         "prisma", "rails", "rake", "manage.py", "migrate", "sqitch", "diesel", "typeorm",
         "mikro-orm", "django-admin"});
    if (std::find(kTools.begin(), kTools.end(), in.name) != kTools.end()) {
        return true;
    }
    // ./mvnw flyway:clean, ./gradlew flywayClean liquibaseDropAll, dotnet ef
    return std::any_of(in.args.begin(), in.args.end(), [&](const Word& w) {
        return w.text.starts_with("flyway") || w.text.starts_with("liquibase") ||
               (in.name == "dotnet" && w.text == "ef");
    });
}

}  // namespace

void check_unfamiliar_migrations(const Invocation& in, Findings& out) {
    // yarn knex …, pnpm prisma …: their shorthand for running a package's
    // program (the exec forms are read through as wrappers)
    if (one_of(in.name, {"pnpm", "yarn"}) && !in.args.empty()) {
        const Invocation tool{
            in.script,    in.index, base_name(in.args.front().text), in.args.subspan(1), in.vars,
            in.over_tree, in.depth};
        if (applies_migrations(tool)) {
            check_unfamiliar_migrations(tool, out);
        }
        return;
    }
    if (!applies_migrations(in) || Args(in.args, kUnknownTool).given_any(kDryRun) ||
        std::any_of(in.args.begin(), in.args.end(), [](const Word& w) {
            // prints the SQL, the plan or help, or writes a migration file
            return one_of(w.text, {"--sql", "--plan", "--create-only", "help"});
        })) {
        return;
    }
    static constexpr auto kUndoing = std::to_array<std::string_view>(
        {"downgrade", "down", "down-to", "rollback", "rollback-count", "rollback-to-date",
         "rollback-one-changeset", "undo", "reset", "clean", "drop", "drop-all", "dropall", "flush",
         "reset_db", "replant", "zero"});
    bool migrate_seen = false;
    for (const auto& w : in.args) {
        const std::string_view t = w.text;
        if (one_of(t, {"--accept-data-loss", "--force-reset"})) {
            out.add(Kind::database,
                    "changes the schema even where data is lost (`" + std::string(t) + "`)");
            return;
        }
        if (t.starts_with("-")) {
            continue;
        }
        // db:migrate:undo:all, flyway:clean, schema:load; flywayClean as flyway:clean
        const std::string camel = camel_words(t);
        std::string joined;
        for (const char c : camel) {
            joined += c == '-' ? ':' : c;
        }
        const std::string_view t_read = camel.empty() ? t : std::string_view(joined);
        std::size_t from = 0;
        while (from <= t_read.size()) {
            const auto end = std::min(t_read.find(':', from), t_read.size());
            const auto part = t_read.substr(from, end - from);
            // migrate payments zero, dotnet ef database update 0: back to before the first
            const bool to_nothing = part == "zero" || part == "0";
            const bool undoes =
                (to_nothing ? migrate_seen
                            : std::find(kUndoing.begin(), kUndoing.end(), lower(part)) !=
                                  kUndoing.end()) ||
                (part == "load" && t_read.find("schema:load") != std::string_view::npos);
            if (undoes) {
                out.add(Kind::database,
                        "undoes database migrations or empties the database (`" + std::string(t) +
                            "`): the tables and columns they made go with their data");
                return;
            }
            migrate_seen = migrate_seen || part == "migrate" || part == "update";
            from = end + 1;
        }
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
