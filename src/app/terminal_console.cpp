/*
 * TerminalConsole puts the Console interface onto the TerminalTools it borrows, forwarding nearly
 * every call unchanged, and SystemShell puts ShellRunner onto the real shell. A command run by
 * SystemShell first gets its history note written, then runs either directly or relayed, depending
 * on whether it starts background jobs. The two safety queries hand the command on to the safety
 * and path-lookup code. Neither class keeps state beyond the borrowed tools and the history file
 * path.
 */
#include "app/terminal_console.hpp"

#include <cstdlib>
#include <exception>

#include "app/background_jobs.hpp"
#include "run/history_note.hpp"
#include "run/path_lookup.hpp"
#include "run/relay.hpp"
#include "safety/programs.hpp"
#include "terminal/ansicolor.hpp"

namespace nolu::app {

// Passes true where print_unflushed passes false, and keeps the caller's line end where
// print_unflushed ends with nothing.
void TerminalConsole::print(std::string_view content, std::optional<std::string_view> color,
                            std::string_view end) {
    tools_.print(content, color, true, end);
}

void TerminalConsole::print_unflushed(std::string_view content,
                                      std::optional<std::string_view> color) {
    tools_.print(content, color, false, "");
}

void TerminalConsole::print_answer(std::string_view content) { tools_.print_answer(content); }
void TerminalConsole::print_answer_pieces(std::string_view content,
                                          const std::vector<std::size_t>& ends) {
    tools_.print_answer_pieces(content, ends);
}
void TerminalConsole::end_answer() { tools_.end_answer(); }
void TerminalConsole::flush() { tools_.flush(); }
void TerminalConsole::print_failure(std::string_view text) { tools_.print_failure(text); }
void TerminalConsole::diagnostic(std::string_view text) { tools_.print_error(text); }
void TerminalConsole::diagnostic_warning(std::string_view line) { tools_.print_warning(line); }
bool TerminalConsole::has_terminal() { return tools_.has_terminal(); }

std::string TerminalConsole::get_stdin() { return tools_.get_stdin(); }

std::optional<std::string> TerminalConsole::get_user_input() { return tools_.get_user_input(); }

// Each CommandPick maps to the MenuPick of the same name; suggestion leaves the switch, so it and
// any value outside the listed cases return MenuPick::suggestion.
MenuPick TerminalConsole::choose_command(const std::string& suggestion) {
    switch (tools_.choose_or_act(suggestion)) {
        case terminal::CommandPick::exit:
            return MenuPick::exit;
        case terminal::CommandPick::edit:
            return MenuPick::edit;
        case terminal::CommandPick::explain:
            return MenuPick::explain;
        case terminal::CommandPick::revise:
            return MenuPick::revise;
        case terminal::CommandPick::suggestion:
            break;
    }
    return MenuPick::suggestion;
}

std::optional<std::string> TerminalConsole::edit_command(const std::string& command) {
    return tools_.edit_command(command);
}

std::optional<std::string> TerminalConsole::revise_command() { return tools_.revise_command(); }

void TerminalConsole::show_command(const std::string& command) { tools_.show_command(command); }

// warn and note share the notice call and differ only in colour: red here, yellow for note.
void TerminalConsole::warn(std::string_view line) { tools_.notice(line, terminal::ANSICOLOR::RED); }

void TerminalConsole::note(std::string_view line) {
    tools_.notice(line, terminal::ANSICOLOR::YELLOW);
}

std::optional<bool> TerminalConsole::confirm(const std::string& msg, bool default_answer) {
    return tools_.confirm(msg, default_answer);
}

void TerminalConsole::start_spinning() { tools_.start_spinning(); }

void TerminalConsole::stop_spinning() { tools_.stop_spining(); }

ShellResult SystemShell::run(const std::string& command) {
    // Left before it runs: the shell reads it once the program has ended,
    // however the command (or the chat after it) ends the program.
    std::string history_error;
    // An empty path means no history note. A failure to write one does not stop the run: its text
    // is kept and handed back in the result.
    if (!history_file_.empty()) {
        try {
            run::leave_for_history(history_file_, command);
        } catch (const std::exception& e) {
            history_error = e.what();
        }
    }
    const bool jobs = starts_background_jobs(command);
    // Only commands that start background jobs skip the relay, and their capture_error is replaced
    // with a message saying so, whatever the direct run put there.
    run::ShellRun run = jobs ? run::run_shell_direct(command) : run::run_shell_relayed(command);
    if (jobs) {
        run.capture_error = "the command starts background jobs: it runs unrelayed";
    }
    // Fields in order: exit status, the kept tails of standard output and error, the byte counts
    // written to each, then the capture and history errors.
    return {run.status,
            std::move(run.stdout_tail),
            std::move(run.stderr_tail),
            run.stdout_written,
            run.stderr_written,
            std::move(run.capture_error),
            std::move(history_error)};
}

std::vector<safety::Finding> SystemShell::judge(const std::string& command) {
    return safety::classify_command(command);
}

std::vector<std::string> SystemShell::missing_programs(const std::string& command) {
    // Without a PATH the shell falls back to its own list, so nothing is
    // claimed missing.
    const char* path = std::getenv("PATH");
    std::vector<std::string> missing;
    if (path == nullptr) {
        return missing;
    }
    // Each name from programs_named is checked against the PATH text read above; the ones not
    // found are moved into the result in the order given.
    for (auto& program : safety::programs_named(command)) {
        if (!run::is_on_path(program, path)) {
            missing.push_back(std::move(program));
        }
    }
    return missing;
}

}  // namespace nolu::app
