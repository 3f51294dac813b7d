#include "app/command_table.hpp"

#include <CLI/CLI.hpp>
#include <array>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/terminal_tools.hpp"

namespace nolu::app {
namespace {

struct Param {
    const char* name;
    const char* fallback;
};

// What the command line gave a command: its parameters' text in positional
// order, and for each of its flags whether it was present.
struct Arguments {
    std::vector<std::string> values;
    std::vector<bool> flags;
};

struct Command {
    const char* word;
    std::vector<Param> params;
    std::vector<const char*> flags;  // spelled --NAME, anywhere after the word
    std::function<void(ZelController&, const Arguments&)> run;
};

// The command words, their parameters in positional order, their flags, and
// the operation. The shell completions offer the same words and options.
std::vector<Command> command_table() {
    return {
        {"help", {}, {}, [](ZelController& c, const Arguments& /*args*/) { c.help(); }},
        {"cmd",
         {{"user_input", ""}, {"model", "AUTO"}},
         {"print"},
         [](ZelController& c, const Arguments& args) {
             if (args.flags[0]) {
                 c.print_command(args.values[0], args.values[1]);
             } else {
                 c.get_command(args.values[0], args.values[1]);
             }
         }},
        {"chat",
         {{"prompt", ""}, {"model", "AUTO"}},
         {},
         [](ZelController& c, const Arguments& args) { c.chat(args.values[0], args.values[1]); }},
        {"code",
         {{"user_input", ""}, {"model", "AUTO"}},
         {},
         [](ZelController& c, const Arguments& args) {
             c.get_code(args.values[0], args.values[1]);
         }},
        {"not_found",
         {{"prompt", ""}},
         {},
         [](ZelController& c, const Arguments& args) { c.not_found(args.values[0]); }},
        {"version", {}, {}, [](ZelController& c, const Arguments& /*args*/) { c.version(); }},
    };
}

}  // namespace

std::vector<CommandWord> command_words() {
    std::vector<CommandWord> words;
    for (const auto& command : command_table()) {
        CommandWord entry{command.word, {}, {}};
        for (const auto& param : command.params) {
            entry.params.emplace_back(param.name);
        }
        entry.flags.assign(command.flags.begin(), command.flags.end());
        words.push_back(std::move(entry));
    }
    return words;
}

bool prints_only(int argc, const char* const* argv) {
    if (argc < 2 || std::string_view(argv[1]) != "cmd") {
        return false;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            return false;
        }
        if (arg == "--print") {
            return true;
        }
    }
    return false;
}

int run_command_line(ZelController& controller, int argc, const char* const* argv) {
    const auto table = command_table();
    const bool print_only = prints_only(argc, argv);

    CLI::App app{"", "nolu-agent"};
    app.set_help_flag();  // copied into subcommands: no built-in help anywhere
    app.fallthrough(false);
    bool want_help = false;
    bool want_version = false;
    app.add_flag("-h,--help", want_help);
    app.add_flag("-V,--version", want_version);
    app.require_subcommand(0, 1);

    std::vector<Arguments> values(table.size());
    // CLI11 writes a flag into a bool that must stay put, which a
    // vector<bool> has not; copied into `values` after parsing.
    std::vector<std::deque<bool>> flag_storage(table.size());
    std::vector<CLI::App*> subcommands;
    for (std::size_t i = 0; i < table.size(); ++i) {
        CLI::App* sub = app.add_subcommand(table[i].word);
        values[i].values.resize(table[i].params.size());
        for (std::size_t p = 0; p < table[i].params.size(); ++p) {
            const std::string name = table[i].params[p].name;
            values[i].values[p] = table[i].params[p].fallback;
            sub->add_option(name + ",--" + name, values[i].values[p]);
        }
        flag_storage[i].resize(table[i].flags.size());
        for (std::size_t f = 0; f < table[i].flags.size(); ++f) {
            sub->add_flag(std::string("--") + table[i].flags[f], flag_storage[i][f]);
        }
        subcommands.push_back(sub);
    }

    if (argc > 1 && argv[1][0] != '-') {
        const std::string word = argv[1];
        bool known = false;
        for (const auto& command : table) {
            known = known || word == command.word;
        }
        if (!known) {
            terminal::say("nolu-agent: unknown command '" + word + "'\n");
            controller.help();
            return 1;
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const std::string message = "nolu-agent: " + std::string(e.what()) + "\n";
        if (print_only) {
            terminal::say_error(message);
        } else {
            terminal::say(message);
        }
        controller.help(print_only);
        return 1;
    }

    for (std::size_t i = 0; i < table.size(); ++i) {
        if (subcommands[i]->parsed()) {
            values[i].flags.assign(flag_storage[i].begin(), flag_storage[i].end());
            table[i].run(controller, values[i]);
            return 0;
        }
    }
    if (want_version) {
        controller.version();
    } else {
        controller.help();  // --help, or no command word at all
    }
    return 0;
}

}  // namespace nolu::app
