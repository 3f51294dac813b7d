// The entry point and the program's one failure boundary: every failure that
// escapes a command becomes one log record, one message and one exit status.

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/command_table.hpp"
#include "app/controller.hpp"
#include "app/model.hpp"
#include "app/terminal_console.hpp"
#include "base/errors.hpp"
#include "base/interrupt.hpp"
#include "base/logger.hpp"
#include "config/config.hpp"

namespace {

void say(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// Catalogue messages end in a line feed and are followed by one more.
void say_catalogue(const std::string& key) {
    say(nolu::config::ZelAgentConfig::error_msg(key) + "\n");
}

// The controller and the real model, terminal and shell it works with.
struct Program {
    Program(const nolu::config::ZelAgentConfig& conf, nolu::base::Logger& logger)
        : model(conf), console(tools), controller(conf, logger, model, console, shell) {}

    nolu::terminal::TerminalTools tools;
    nolu::app::Model model;
    nolu::app::TerminalConsole console;
    nolu::app::SystemShell shell;
    nolu::app::ZelController controller;
};

int entry_point(int argc, char** argv) {
    std::optional<nolu::config::ZelAgentConfig> conf;
    try {
        conf.emplace();
    } catch (const std::exception&) {
        say("Init Agent failed due to config error.\n");
        return 1;
    }

    // The access keys belong to the program's own service; an
    // OpenAI-compatible API takes its key from API_KEY, if it needs one.
    if (nolu::config::ZelAgentConfig::force_aksk() &&
        conf->ai_provider() == nolu::config::AiProvider::zel &&
        (conf->access_key().empty() || conf->secret_key().empty())) {
        say_catalogue("MISSING_AKSK");
        return 1;
    }

    std::unique_ptr<Program> program;
    try {
        nolu::base::init_log(conf->log_path());
        program = std::make_unique<Program>(*conf, nolu::base::get_access_logger());
    } catch (const std::exception& e) {
        say(std::string(e.what()) + "\n");
        return 1;
    }

    nolu::base::Logger& logger = nolu::base::get_access_logger();
    const nolu::base::SigintWatch sigint_watch;
    try {
        return nolu::app::run_command_line(program->controller, argc, argv);
    } catch (const nolu::base::HttpStatusError& e) {
        logger.error("request server get excetption", nolu::base::describe_current_exception());
        say_catalogue("AI_SERVICE_" + std::to_string(e.status()));
        return 1;
    } catch (const nolu::base::Interrupt&) {
        say("Bye\n");
        return 0;
    } catch (const nolu::base::RequestError&) {
        logger.error("request ai provider get excepiton", nolu::base::describe_current_exception());
        say_catalogue("NETWORK_ERROR");
        return 1;
    } catch (...) {
        logger.error("program get an unexceped exception",
                     nolu::base::describe_current_exception());
        say_catalogue("UNKNOWN_ERROR");
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int status = entry_point(argc, argv);
    // A spinner may still be drawing after a failure: end the process without
    // waiting for (or destroying) anything that thread might touch.
    std::fflush(stdout);
    std::_Exit(status);
}
