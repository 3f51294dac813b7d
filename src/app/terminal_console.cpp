#include "app/terminal_console.hpp"

#include "base/process.hpp"
#include "terminal/ansicolor.hpp"

namespace nolu::app {

void TerminalConsole::print(std::string_view content, std::optional<std::string_view> color,
                            std::string_view end) {
    tools_.print(content, color, true, end);
}

std::string TerminalConsole::get_stdin() { return tools_.get_stdin(); }

std::optional<std::string> TerminalConsole::get_user_input() { return tools_.get_user_input(); }

MenuPick TerminalConsole::choose_command(const std::string& suggestion) {
    switch (tools_.choose_command(suggestion)) {
        case terminal::CommandPick::exit:
            return MenuPick::exit;
        case terminal::CommandPick::edit:
            return MenuPick::edit;
        case terminal::CommandPick::suggestion:
            break;
    }
    return MenuPick::suggestion;
}

std::optional<std::string> TerminalConsole::edit_command(const std::string& command) {
    return tools_.edit_command(command);
}

void TerminalConsole::warn(std::string_view line) { tools_.print(line, terminal::ANSICOLOR::RED); }

void TerminalConsole::note(std::string_view line) {
    tools_.print(line, terminal::ANSICOLOR::YELLOW);
}

std::optional<bool> TerminalConsole::confirm(const std::string& msg, bool default_answer) {
    return tools_.confirm(msg, default_answer);
}

void TerminalConsole::start_spinning() { tools_.start_spinning(); }

void TerminalConsole::stop_spinning() { tools_.stop_spining(); }

ShellResult SystemShell::run(const std::string& command) {
    ShellResult result;
    result.status = base::run_shell(command);
    return result;
}

}  // namespace nolu::app
