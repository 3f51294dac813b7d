#pragma once

// The command controller: one operation per command word. Each operation
// writes its own output through the console; failures propagate to the entry
// point. The model, the console and the shell come from outside, so the flow
// can be tested with fakes.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/ports.hpp"
#include "app/suggestion_requests.hpp"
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

    // The usage text, on standard output or, `on_error`, on standard error.
    void help(bool on_error = false);
    void version();
    // A streamed conversation; ends by raising (Interrupt when the user
    // leaves), or returns after an answer when there is no terminal to read
    // a next question from.
    void chat(std::string prompt = "", const std::string& model = "AUTO");
    void not_found(const std::string& prompt = "");
    void get_code(std::string user_input = "", const std::string& model = "AUTO");
    void get_command(std::string user_input = "", const std::string& model = "AUTO");
    // Asks for a command as get_command does, then only prints it and a line
    // feed: no spinner, no menu, nothing run. For scripts and the shells' key
    // binding, which put the text on the user's edit line.
    void print_command(std::string user_input = "", const std::string& model = "AUTO");

  private:
    // The menu, the optional edit and "Confirm:" for a suggested command,
    // with explaining and revising in between. `sentence` is what the first
    // suggestion answered; `model` serves the explanations and revisions.
    Choice choose(const std::string& sentence, std::string suggestion, const std::string& model);
    // Streams the model's explanation of `command` under the menu, then the
    // harm it may do. A failure or Ctrl+C ends only the explanation.
    void explain(const std::string& command, const std::string& model);
    // Asks how to change `suggestion` and asks the command endpoint again
    // with every step so far; the new command replaces `suggestion`.
    void revise(const std::string& sentence, std::vector<RevisionStep>& steps,
                std::string& suggestion, const std::string& model);
    // Runs `request`; a failure of the service, or Ctrl+C, prints what the
    // entry point would have printed (nothing for Ctrl+C; first a line end
    // when `mid_line` is true by then) and gives false instead of ending the
    // program.
    bool survive_failure(const std::function<void()>& request, const bool& mid_line);
    // Streams one reply as the chat shows it (reasoning dim, answer green, one
    // write per network read) and returns the text kept for the history.
    // `request` sends the query with the two callbacks it is given.
    std::string show_streamed_reply(
        const std::function<void(const std::function<void(const clients::ChatPiece&)>&,
                                 const std::function<void()>&)>& request);
    // A warning line for each harm `command` may do; true when there was one.
    bool warn_of_harm(const std::string& command);
    // Before "Confirm:": warn_of_harm, then a note for each program the
    // command names that is not installed. True when something was warned
    // of, so that "Confirm:" defaults to No.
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
