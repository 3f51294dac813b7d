// The entry point and the program's one failure boundary: every failure that
// escapes a command becomes one log record, one message and one exit status.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_table.hpp"
#include "app/controller.hpp"
#include "app/model.hpp"
#include "app/terminal_console.hpp"
#include "base/env.hpp"
#include "base/errors.hpp"
#include "base/files.hpp"
#include "base/interrupt.hpp"
#include "base/logger.hpp"
#include "config/config.hpp"
#include "config/history_file.hpp"
#include "config/json_file.hpp"
#include "terminal/messages.hpp"
#include "utils/secret_mask.hpp"

namespace {

using nolu::terminal::Messages;

// Catalogue messages end in a line feed and are followed by one more.
void say_catalogue(Messages& messages, const std::string& key) {
    messages.failure(nolu::config::ZelAgentConfig::error_msg(key) + "\n");
}

// Why there is no terminal, or which setting holds the URL that is not one.
void explain(Messages& messages, const std::string& why) {
    messages.diagnostic(std::string(nolu::config::ZelAgentConfig::exec_name()) + ": " + why);
}

std::string url_setting(const nolu::config::ZelAgentConfig& conf) {
    if (conf.ai_provider() == nolu::config::AiProvider::openai) {
        return "the environment variable API_BASE_URL";
    }
    return "ZAGENT_URL in " + nolu::config::shown_path(conf.conf_path());
}

// The controller and the real model, terminal and shell it works with. The
// line saying which secrets were masked goes beside the answer, except when
// the shell's command-not-found hook asked (`quiet`).
struct Program {
    Program(const nolu::config::ZelAgentConfig& conf, nolu::base::Logger& logger, bool quiet)
        : model(conf, logger,
                [this, quiet](std::string_view line) {
                    if (!quiet) {
                        tools.aside(line);
                    }
                }),
          console(tools),
          shell(nolu::config::take_history_file()),
          controller(conf, logger, model, console, shell) {
        tools.render_markdown(conf.chat_markdown());
    }

    nolu::terminal::TerminalTools tools;
    nolu::app::Model model;
    nolu::app::TerminalConsole console;
    nolu::app::SystemShell shell;
    nolu::app::ZelController controller;
};

// The shell's command-not-found hook asks `not_found` with NOLU_AGENT_HOOK
// set: when no chat can start, the program ends with the shell's own status
// for a missing command and leaves the words to the shell, rather than
// answering every mistyped command with a complaint about its set-up.
constexpr int kHookCannotChat = 127;

bool asked_by_hook(int argc, char** argv) {
    return argc > 1 && std::string_view(argv[1]) == "not_found" &&
           nolu::base::env_value("NOLU_AGENT_HOOK").has_value();
}

int entry_point(int argc, char** argv) {
    const bool from_hook = asked_by_hook(argc, argv);
    Messages messages = Messages::standard(nolu::app::prints_only(argc, argv));
    std::optional<nolu::config::ZelAgentConfig> conf;
    try {
        conf.emplace();
    } catch (const std::exception& e) {
        if (from_hook) {
            return kHookCannotChat;
        }
        messages.failure("Init Agent failed due to config error.\n");
        explain(messages, e.what());
        return 1;
    }
    for (const auto& warning : conf->warnings()) {
        explain(messages, warning);
    }

    // The access keys belong to the program's own service; an
    // OpenAI-compatible API takes its key from API_KEY, if it needs one.
    if (nolu::config::ZelAgentConfig::force_aksk() &&
        conf->ai_provider() == nolu::config::AiProvider::zel &&
        (conf->access_key().empty() || conf->secret_key().empty())) {
        if (from_hook) {
            return kHookCannotChat;
        }
        say_catalogue(messages, "MISSING_AKSK");
        return 1;
    }

    std::unique_ptr<Program> program;
    try {
        nolu::base::init_log(conf->log_path());
        if (conf->mask_secrets()) {
            // What is masked in requests is masked in every record too: the
            // commands run, the failures, the replies.
            nolu::base::get_access_logger().set_filter(
                [own = conf->own_secrets()](std::string_view body) {
                    return nolu::utils::mask_secrets(body, own).text;
                });
        }
        program = std::make_unique<Program>(*conf, nolu::base::get_access_logger(), from_hook);
    } catch (const std::exception& e) {
        if (from_hook) {
            return kHookCannotChat;
        }
        messages.failure(std::string(e.what()) + "\n");
        return 1;
    }

    nolu::base::Logger& logger = nolu::base::get_access_logger();
    const nolu::base::SigintWatch sigint_watch;
    try {
        return nolu::app::run_command_line(program->controller, argc, argv);
    } catch (const nolu::base::HttpStatusError& e) {
        logger.error("request server get excetption", nolu::base::describe_current_exception());
        say_catalogue(messages, "AI_SERVICE_" + std::to_string(e.status()));
        return 1;
    } catch (const nolu::base::Interrupt&) {
        messages.failure("Bye\n");
        return 0;
    } catch (const nolu::base::InputLimitError& e) {
        logger.info(std::string("refused: ") + e.what());
        messages.failure(std::string(nolu::config::ZelAgentConfig::exec_name()) + ": " + e.what() +
                         "; nothing was sent.\n");
        return 1;
    } catch (const nolu::base::InvalidUrlError&) {
        logger.error("request ai provider get excepiton", nolu::base::describe_current_exception());
        say_catalogue(messages, "NETWORK_ERROR");
        explain(messages, url_setting(*conf) + " is not an http(s) URL");
        return 1;
    } catch (const nolu::base::RequestError&) {
        logger.error("request ai provider get excepiton", nolu::base::describe_current_exception());
        say_catalogue(messages, "NETWORK_ERROR");
        return 1;
    } catch (const nolu::base::Refused& e) {
        logger.info(std::string("refused: ") + e.what());
        if (from_hook) {
            return kHookCannotChat;
        }
        explain(messages, e.what());
        return 1;
    } catch (const nolu::base::TerminalUnavailable& e) {
        logger.error("program get an unexceped exception",
                     nolu::base::describe_current_exception());
        if (from_hook) {
            return kHookCannotChat;
        }
        say_catalogue(messages, "UNKNOWN_ERROR");
        explain(messages, e.what());
        return 1;
    } catch (...) {
        logger.error("program get an unexceped exception",
                     nolu::base::describe_current_exception());
        say_catalogue(messages, "UNKNOWN_ERROR");
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    nolu::base::ensure_standard_descriptors();
    const int status = entry_point(argc, argv);
    // A spinner may still be drawing after a failure: end the process without
    // waiting for (or destroying) anything that thread might touch.
    std::fflush(stdout);
    std::_Exit(status);
}
