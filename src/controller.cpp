#include "controller.hpp"

#include <cstdio>
#include <string_view>

namespace nolu {
namespace {

void write_out(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

ZelController::ZelController(const ZelAgentConfig& conf, Logger& logger)
    : conf_(conf), logger_(logger) {}

void ZelController::help() const {
    const std::string exec(conf_.exec_name());
    std::string text;
    text += "Usage: " + exec + " <command> <prompt>\n";
    text += "Talk to AI assisant in shell console.\n";
    text += "Commands:\n";
    text += "  help: show this help message and exit\n";
    text += "\n";
    text += "  chat: chat with AI assistant\n";
    text += "    ├── usage: " + exec + " chat <prompt>\n";
    text += "    ├── example: " + exec + " chat 'how to output `Hello, World!` in python'\n";
    text +=
        "    └── example: dnf query 2>&1 | " + exec + " chat 'what does the error message mean?'\n";
    text += "\n";
    text += "  cmd: generate a command to execute by inputing one sentence\n";
    text += "    ├── usage: " + exec + " cmd <prompt>\n";
    text += "    ├── example: " + exec + " cmd 'how to output Hello, World!'\n";
    text += "    └── example: ls ./ | " + exec + " cmd 'how to compare the file difference?'\n";
    text += "\n";
    text += "  code: generate code by AI assistant\n";
    text += "    ├── usage: " + exec + " code <prompt>\n";
    text += "    ├── example: " + exec + " code 'how to output `Hello, World!` in python'\n";
    write_out(text);
}

void ZelController::version() const {
    write_out(std::string(conf_.exec_name()) + " VERSION: " + std::string(conf_.version()) + "\n");
}

}  // namespace nolu
