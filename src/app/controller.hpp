#pragma once

// The command controller: one operation per command word. Each operation
// writes its own output; failures propagate to the entry point.

#include <string>

#include "app/model.hpp"
#include "base/logger.hpp"
#include "config/config.hpp"
#include "terminal/terminal_tools.hpp"

namespace nolu::app {

class ZelController {
  public:
    ZelController(const config::ZelAgentConfig& conf, base::Logger& logger);

    void help();
    void version();
    // A streamed conversation; ends only by raising (Interrupt when the user leaves).
    [[noreturn]] void chat(std::string prompt = "", const std::string& model = "AUTO");
    void not_found(const std::string& prompt = "");
    void get_code(std::string user_input = "", const std::string& model = "AUTO");
    void get_command(std::string user_input = "", const std::string& model = "AUTO");

  private:
    // Runs the command the user accepted and offers a chat when it fails.
    void execute(const std::string& command);

    const config::ZelAgentConfig& conf_;
    base::Logger& logger_;
    terminal::TerminalTools terminal_tools_;
    Model model_;
};

// Each "\n\n" becomes "\n", in one left-to-right pass.
[[nodiscard]] std::string collapse_blank_lines(const std::string& text);

}  // namespace nolu::app
