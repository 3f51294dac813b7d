#pragma once

// The real console and shell behind the controller's interfaces: the user's
// terminal through TerminalTools, and /bin/sh.

#include <string>
#include <utility>
#include <vector>

#include "app/ports.hpp"
#include "terminal/terminal_tools.hpp"

namespace nolu::app {

class TerminalConsole final : public Console {
  public:
    explicit TerminalConsole(terminal::TerminalTools& tools) : tools_(tools) {}

    using Console::print;
    void print(std::string_view content, std::optional<std::string_view> color,
               std::string_view end) override;
    void print_unflushed(std::string_view content, std::optional<std::string_view> color) override;
    void print_answer(std::string_view content) override;
    void print_answer_pieces(std::string_view content,
                             const std::vector<std::size_t>& ends) override;
    void end_answer() override;
    void flush() override;
    void print_failure(std::string_view text) override;
    void diagnostic(std::string_view text) override;
    void diagnostic_warning(std::string_view line) override;
    bool has_terminal() override;
    std::string get_stdin() override;
    std::optional<std::string> get_user_input() override;
    MenuPick choose_command(const std::string& suggestion) override;
    std::optional<std::string> edit_command(const std::string& command) override;
    std::optional<std::string> revise_command() override;
    void show_command(const std::string& command) override;
    void warn(std::string_view line) override;
    void note(std::string_view line) override;
    std::optional<bool> confirm(const std::string& msg, bool default_answer) override;
    void start_spinning() override;
    void stop_spinning() override;

  private:
    terminal::TerminalTools& tools_;
};

class SystemShell final : public ShellRunner {
  public:
    // `history_file`: where the shell integration wants the command that
    // runs left for its history ("" for nowhere).
    explicit SystemShell(std::string history_file = "") : history_file_(std::move(history_file)) {}

    ShellResult run(const std::string& command) override;
    [[nodiscard]] std::vector<safety::Finding> judge(const std::string& command) override;
    // Looked up in PATH as the shell that runs the command will see it.
    [[nodiscard]] std::vector<std::string> missing_programs(const std::string& command) override;

  private:
    std::string history_file_;
};

}  // namespace nolu::app
