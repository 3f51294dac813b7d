// Tools that keep data of their own: git, containers, clusters, cloud
// storage, databases, virtual machines, and code given to an interpreter.

#include <algorithm>
#include <array>
#include <optional>

#include "safety/options.hpp"
#include "safety/rules.hpp"

namespace nolu::safety {
namespace {

// Upper bound on nesting when code or command text found inside a command is checked in turn;
// check_module passes depth + 1 to check_command_text, and both check_program_code and
// check_interpreter_code stop once the depth reaches this value, so text that contains itself
// cannot recurse without end.
constexpr int kMaxCodeDepth = 3;

// The words after a tool's global options: `git -C dir push` → push ….
std::span<const Word> after_global_options(std::span<const Word> args,
                                           std::span<const Option> global) {
    // Args reads the words against the tool's global option table, and the subspan starts at its
    // first operand, so the returned span begins with the subcommand. Example: for `git -C dir
    // push origin main`, -C takes dir as its value, the first operand index is 2, and the result
    // is push, origin, main.
    return args.subspan(Args(args, {global, true}).first_operand_index());
}

// Options git accepts before its subcommand; entries marked true take a value, so that value is
// skipped and not taken for the subcommand.
constexpr Option kGitGlobalOptions[] = {
    {'C', "", true},         {'c', "", true},           {0, "git-dir", true},
    {0, "work-tree", true},  {0, "namespace", true},    {0, "exec-path", Value::attached},
    {0, "config-env", true}, {0, "super-prefix", true}, {'p', "paginate"},
    {'P', "no-pager"},
};

// Global options of the container tools that check_containers reads; skipping them makes `docker
// -H host rm -a` start at rm.
constexpr Option kContainerGlobalOptions[] = {
    {'H', "host", true},      {'c', "context", true},   {0, "config", true},
    {'l', "log-level", true}, {0, "url", true},         {0, "connection", true},
    {0, "root", true},        {0, "runroot", true},     {0, "storage-driver", true},
    {'D', "debug"},           {'n', "namespace", true},  // nerdctl's containerd namespace
};

// Options compose takes before its own subcommand. Both the standalone compose tool and `docker
// compose` skip them to find down, up and the rest.
constexpr Option kComposeGlobalOptions[] = {
    {'f', "file", true},   {'p', "project-name", true}, {0, "project-directory", true},
    {0, "env-file", true}, {0, "profile", true},
};

// Index past the end gives an empty string, so callers can compare operand positions that may not
// exist without checking the size first.
std::string text_at(std::span<const Word* const> words, std::size_t i) {
    return i < words.size() ? words[i]->text : std::string();
}

// True when any word's text equals any of the given texts exactly; an empty word list gives false.
bool any_text(std::span<const Word* const> words, std::initializer_list<std::string_view> texts) {
    return std::any_of(words.begin(), words.end(), [&](const Word* w) {
        return std::find(texts.begin(), texts.end(), w->text) != texts.end();
    });
}

// -------------------------------------------------------------------------
// git

bool is_shared_branch(std::string_view branch) {
    // Branch names treated as shared, compared exactly after the refs/heads/ prefix is removed.
    static constexpr auto kShared =
        std::to_array<std::string_view>({"main", "master", "develop", "development", "dev", "trunk",
                                         "stable", "release", "production", "prod", "staging"});
    // A full ref is reduced to its short name, so refs/heads/main and main are judged alike; 11 is
    // the length of "refs/heads/". Other ref prefixes are left as they are and match only through
    // the release/ and releases/ prefixes.
    if (branch.starts_with("refs/heads/")) {
        branch.remove_prefix(11);
    }
    return std::find(kShared.begin(), kShared.end(), branch) != kShared.end() ||
           branch.starts_with("release/") || branch.starts_with("releases/");
}

// Operand 0 is the remote and every later operand is a refspec; each refspec is judged on its own,
// so one push can add several findings.
void check_git_push(const Args& args, Findings& out) {
    // A dry run changes nothing on the remote, so no push finding is made at all.
    if (args.has("dry-run")) {
        return;
    }
    if (args.has("mirror")) {
        out.add(Kind::git_history,
                "makes the remote an exact copy of this repository, deleting "
                "what it has that this one lacks");
    }
    // --force-with-lease counts as a force here: it can still overwrite work on the remote.
    const bool force = args.has("force") || args.has("force-with-lease");
    const bool deletes = args.has("delete");
    const auto& operands = args.operands();
    // With no refspec (fewer than two operands) or with --all, the push target is whatever git
    // picks, so a force is reported in general, not per branch.
    if (force && (operands.size() < 2 || args.has("all"))) {
        out.add(Kind::git_history, "force-pushes, which can overwrite commits others have pushed");
    }
    // Starting at 1 skips the remote name. A remote with no refspecs never enters the loop.
    for (std::size_t i = 1; i < operands.size(); ++i) {
        std::string_view spec = operands[i]->text;
        // A leading + forces just this refspec; it is dropped so the branch name can be compared.
        const bool plus = spec.starts_with("+");
        if (plus) {
            spec.remove_prefix(1);
        }
        // Target is the part after the colon, or the whole spec when there is none. Examples:
        // "+feature:main" gives main with plus set; ":main" gives main with delete_spec set;
        // "main" gives main.
        const auto colon = spec.find(':');
        // An empty source before the colon (":branch") deletes the branch on the remote, the same
        // as --delete.
        const bool delete_spec = colon == 0;
        const auto target = colon == std::string_view::npos ? spec : spec.substr(colon + 1);
        // Deleting is checked first, so a refspec that both deletes and forces yields only the
        // delete finding.
        if ((deletes || delete_spec) && is_shared_branch(target)) {
            out.add(Kind::git_history,
                    "deletes the shared branch " + std::string(target) + " on the remote");
        } else if ((force || plus) && (is_shared_branch(target) || target == "HEAD")) {
            out.add(Kind::git_history,
                    target == "HEAD" ? "force-pushes the current branch, which can overwrite "
                                       "commits others have pushed"
                                     : "force-pushes to the shared branch " + std::string(target) +
                                           ", which can overwrite commits others have pushed");
        }
    }
}

// git clean removes nothing without --force; -n and -i are skipped because the first only lists
// and the second asks before each file.
void check_git_clean(const Args& args, Findings& out) {
    const bool force = args.has("force");
    if (!force || args.has("dry-run") || args.has("interactive")) {
        return;
    }
    // Short flags shape the reason: -d adds directories, and -x or -X adds ignored files. With
    // -fdx the text reads "deletes untracked files and directories, ignored ones included (git
    // clean)".
    const bool directories = args.has('d');
    const bool ignored = args.has('x') || args.has('X');
    out.add(Kind::git_history, std::string("deletes untracked files") +
                                   (directories ? " and directories" : "") +
                                   (ignored ? ", ignored ones included" : "") + " (git clean)");
}

// Pathspecs that cover the whole working tree: the current directory, the repository root ":/", or
// a match-all pattern.
bool names_whole_tree(std::span<const Word* const> operands) {
    return any_text(operands, {".", ":/", "*", "./"});
}

// Only the first matching branch reports, and a subcommand not named here adds nothing. args holds
// the words after the subcommand, read with kGitOptions.
void check_git_subcommand(std::string_view sub, const Args& args, Findings& out) {
    // Operand 0 is the first word after the subcommand that is not an option, such as clear in
    // `git stash clear`.
    const auto& operands = args.operands();
    if (sub == "push") {
        check_git_push(args, out);
    } else if (sub == "reset" && args.has("hard")) {
        // reset needs --hard here; soft and mixed resets keep the working tree.
        out.add(Kind::git_history, "discards every uncommitted change (git reset --hard)");
    } else if (sub == "clean") {
        check_git_clean(args, out);
    } else if (sub == "checkout" && (args.has("force") || names_whole_tree(operands))) {
        // checkout discards changes either with --force or when its pathspec covers the whole
        // tree, as in `git checkout .`; checking out a branch by name adds nothing.
        out.add(Kind::git_history,
                "discards uncommitted changes in the working tree (git checkout)");
    } else if (sub == "restore" && names_whole_tree(operands) &&
               (!args.has("staged") || args.has("worktree") || args.has('W'))) {
        // restore touches the working tree by default; with --staged it does so only when
        // --worktree or -W is also given, so `git restore --staged .` adds nothing.
        out.add(Kind::git_history,
                "discards uncommitted changes in the working tree (git restore)");
    } else if (sub == "stash" && text_at(operands, 0) == "clear") {
        // Only the clear action is reported; other stash actions such as pop or drop of one entry
        // add nothing.
        out.add(Kind::git_history, "deletes every stashed change (git stash clear)");
    } else if (sub == "filter-branch" || sub == "filter-repo") {
        // Both history-rewriting tools are reported whatever their options; the subcommand name is
        // put in the reason.
        out.add(Kind::git_history,
                "rewrites the repository's whole history (git " + std::string(sub) + ")");
    } else if (sub == "reflog" && text_at(operands, 0) == "expire" &&
               (args.value("expire") == std::optional<std::string>("now") ||
                args.value("expire-unreachable") == std::optional<std::string>("now"))) {
        // Only an expiry of "now" is reported, for either the reachable or the unreachable
        // entries; any other expiry time adds nothing.
        out.add(Kind::git_history, "deletes the reflog, which is how lost commits are found again");
    } else if (sub == "gc" && (args.value("prune") == std::optional<std::string>("now") ||
                               args.value("prune") == std::optional<std::string>("all"))) {
        // gc prunes at once only with --prune=now or --prune=all; a plain gc adds nothing.
        out.add(Kind::git_history,
                "deletes unreachable commits at once, so they cannot be recovered");
    }
}

// -------------------------------------------------------------------------
// Containers

bool lists_from_command(const Word& w) {
    // A word holding $( or a backtick takes its list from another command, as in `docker rm
    // $(docker ps -aq)`, so the count of what is removed cannot be seen in the words.
    return w.text.find("$(") != std::string::npos || w.text.find('`') != std::string::npos;
}

// -f is --force wherever it matters here (rm, rmi, prune); where it is
// --filter (ps, images) the command only lists.
constexpr Option kContainerSubcommandOptions[] = {
    {'f', "force", false},
    {0, "filter", true},
    {0, "format", true},
    {'a', "all", false},
};

// sub is the first operand and object the second, such as volume and prune in `docker volume
// prune`. The branches run in order and only the first that matches reports.
void check_container_subcommand(std::string_view tool, std::span<const Word> words, Findings& out) {
    // Parsing with -f as a flag and --filter/--format as value-taking keeps their values out of
    // the operands, so `docker ps --filter x` still has ps as its first operand.
    const Args args(words, {kContainerSubcommandOptions});
    const auto& operands = args.operands();
    const auto sub = text_at(operands, 0);
    // object is a copy, not a reference, because the compose branch below replaces it.
    auto object = text_at(operands, 1);
    if (sub == "compose") {
        // compose's own options (-f FILE, -p NAME) come before its subcommand
        for (std::size_t i = 0; i < words.size(); ++i) {
            // The first "compose" word is used; the words after it are read with compose's own
            // global options, so that a value such as the file of `-f a.yml` is not taken for the
            // subcommand.
            if (words[i].text == "compose") {
                // Example: `docker compose -f a.yml down -v` gives rest starting at down, so
                // object becomes "down". With nothing after compose's options, object is empty and
                // no compose branch matches.
                const auto rest = after_global_options(words.subspan(i + 1), kComposeGlobalOptions);
                object = rest.empty() ? std::string() : rest.front().text;
                break;
            }
        }
    }
    const bool all = args.has("all");
    const bool volumes = args.has("volumes");
    // Any command substitution anywhere in the words counts, not only one placed where the operand
    // is.
    const bool from_command = std::any_of(words.begin(), words.end(),
                                          [](const Word& w) { return lists_from_command(w); });
    // The tag is completed by each reason. Example: tool podman and `system prune` give " (podman
    // system prune)".
    const std::string tag = " (" + std::string(tool) + " ";
    // A system prune is reported only with --all or --volumes. The reason depends on which were
    // given: both give containers, images, networks and volumes; --all alone leaves out volumes;
    // --volumes alone names only volumes.
    if (sub == "system" && object == "prune" && (all || volumes)) {
        out.add(Kind::mass_delete, std::string(all && volumes ? "deletes every unused container, "
                                                                "image, network and volume"
                                               : all ? "deletes every unused container, image and "
                                                       "network"
                                                     : "deletes unused volumes and their data") +
                                       tag + "system prune)");
    } else if (sub == "system" && object == "reset") {
        // A system reset is reported whatever its options.
        out.add(Kind::mass_delete,
                "deletes every container, image and volume" + tag + "system reset)");
    } else if (sub == "volume" && object == "prune") {
        out.add(Kind::mass_delete,
                "deletes every unused volume and its data" + tag + "volume prune)");
    } else if (sub == "volume" && (object == "rm" || object == "remove") && from_command) {
        out.add(Kind::mass_delete, "deletes every volume a command lists, with its data");
    } else if (sub == "container" && object == "prune") {
        out.add(Kind::mass_delete, "deletes every stopped container" + tag + "container prune)");
    } else if (sub == "image" && object == "prune" && all) {
        out.add(Kind::mass_delete, "deletes every unused image" + tag + "image prune -a)");
    } else if ((sub == "rm" || sub == "rmi" || object == "rm" || object == "remove") && all) {
        // Covers rm, rmi, and any `<group> rm|remove --all`. Examples: `docker rmi -a` gives
        // "deletes every image (docker rmi --all)"; `docker volume rm --all` gives "deletes every
        // volume and what it holds (docker volume rm --all)"; `docker container rm --all` names
        // container.
        const bool images = sub == "rmi" || sub == "image";
        // The subcommand and object are repeated in the tag only when the group form was used, so
        // plain rm and rmi show just their own name.
        out.add(Kind::mass_delete,
                "deletes every " +
                    std::string(images        ? "image"
                                : sub == "rm" ? "container"
                                              : sub) +
                    (images ? "" : " and what it holds") + tag + std::string(sub) +
                    (sub == "rm" || sub == "rmi" ? "" : " " + std::string(object)) + " --all)");
    } else if (sub == "machine" && (object == "rm" || object == "remove")) {
        out.add(Kind::mass_delete,
                "deletes the virtual machine that holds every container and image" + tag +
                    "machine rm)");
    } else if ((sub == "rm" || (sub == "container" && object == "rm")) && from_command) {
        // Reached only without --all: a removal whose list comes from a substituted command, for
        // containers and for images below.
        out.add(Kind::mass_delete, "deletes every container a command lists");
    } else if ((sub == "rmi" || (sub == "image" && object == "rm")) && from_command) {
        out.add(Kind::mass_delete, "deletes every image a command lists");
    } else if (sub == "compose" && object == "down" && (args.has('v') || volumes)) {
        // Only `docker compose down` with -v or --volumes reaches this; the shared reason is also
        // used by check_compose.
        out.add(Kind::mass_delete, std::string(kComposeVolumesReason));
    }
}

// -------------------------------------------------------------------------
// Interpreter code

// The text of the first string literal in `code` at or after `from`.
std::optional<std::string> string_literal(std::string_view code, std::size_t from) {
    // Only a literal whose opening quote lies within 40 characters of `from` counts, so a quote
    // much further on is not tied to the call being read.
    const auto open = code.find_first_of("'\"`", from);
    // A missing quote gives no literal, and so does one that opens too far away.
    if (open == std::string_view::npos || open > from + 40) {
        return std::nullopt;
    }
    // The literal ends at the next copy of its opening character; a backslash before it is not
    // looked at. Example: for `rmtree("/")` read from just after "rmtree(", the result is "/".
    const auto close = code.find(code[open], open + 1);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(code.substr(open + 1, close - open - 1));
}

// shutil.rmtree("/"), FileUtils.rm_rf(Dir.home), fs.rmSync(os.homedir(), {recursive: true}).
void check_tree_removal(std::string_view code, const Variables& vars, Findings& out) {
    // Call names, each with its opening parenthesis, of recursive-delete functions in several
    // languages.
    static constexpr auto kCalls = std::to_array<std::string_view>(
        {"rmtree(", "rm_rf(", "rm_r(", "rmSync(", "rmdirSync(", "remove_tree(", "rimraf("});
    // Each call name is looked for once, so at most one finding comes from each name, from its
    // first appearance in the code.
    for (const auto call : kCalls) {
        const auto at = code.find(call);
        if (at == std::string_view::npos) {
            continue;
        }
        // The 40 characters after the parenthesis stand for the argument; this window can also
        // reach past the call's own closing parenthesis.
        const auto argument = code.substr(at + call.size(), 40);
        // Any mention of a home directory within the window is taken as the target being the home
        // directory, written as "~".
        const bool home = argument.find("expanduser") != std::string_view::npos ||
                          argument.find("home") != std::string_view::npos ||
                          argument.find("HOME") != std::string_view::npos;
        // With no home mention and no literal, the target is an empty word.
        const auto literal = string_literal(code, at + call.size());
        // A home target is the word "~" from plain_word; otherwise the literal's text is used, or
        // an empty word when none was found.
        Word target = plain_word(home ? "~" : literal.value_or(""));
        // A literal target has its quoting filled with 'l', one mark per character; the home
        // target keeps the quoting plain_word gave it.
        if (!home && literal) {
            target.quoting.assign(target.text.size(), 'l');
        }
        // Only a target that place_of rates as broad is reported; where(place) supplies the
        // wording of the place.
        const auto place = place_of(target, vars);
        if (place.broad()) {
            out.add(Kind::recursive_delete, "deletes files recursively " + where(place));
        }
    }
}

// Needs "fork" and any loop word anywhere in the code; the two need not be near each other.
bool looks_like_fork_loop(std::string_view code) {
    if (code.find("fork") == std::string_view::npos) {
        return false;
    }
    // Both "for " and "for(" are listed so that a bare "for" inside another word does not count.
    for (const auto loop : {"while", "loop", "for ", "for(", "until", "repeat"}) {
        if (code.find(loop) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

// One description for the subcommands the checks read (push, clean,
// checkout); their spellings do not clash.
constexpr Option kGitOptions[] = {
    {'o', "push-option", true}, {'C', "", true},        {0, "repo", true},
    {0, "receive-pack", true},  {0, "exec", true},      {'n', "dry-run", false},
    {'f', "force", false},      {'d', "delete", false}, {'i', "interactive", false},
};

// Branch checks run on the whole invocation first; then the global options are skipped, the first
// word left is the subcommand, and the rest is parsed with kGitOptions.
void check_git(const Invocation& in, Findings& out) {
    check_git_branch(in, out);
    // Only global options, as in `git` alone or `git -C dir`, leave nothing, and nothing more is
    // checked.
    const auto words = after_global_options(in.args, kGitGlobalOptions);
    if (words.empty()) {
        return;
    }
    const auto sub = words.front().text;
    // The subcommand itself is left out, so its operands start with what follows it.
    const Args args(words.subspan(1), {kGitOptions});
    check_git_subcommand(sub, args, out);
    // git annex drop --force, git annex dropunused all: a tool of its own
    // behind git, read by its words
    if (one_of(sub, {"annex", "lfs"})) {
        // annex and lfs are checked as tools of their own: name is the subcommand and the args are
        // the words after it. Example: `git annex drop --force` is judged as annex with args drop
        // and --force.
        const Invocation tool{in.script, in.index,     sub,     words.subspan(1),
                              in.vars,   in.over_tree, in.depth};
        check_destructive_verb(tool, out);
    }
}

// The volume and run checks see the whole invocation; only the subcommand check starts after the
// global options.
void check_containers(const Invocation& in, Findings& out) {
    check_volume_removal(in, out);
    check_container_run(in, out);
    const auto words = after_global_options(in.args, kContainerGlobalOptions);
    check_container_subcommand(in.name, words, out);
}

// Options of the standalone compose tool; -v is the short form of --volumes, so has("volumes")
// sees both spellings.
constexpr Option kComposeOptions[] = {
    {'t', "", true},
    {0, "timeout", true},
    {0, "rmi", true},
    {'v', "volumes", false},
};

// Global options are skipped first, so `-p NAME down -v` still finds down as operand 0.
void check_compose(const Invocation& in, Findings& out) {
    const auto words = after_global_options(in.args, kComposeGlobalOptions);
    const Args args(words, {kComposeOptions});
    // Only down with volumes is reported; a plain down keeps the data in its volumes.
    if (text_at(args.operands(), 0) == "down" && (args.has("volumes"))) {
        out.add(Kind::mass_delete, std::string(kComposeVolumesReason));
    }
}

// Value-taking kubectl options, so namespaces, selectors, files and contexts are not taken for the
// resource kind or name.
constexpr Option kKubectlOptions[] = {
    {'n', "", true},
    {'s', "", true},
    {'l', "", true},
    {'f', "filename", true},
    {'o', "", true},
    {'c', "", true},
    {0, "namespace", true},
    {0, "server", true},
    {0, "selector", true},
    {0, "output", true},
    {0, "context", true},
    {0, "kubeconfig", true},
    {0, "cluster", true},
    {0, "user", true},
    {0, "field-selector", true},
    {'A', "all-namespaces", false},
};

// Operand 0 is the subcommand, 1 the resource kind and 2 the name. Each branch below returns once
// its case is settled.
void check_kubectl(const Invocation& in, Findings& out) {
    const Args args(in.args, {kKubectlOptions});
    const auto& operands = args.operands();
    // Any --dry-run form, with or without a value, skips every check.
    if (args.has_long_prefix("dry-run")) {
        return;
    }
    // A drain with any long option beginning "delete-" is reported; a drain without one adds
    // nothing and goes on to the checks below.
    if (text_at(operands, 0) == "drain" && args.has_long_prefix("delete-")) {
        out.add(Kind::mass_delete, "evicts every pod from the node " + text_at(operands, 1) +
                                       " and deletes the data they keep on it");
        return;
    }
    // For cnpg, the words after "--" are joined with spaces and read as database text. Without
    // "--", or when that text is not destructive, the checks go on.
    if (text_at(operands, 0) == "cnpg") {
        std::string text;
        bool after = false;
        // `after` is set only after the "--" word itself has been skipped, so "--" is never part
        // of the text.
        for (const auto& w : in.args) {
            if (after) {
                text += w.text + " ";
            }
            after = after || w.text == "--";
        }
        if (const auto reason = destructive_database_text(text); !reason.empty()) {
            out.add(Kind::database, reason);
            return;
        }
    }
    // Subcommands other than delete go to the destructive-verb lexicon, except config.
    if (text_at(operands, 0) != "delete") {
        // oc adm prune images --confirm: the other subcommands are judged by
        // their words; a context deleted from one's own config loses nothing.
        if (text_at(operands, 0) != "config") {
            check_destructive_verb(in, out);
        }
        return;
    }
    // A force delete counts only with a grace period of exactly "0"; --force alone, or any other
    // period, is not forced here.
    const bool forced = args.has("force") && args.value("grace-period") == std::string("0");
    // linkerd uninstall | kubectl delete -f -: everything the command before
    // prints, which for an uninstall is the whole installation
    if (args.value("filename") == std::string("-") && !upstream_of(in.script, in.index).empty()) {
        // Deleting from standard input is reported only when a command feeds it through a pipe;
        // `-f -` alone is judged by the filename rules below.
        out.add(Kind::mass_delete,
                "deletes every resource the command before it prints (kubectl delete -f -)");
        return;
    }
    // A delete by manifest file is reported only when it is recursive or forced; any filename ends
    // the checks here.
    if (args.value("filename")) {
        // -R and --recursive are both checked because the option table declares neither.
        if (args.has('R') || args.has("recursive") || forced) {
            out.add(Kind::mass_delete, "deletes everything the manifests under " +
                                           *args.value("filename") + " define");
        }
        return;
    }
    // The kind is lowercased so that Pod and pod match the same entries.
    const auto kind = lower(text_at(operands, 1));
    const bool all = args.has("all");
    const bool everywhere = args.has("all-namespaces");
    // Objects a controller makes again when they are deleted; deleting one by
    // name is everyday. Anything else deleted by name is gone with its data
    // or configuration.
    static constexpr auto kRecreated = std::to_array<std::string_view>(
        {"pod", "pods", "po", "job", "jobs", "replicaset", "replicasets", "rs", "event", "events",
         "ev", "lease", "leases", "endpoints", "ep", "endpointslice", "endpointslices"});
    // Only the part before "/" is compared, so "pod/web" counts as pod.
    const bool recreated = std::find(kRecreated.begin(), kRecreated.end(),
                                     kind.substr(0, kind.find('/'))) != kRecreated.end();
    // Namespaces, persistent volumes, nodes and resource definitions are reported whatever follows
    // them; the later branches need --all or a named object.
    if (kind == "ns" || kind == "namespace" || kind == "namespaces") {
        out.add(Kind::mass_delete,
                all ? "deletes every namespace and everything in them"
                    : "deletes the namespace " + text_at(operands, 2) + " and everything in it");
    } else if (kind == "pv" || kind == "pvc" || kind.starts_with("persistentvolume")) {
        out.add(Kind::mass_delete, "deletes persistent volumes and their data");
    } else if (kind == "node" || kind == "nodes" || kind == "no") {
        out.add(Kind::mass_delete, "removes machines from the cluster");
    } else if (kind == "crd" || kind == "crds" || kind.starts_with("customresourcedefinition")) {
        out.add(Kind::mass_delete, "deletes a resource type and every object of it");
    } else if (all && !kind.empty()) {
        out.add(Kind::mass_delete, "deletes every " + kind +
                                       (everywhere ? " in every namespace" : " in the namespace"));
    } else if (!kind.empty() && (!recreated || forced) && operands.size() >= 3) {
        // Reached for a named object of a kind that is not remade, or of any kind when forced.
        // Example: `kubectl delete deployment web` gives "deletes the deployment web, which
        // nothing makes again"; `kubectl delete pod web` adds nothing.
        out.add(Kind::mass_delete, "deletes the " + kind + " " + text_at(operands, 2) +
                                       (forced ? " at once, without letting it stop cleanly"
                                               : ", which nothing makes again"));
    }
}

// terraform takes its long options with one dash: apply -destroy.
// terraform's options are Go flags: -destroy and --destroy are one option.
bool destroys_on_apply(std::span<const Word> args) {
    // The option has no short form and takes no value.
    static constexpr Option kDestroy[] = {{0, "destroy"}};
    // unknown_tool reads the words without a tool's own option table; given_any is then asked for
    // the destroy option.
    return Args(args, {.unknown_tool = true}).given_any(kDestroy);
}

// Value-taking options, so their values are not taken for the subcommand.
constexpr Option kInfrastructureOptions[] = {
    {0, "chdir", true},
    {0, "var", true},
    {0, "var-file", true},
    {0, "target", true},
};

// The tool's own reading is the more specific: the destructive-verb lexicon
// speaks only of what it does not know (terraform state rm, workspace delete).
void check_infrastructure(const Invocation& in, Findings& out) {
    // Operand 0 is the subcommand: destroy, down or apply.
    const Args args(in.args, {kInfrastructureOptions});
    const auto sub = text_at(args.operands(), 0);
    // pulumi spells the whole teardown "down", and terraform also tears down on `apply -destroy`.
    // Example: `terraform apply -destroy` reports and returns before the lexicon is asked.
    const bool destroy = sub == "destroy" || (in.name == "pulumi" && sub == "down") ||
                         (sub == "apply" && destroys_on_apply(in.args));
    if (destroy) {
        out.add(Kind::mass_delete, "destroys all the infrastructure this configuration manages (" +
                                       std::string(in.name) + ")");
        return;
    }
    check_destructive_verb(in, out);
}

// Value-taking cloud options (profile, region, project and the rest), so their values do not shift
// the words the checks read by position.
constexpr Option kCloudStorageOptions[] = {
    {'p', "", true},     {'o', "", true},           {0, "profile", true}, {0, "region", true},
    {0, "output", true}, {0, "endpoint-url", true}, {0, "project", true}, {'R', "recursive", false},
};

// The lexicon runs first in every case; the specific checks below then add their own, more exact
// reasons.
void check_cloud_storage(const Invocation& in, Findings& out) {
    // Called before the options are parsed, so it sees the invocation as given.
    check_destructive_verb(in, out);
    const Args args(in.args, {kCloudStorageOptions});
    const auto& operands = args.operands();
    // -r is tested as well as -R/--recursive, because the tools differ in which they accept.
    const bool recursive = args.has('r') || args.has("recursive");
    const auto name = in.name;
    const auto word = [&](std::size_t i) { return text_at(operands, i); };
    // A recursive delete of objects, whose target is the second or the third word.
    const bool objects_at_2 =
        recursive && word(1) == "rm" &&
        ((name == "aws" && word(0) == "s3") || (name == "gcloud" && word(0) == "storage"));
    const bool objects_at_1 =
        (name == "gsutil" && word(0) == "rm" && (recursive || args.has('a'))) ||
        (name == "mc" && word(0) == "rm" && recursive && args.has("force")) ||
        (name == "s3cmd" && (word(0) == "del" || word(0) == "rm") && recursive);
    // Only the first matching branch reports.
    if (objects_at_2) {
        out.add(Kind::mass_delete, "deletes every object under " + word(2));
    } else if (objects_at_1) {
        out.add(Kind::mass_delete, "deletes every object under " + word(1));
    } else if (name == "aws" && word(0) == "s3" && word(1) == "rb" && args.has("force")) {
        out.add(Kind::mass_delete, "deletes the bucket " + word(2) + " and everything in it");
    } else if (name == "gcloud" && word(0) == "projects" && word(1) == "delete") {
        out.add(Kind::mass_delete,
                "deletes the cloud project " + word(2) + " and everything in it");
    } else if (name == "az" && word(0) == "group" && word(1) == "delete") {
        out.add(Kind::mass_delete, "deletes a cloud resource group and everything in it");
    } else if (name == "rclone" && word(0) == "purge" && !args.has_long_prefix("dry-run")) {
        out.add(Kind::mass_delete, "deletes " + word(1) + " and everything in it (rclone purge)");
    } else if (((name == "aws" && word(0) == "s3" && word(1) == "sync") ||
                (name == "s3cmd" && word(0) == "sync")) &&
               (args.has("delete") || args.has("delete-removed")) &&
               !args.has_long_prefix("dry-run")) {
        // The destination is the last operand; operands is not empty here, because word 0 matched
        // s3 or sync.
        out.add(Kind::sync_delete, "deletes every object at " + operands.back()->text +
                                       " that the source does not hold");
    } else if (name == "rclone" && (word(0) == "deletefile" || word(0) == "cleanup")) {
        out.add(Kind::mass_delete, word(0) == "cleanup"
                                       ? "empties the trash of " + word(1) + " for good"
                                       : "deletes the file " + word(1) + " from the remote");
    }
}

// Checks any SQL file first; then the arguments and any here-document input, joined with spaces,
// are read as database text.
void check_database_client(const Invocation& in, Findings& out) {
    // cockroach also gets the lexicon, for its subcommands that are not SQL.
    check_sql_file(in, out);
    if (in.name == "cockroach") {
        check_destructive_verb(in, out);  // cockroach userfile delete, beside its SQL
    }
    // Every argument is joined with a trailing space, so words never run together in the text
    // searched.
    std::string text;
    for (const auto& w : in.args) {
        text += w.text + " ";
    }
    // Only redirects that feed text to the client's input add their text; redirects of files add
    // nothing.
    for (const auto& r : in.command().redirects) {
        if (r.feeds_input_text()) {
            text += r.here_document + " ";
        }
    }
    // An empty reason means the text held nothing destructive.
    const auto reason = destructive_database_text(text);
    if (!reason.empty()) {
        out.add(Kind::database, reason);
    }
    // ... | xargs redis-cli del: every key another command listed.
    const bool deletes_keys = std::any_of(in.args.begin(), in.args.end(), [](const Word& w) {
        // Any argument equal to del or unlink, in any letter case, counts.
        return lower(w.text) == "del" || lower(w.text) == "unlink";
    });
    // Reported only when the keys come from another command's list; a del of keys written out adds
    // nothing here.
    if (deletes_keys && fed_a_list(in)) {
        out.add(Kind::database, "deletes every key another command lists");
    }
}

// Connection options that take values, so hosts, ports and users are not read as database names.
constexpr Option kDatabaseAdminOptions[] = {
    {'h', "", true},     {'p', "", true},       {'U', "", true},   {'u', "", true},
    {'P', "", true},     {'S', "", true},       {'E', "", true},   {0, "host", true},
    {0, "port", true},   {0, "username", true}, {0, "user", true}, {0, "password", true},
    {0, "socket", true},
};

// For dropdb and dropuser the last operand names what is dropped. Example: `dropdb -U postgres
// shop` has the single operand shop.
void check_database_admin(const Invocation& in, Findings& out) {
    const Args args(in.args, {kDatabaseAdminOptions});
    const auto& operands = args.operands();
    if (in.name == "dropdb" && !operands.empty()) {
        out.add(Kind::database, "deletes the database " + operands.back()->text);
    } else if (in.name == "dropuser" && !operands.empty()) {
        out.add(Kind::database, "deletes the database user " + operands.back()->text);
    } else if (in.name == "mysqladmin") {
        // Each "drop" followed by a word is reported, so one call can add several findings; a
        // "drop" as the last operand adds nothing.
        for (std::size_t i = 0; i + 1 < operands.size(); ++i) {
            if (operands[i]->text == "drop") {
                out.add(Kind::database, "deletes the database " + operands[i + 1]->text);
            }
        }
    }
}

constexpr Option kVirshOptions[] = {
    {'c', "", true},
    {0, "connect", true},
    {0, "storage", true},
};

// Operand 0 is the subcommand and operand 1 the domain, pool or volume; an absent one reads as
// empty. Only the first matching branch reports.
void check_virsh(const Invocation& in, Findings& out) {
    const Args args(in.args, {kVirshOptions});
    const auto sub = text_at(args.operands(), 0);
    const auto target = text_at(args.operands(), 1);
    // An undefine with --remove-all-storage or a storage list is the disk case; this branch comes
    // first, so such a call never reaches the nvram branch below.
    if (sub == "undefine" && (args.has("remove-all-storage") || args.value("storage"))) {
        out.add(Kind::mass_delete, "deletes the virtual machine " + target + " and its disks");
    } else if (sub == "pool-delete") {
        out.add(Kind::mass_delete, "deletes the storage pool " + target + " and its data");
    } else if (sub == "vol-delete") {
        out.add(Kind::mass_delete, "deletes the storage volume " + target);
    } else if (sub == "undefine" && (args.has("nvram") || args.has("remove-all-storage"))) {
        // Reached for an undefine with --nvram and no storage option.
        out.add(Kind::mass_delete,
                "deletes the virtual machine " + target + " with its firmware variables");
    } else if (sub == "destroy") {
        // destroy here is a hard power-off of the machine, not a removal of its definition.
        out.add(Kind::mass_delete, "cuts the power of the virtual machine " + target +
                                       " at once, losing what it has not written to disk");
    } else if (sub == "vol-wipe") {
        out.add(Kind::mass_delete, "overwrites the storage volume " + target + " with zeros");
    } else if (sub == "snapshot-delete") {
        out.add(Kind::mass_delete, "deletes a snapshot of the virtual machine " + target);
    }
}

namespace {

// What a module of a configuration-management tool does, spelled as the
// command it stands for, so that the rules of that command judge it:
// ansible -m file -a 'path=/x state=absent' is rm -rf /x on every host.
struct Module {
    std::string_view name;     // ansible module or salt function
    std::string_view command;  // the command it stands for; empty: its argument is command text
    std::string_view operand;  // the key=value naming the target, or empty for the first word
};

// Lookup is by exact name, and check_module takes the first entry that matches. Entries with an
// empty command pass their own argument on as command text; "file" and "user" need state=absent
// and name their target with the operand key.
constexpr auto kModules = std::to_array<Module>({
    {"shell", "", ""},
    {"command", "", ""},
    {"raw", "", ""},
    {"cmd.run", "", ""},
    {"cmd.shell", "", ""},
    {"cmd.run_all", "", ""},
    {"cmd.run_stdout", "", ""},
    {"cmd.script", "", ""},
    {"reboot", "reboot", ""},
    {"system.reboot", "reboot", ""},
    {"system.poweroff", "poweroff", ""},
    {"system.halt", "halt", ""},
    {"system.shutdown", "shutdown now", ""},
    {"file.remove", "rm -rf", ""},
    {"file.absent", "rm -rf", ""},
    {"file", "rm -rf", "path"},
    {"pkg.remove", "dnf remove -y", ""},
    {"pkg.purge", "dnf remove -y", ""},
    {"service.stop", "systemctl stop", ""},
    {"service.disable", "systemctl disable", ""},
    {"user.delete", "userdel -r", ""},
    {"disk.wipe", "wipefs -a", ""},
    {"lvm.lvremove", "lvremove -f", ""},
    {"lvm.vgremove", "vgremove -f", ""},
    {"mysql.db_remove", "mysqladmin -f drop", ""},
    {"postgres.db_remove", "dropdb", ""},
    {"user", "userdel -r", "name"},
});

// The value of key=value among `words`: path=/var/lib/mysql.
std::string setting(std::span<const std::string_view> words, std::string_view key) {
    // The first word that is exactly key followed by "=" wins, and everything after the "=" is its
    // value, including further "=" signs. Example: key path and word path=/var/lib/mysql give
    // "/var/lib/mysql"; pathx=/y does not match.
    for (const auto w : words) {
        // Requiring "=" right after the key keeps "path" from matching "paths=...".
        if (w.starts_with(key) && w.size() > key.size() && w[key.size()] == '=') {
            return std::string(w.substr(key.size() + 1));
        }
    }
    return {};
}

// Splits on single spaces only; runs of spaces yield no empty words, and tabs or quotes are not
// separators. Example: "a  b" gives a and b.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        // With no later space, the word runs to the end of the text.
        const auto end = std::min(text.find(' ', at), text.size());
        if (end > at) {
            out.push_back(text.substr(at, end - at));
        }
        // Moves past the space, or past the end, which ends the loop.
        at = end + 1;
    }
    return out;
}

// A tree removed on every machine a pattern names is a fleet's data, even
// where one machine's copy would be everyday: rm -r of any absolute path
// outside the scratch directories.
void check_fanned_out_removal(std::string_view text, Findings& out) {
    // Needs rm, at least one option and a target; the target is the last word.
    const auto words = split_words(text);
    // Fewer than three words, as in "rm x", cannot hold both an option and a target.
    if (words.size() < 3 || words.front() != "rm") {
        return;
    }
    // A word counts as recursive when it is --recursive, or a short option cluster holding r or R,
    // such as -rf or -R. Long options other than --recursive never count, so --force does not.
    const bool recursive = std::any_of(words.begin() + 1, words.end(), [](std::string_view w) {
        return w.starts_with("-") &&
               (w == "--recursive" || (!w.starts_with("--") && w.find_first_of("rR") != w.npos));
    });
    const auto target = words.back();
    // Example: "rm -rf /srv/data" is reported; "rm -rf /tmp/x" and "rm -rf data" are not.
    const bool scratch = target.starts_with("/tmp/") || target.starts_with("/var/tmp/");
    if (recursive && target.starts_with("/") && !scratch) {
        out.add(Kind::recursive_delete, "deletes " + std::string(target) +
                                            " and everything under it on every machine named");
    }
}

// Builds the command text a module stands for and checks it like a command line one level deeper.
// depth is the current nesting, compared with kMaxCodeDepth.
void check_module(std::string_view module, std::span<const std::string_view> arguments, int depth,
                  Findings& out) {
    for (const auto& m : kModules) {
        if (m.name != module) {
            continue;
        }
        std::string text;
        // Command-text modules join their arguments with single spaces, as given.
        if (m.command.empty()) {
            for (const auto a : arguments) {
                text += (text.empty() ? "" : " ") + std::string(a);
            }
        } else if (m.operand.empty()) {
            // Example: salt's disk.wipe with /dev/sdb becomes "wipefs -a /dev/sdb"; with no
            // arguments, the command text alone is used.
            text =
                std::string(m.command) + (arguments.empty() ? "" : " " + std::string(arguments[0]));
        } else if (setting(arguments, "state") == "absent") {
            // ansible's file and user modules delete only when told state=absent.
            const auto target = setting(arguments, m.operand);
            // Example: ansible's file module with "path=/srv state=absent" becomes "rm -rf /srv".
            // A missing target leaves the text empty, so nothing is checked.
            text = target.empty() ? "" : std::string(m.command) + " " + target;
        }
        if (!text.empty() && depth < kMaxCodeDepth) {
            // Findings are first gathered in a store of their own, so the code can see whether the
            // command rules found anything before the fleet rule is tried.
            Findings found;
            check_command_text(text, depth + 1, found);
            auto list = found.take();
            // The fleet rule runs only when the command rules found nothing, so a removal is never
            // reported twice.
            if (list.empty()) {
                check_fanned_out_removal(text, out);
            }
            for (auto& f : list) {
                out.add(f.kind, std::move(f.reason));
            }
        }
        // Only the first entry with this name is used; a module found nowhere adds nothing.
        return;
    }
}

// Value-taking ansible options, so the module, arguments and inventory are read by option and not
// as hosts.
constexpr Option kAnsibleOptions[] = {
    {'m', "module-name", true},
    {'a', "args", true},
    {'i', "inventory", true},
    {'u', "user", true},
    {'e', "extra-vars", true},
    {'f', "forks", true},
    {'l', "limit", true},
    {'t', "tree", true},
    {'T', "timeout", true},
    {'c', "connection", true},
    {'k', "ask-pass", false},
    {'b', "become", false},
    {'K', "ask-become-pass", false},
    {0, "become-user", true},
    {0, "private-key", true},
};

}  // namespace

// ansible HOSTS -m MODULE -a ARGS and salt TARGET FUNCTION ARGS run the
// module on every machine they name.
void check_remote_modules(const Invocation& in, Findings& out) {
    // For salt-key, -D or --delete-all (every key) is checked before -d or --delete (one key).
    if (in.name == "salt-key") {
        const Args args(in.args, {});
        // Parsed with an empty option table, so only the raw option words are tested.
        if (args.has('D') || args.has("delete-all")) {
            out.add(Kind::mass_delete,
                    "deletes the keys of every machine, so the salt master "
                    "stops managing all of them");
        } else if (args.has('d') || args.has("delete")) {
            out.add(Kind::mass_delete,
                    "deletes a machine's key, so the salt master stops managing it");
        }
        return;
    }
    if (in.name == "ansible") {
        const Args args(in.args, {kAnsibleOptions});
        // Without -m the module is "command", which is ansible's default module.
        const auto module = args.value('m').value_or("command");
        const auto arguments = args.value('a').value_or("");
        const auto words = split_words(arguments);
        // For the three command-text modules, the -a text goes in as one argument, kept as
        // written; split_words would break it at every space and drop runs of spaces.
        if (module == "shell" || module == "command" || module == "raw") {
            const std::string_view text = arguments;
            check_module(module, std::span<const std::string_view>(&text, 1), in.depth, out);
        } else {
            check_module(module, words, in.depth, out);
        }
        return;
    }
    // salt TARGET FUNCTION ARGS..., salt-call / salt-run FUNCTION ARGS...
    std::vector<std::string_view> operands;
    // Every word not starting with "-" counts as an operand, the target pattern included.
    for (const auto& w : in.args) {
        if (!w.text.starts_with("-")) {
            operands.emplace_back(w.text);
        }
    }
    // salt-call has no target, so its function is operand 0; for the other salt tools the target
    // comes first and the function is operand 1.
    const std::size_t function = in.name == "salt-call" ? 0 : 1;
    if (operands.size() > function) {
        // The arguments are the operands after the function.
        check_module(operands[function], std::span(operands).subspan(function + 1), in.depth, out);
    }
    // A function no entry knows is read as a subcommand of its own: its
    // name says what it does (disk.wipe, pkg.purge, mysql.db_remove).
    const auto known = [&](std::string_view name) {
        return std::any_of(kModules.begin(), kModules.end(),
                           [&](const Module& m) { return m.name == name; });
    };
    // Unknown functions go to the lexicon as well, with the words from the function's first
    // appearance in the args onward.
    if (operands.size() > function && !known(operands[function])) {
        for (std::size_t i = 0; i < in.args.size(); ++i) {
            if (in.args[i].text == operands[function]) {
                // The invocation keeps the tool's name and begins at the function word, so the
                // lexicon reads the function as a subcommand.
                const Invocation call{in.script, in.index,     in.name, in.args.subspan(i),
                                      in.vars,   in.over_tree, in.depth};
                check_destructive_verb(call, out);
                break;
            }
        }
    }
}

// The depth guard comes first, so code nested too deep adds nothing, not even a fork-loop finding.
void check_program_code(std::string_view code, const Variables& vars, int depth, Findings& out) {
    if (depth >= kMaxCodeDepth) {
        return;
    }
    // Fork loops, recursive tree removals and calls that run other code are each checked in turn,
    // and each can add its own findings.
    if (looks_like_fork_loop(code)) {
        out.add(Kind::fork_bomb, std::string(kForkBombReason));
    }
    check_tree_removal(code, vars, out);
    check_code_calls(code, depth, out);
}

void check_interpreter_code(const Invocation& in, Findings& out) {
    // script_of tells where the interpreter's program comes from and which word holds it.
    const auto script = script_of(in.command());
    // python manage.py flush: Django's own commands, judged as a migration tool's
    if (script.source == ScriptSource::file &&
        base_name(in.command().words[script.word].text) == "manage.py") {
        // The words after manage.py are its command and options, as in `python manage.py flush`;
        // they go to the migration check under the name manage.py.
        const auto words = std::span<const Word>(in.command().words).subspan(script.word + 1);
        const Invocation django{in.script, in.index,     "manage.py", words,
                                in.vars,   in.over_tree, in.depth};
        check_unfamiliar_migrations(django, out);
        return;
    }
    // Only code given as an argument is read here; a program in a file other than manage.py, or
    // code nested too deep, adds nothing.
    if (script.source != ScriptSource::argument || in.depth >= kMaxCodeDepth) {
        return;
    }
    // The code word is read from the full command words, at the index script_of gave.
    check_program_code(in.command().words[script.word].text, in.vars, in.depth, out);
    if (in.name != "perl") {
        return;
    }
    // Any short option cluster containing i, such as -i or -pi, marks an in-place edit; long
    // options never do.
    bool in_place = false;
    for (const auto& w : in.args) {
        if (w.text.starts_with("-") && !w.text.starts_with("--") &&
            w.text.find('i') != std::string::npos) {
            in_place = true;
        }
    }
    const auto& words = in.command().words;
    // Every word after the code word is read as a possible file; without an in-place option, the
    // loop does not run.
    for (std::size_t i = script.word + 1; in_place && i < words.size(); ++i) {
        for (const auto& path : paths_of(words[i], in.vars)) {
            // Only critical files whose edit_matters flag is set are reported, each path on its
            // own.
            if (const auto* file = critical_file(path); file != nullptr && file->edit_matters) {
                out.add(Kind::critical_file, "edits " + describe(path, *file) + " in place");
            }
        }
    }
}

}  // namespace nolu::safety
