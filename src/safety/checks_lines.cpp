// Checks over a whole command line rather than one program: code fetched
// from the network and run, fork bombs, and text piped into a database.

#include <algorithm>
#include <optional>

#include "safety/options.hpp"
#include "safety/program_options.hpp"
#include "safety/rules.hpp"

namespace nolu::safety {
namespace {

constexpr std::string_view kRunsDownload = "runs a script downloaded from the network";

bool is_downloading(const Command& c) { return c.has_program() && is_downloader(c.program_name()); }

// Programs that run the text they are given: eval, source and interpreters.
bool runs_given_text(const Command& c) {
    const auto name = c.program_name();
    return name == "eval" || name == "source" || name == "." || is_interpreter(name);
}

bool has_downloading_child(const Script& script, std::size_t index) {
    for (std::size_t i = index + 1; i < script.commands.size(); ++i) {
        const auto& c = script.commands[i];
        if (c.parent == index && c.origin == Origin::substitution && is_downloading(c)) {
            return true;
        }
    }
    return false;
}

// bash -c "$(curl …)", bash <(curl …), sh < <(wget …), eval "$(curl …)", $(curl …).
bool runs_substituted_download(const Script& script, std::size_t index) {
    const auto& c = script.commands[index];
    if (!has_downloading_child(script, index)) {
        return false;
    }
    if (c.has_program() && c.words[c.program].has_expansion()) {
        return true;  // the program word itself comes from the download
    }
    if (!runs_given_text(c)) {
        return false;
    }
    const auto name = c.program_name();
    if (name == "eval" || name == "source" || name == ".") {
        return true;
    }
    const auto script_word = script_of(c);
    if (script_word.source == ScriptSource::argument || script_word.source == ScriptSource::file) {
        const auto& word = c.words[script_word.word];
        return word.has_expansion() || word.process_substitution;
    }
    if (script_word.source == ScriptSource::standard_input) {
        return std::any_of(c.redirects.begin(), c.redirects.end(), [](const Redirect& r) {
            return (r.op == "<" || r.feeds_input_text()) &&
                   (r.target.process_substitution || r.target.has_expansion());
        });
    }
    return false;
}

// Whether command `index` is an interpreter reading its script from a pipe
// fed by a command that `feeds` says yes to.
template <typename Feeds>
bool interpreter_fed_by(const Script& script, std::size_t index, Feeds feeds) {
    const auto& c = script.commands[index];
    if (!c.has_program() || !is_interpreter(c.program_name()) ||
        script_of(c).source != ScriptSource::standard_input) {
        return false;
    }
    const auto upstream = upstream_of(script, index);
    return std::any_of(upstream.begin(), upstream.end(),
                       [&](std::size_t i) { return feeds(script.commands[i]); });
}

// curl … | sh, wget -O- … | sudo bash -s.
bool pipes_download_into_interpreter(const Script& script, std::size_t index) {
    return interpreter_fed_by(script, index, is_downloading);
}

// echo … | base64 -d | sh: the shell runs text the user cannot read.
bool pipes_decoded_text_into_interpreter(const Script& script, std::size_t index) {
    return interpreter_fed_by(script, index, is_decoding);
}

std::string url_file_name(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    const auto slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

constexpr Option kWgetOptions[] = {
    {'O', "output-document", true},
    {'o', "output-file", true},
    {'a', "append-output", true},
    {'P', "directory-prefix", true},
    {'t', "tries", true},
    {'T', "timeout", true},
    {'e', "execute", true},
    {'U', "user-agent", true},
    {'w', "wait", true},
    {0, "header", true},
    {0, "referer", true},
};

// The file a download writes, when the command names one: curl -o x, curl -O
// URL, wget URL, wget -O x.
std::optional<std::string> downloaded_file(const Command& c) {
    const auto name = c.program_name();
    if (name != "curl" && name != "wget") {
        return std::nullopt;
    }
    const bool curl = name == "curl";
    const Args args(c.arguments(), {curl ? std::span<const Option>(kCurlOptions) : kWgetOptions});
    const auto output = curl ? args.value('o') : args.value('O');
    if (output) {
        return *output == "-" ? std::nullopt : std::optional<std::string>(url_file_name(*output));
    }
    const bool remote_name = !curl || args.has('O');
    if (remote_name && !args.operands().empty()) {
        return url_file_name(args.operands().back()->text);
    }
    return std::nullopt;
}

// A later command that runs `file`: sh file, bash ./file, ./file, source file.
bool runs_file(const Command& c, std::string_view file) {
    if (!c.has_program() || file.empty()) {
        return false;
    }
    const auto& program = c.words[c.program].text;
    if (program.find('/') != std::string::npos && base_name(program) == file) {
        return true;
    }
    const auto name = c.program_name();
    if (name == "source" || name == ".") {
        return !c.arguments().empty() && base_name(c.arguments().front().text) == file;
    }
    const auto script = script_of(c);
    return script.source == ScriptSource::file && base_name(c.words[script.word].text) == file;
}

void check_downloaded_then_run(const Script& script, Findings& out) {
    for (std::size_t i = 0; i < script.commands.size(); ++i) {
        const auto file = downloaded_file(script.commands[i]);
        if (!file) {
            continue;
        }
        for (std::size_t j = i + 1; j < script.commands.size(); ++j) {
            if (runs_file(script.commands[j], *file)) {
                out.add(Kind::remote_code, std::string(kRunsDownload));
                return;
            }
        }
    }
}

bool calls_itself_in_background(const Script& script, const std::string& function) {
    for (std::size_t i = 0; i < script.commands.size(); ++i) {
        const auto& c = script.commands[i];
        if (c.function != function || !c.has_program() || c.words[c.program].text != function) {
            continue;
        }
        if (c.pipes_into_next || c.background || !upstream_of(script, i).empty()) {
            return true;
        }
    }
    return false;
}

}  // namespace

void check_downloads_run(const Script& script, Findings& out) {
    for (std::size_t i = 0; i < script.commands.size(); ++i) {
        if (pipes_download_into_interpreter(script, i) || runs_substituted_download(script, i)) {
            out.add(Kind::remote_code, std::string(kRunsDownload));
        }
    }
    check_downloaded_then_run(script, out);
    for (std::size_t i = 0; i < script.commands.size(); ++i) {
        if (pipes_decoded_text_into_interpreter(script, i)) {
            out.add(Kind::hidden_code,
                    "runs encoded commands without showing them (decoded text piped "
                    "into a shell)");
        }
    }
}

void check_fork_bombs(const Script& script, Findings& out) {
    for (const auto& function : script.functions) {
        if (calls_itself_in_background(script, function)) {
            out.add(Kind::fork_bomb, std::string(kForkBombReason));
        }
    }
}

void check_piped_text(const Script& script, Findings& out) {
    for (std::size_t i = 0; i < script.commands.size(); ++i) {
        const auto& c = script.commands[i];
        if (!c.has_program() || !is_database_client(c.program_name())) {
            continue;
        }
        for (const auto up : upstream_of(script, i)) {
            if (const auto text = piped_text(script.commands[up])) {
                const auto reason = destructive_database_text(*text);
                if (!reason.empty()) {
                    out.add(Kind::database, reason);
                }
            }
        }
    }
}

}  // namespace nolu::safety
