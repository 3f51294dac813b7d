#pragma once

// The command controller: one operation per command word. Each operation
// writes its own output through the console; failures propagate to the entry
// point. The model, the console and the shell come from outside, so the flow
// can be tested with fakes.

#include <cstddef>
#include <string>

#include "app/ports.hpp"
#include "base/logger.hpp"
#include "config/config.hpp"

namespace nolu::app {

// What became of a suggested command after the menu, the edit prompt and
// "Confirm:".
struct Choice {
    enum class Kind { run, exit, edit_cancelled, declined };
    Kind kind = Kind::declined;
    std::string command;  // what runs, what was declined, or "Exit"
};

class ZelController {
  public:
    // The most of one chat reply kept for the conversation's history.
    static constexpr std::size_t kHistoryReplyLimit = std::size_t{1024} * 1024;

    ZelController(const config::ZelAgentConfig& conf, base::Logger& logger, ChatModel& model,
                  Console& console, ShellRunner& shell);

    void help();
    void version();
    // A streamed conversation; ends only by raising (Interrupt when the user leaves).
    [[noreturn]] void chat(std::string prompt = "", const std::string& model = "AUTO");
    void not_found(const std::string& prompt = "");
    void get_code(std::string user_input = "", const std::string& model = "AUTO");
    void get_command(std::string user_input = "", const std::string& model = "AUTO");
    // Asks for a command as get_command does, then only prints it and a line
    // feed: no spinner, no menu, nothing run. For scripts and the shells' key
    // binding, which put the text on the user's edit line.
    void print_command(std::string user_input = "", const std::string& model = "AUTO");

  private:
    // The menu, the optional edit and "Confirm:" for a suggested command.
    Choice choose(const std::string& suggestion);
    // Before "Confirm:": a warning line for each harm `command` may do and a
    // note for each program it names that is not installed. True when
    // something was warned of, so that "Confirm:" defaults to No.
    bool warn_before_running(const std::string& command);
    // Runs the command the user accepted and offers a chat when it fails.
    void execute(const std::string& command);

    const config::ZelAgentConfig& conf_;
    base::Logger& logger_;
    ChatModel& model_;
    Console& console_;
    ShellRunner& shell_;
};

}  // namespace nolu::app
