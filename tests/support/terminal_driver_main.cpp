// Runs one TerminalTools operation for the end-to-end tests, which drive it
// under a pseudo-terminal. Results are printed as "RESULT:..." lines with
// texts in hex, so that the terminal's newline translation cannot blur them.
//
//   terminal_driver user_input
//   terminal_driver choice SUGGESTION
//   terminal_driver confirm MSG [yes|no]
//   terminal_driver stdin-then-user_input
//   terminal_driver print-colours
//   terminal_driver spin [SECONDS]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/errors.hpp"
#include "base/interrupt.hpp"
#include "base/process.hpp"
#include "support/hex.hpp"
#include "terminal/ansicolor.hpp"
#include "terminal/terminal_tools.hpp"

namespace {

void result(const std::string& text) {
    std::printf("RESULT:%s\n", text.c_str());
    std::fflush(stdout);
}

std::string optional_text(const std::optional<std::string>& text) {
    return text ? "value:" + hex(*text) : "none";
}

int usage() {
    std::fputs("usage: terminal_driver OPERATION [ARGS]\n", stderr);
    return 2;
}

int run(nolu::terminal::TerminalTools& tools, const std::vector<std::string>& args) {
    const std::string& op = args.at(0);
    if (op == "user_input") {
        result("user_input:" + optional_text(tools.get_user_input()));
    } else if (op == "choice" && args.size() == 2) {
        const auto [execute, command] = tools.display_and_make_choice(args[1]);
        result(std::string("choice:") + (execute ? "true" : "false") + ":" + hex(command));
    } else if (op == "confirm" && (args.size() == 2 || args.size() == 3)) {
        const bool default_answer = args.size() == 2 || args[2] != "no";
        const auto answer = tools.confirm(args[1], default_answer);
        result(std::string("confirm:") + (answer ? (*answer ? "true" : "false") : "none"));
    } else if (op == "stdin-then-user_input") {
        const std::string piped = tools.get_stdin();
        result("stdin:" + hex(piped));
        result("stdin-again:" + hex(tools.get_stdin()));
        result("user_input:" + optional_text(tools.get_user_input()));
        // A command run now must find the drained pipe, not the keyboard.
        nolu::base::run_shell("echo SHELL-STDIN-BYTES:$(wc -c)");
    } else if (op == "print-colours") {
        tools.print("plain");
        tools.print("green", nolu::terminal::ANSICOLOR::GREEN);
        tools.print("weak", nolu::terminal::ANSICOLOR::WEAKEN, true, "");
        tools.print("|red", nolu::terminal::ANSICOLOR::RED, false, "<end>\n");
        tools.print("yellow", nolu::terminal::ANSICOLOR::YELLOW);
        tools.print("blue", nolu::terminal::ANSICOLOR::BLUE);
    } else if (op == "spin" && args.size() <= 2) {
        const double seconds = args.size() == 2 ? std::stod(args[1]) : 1.0;
        tools.start_spinning();
        tools.start_spinning();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        tools.stop_spining();
        tools.stop_spining();
        tools.print("DONE");
    } else {
        return usage();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::vector<std::string> args(argv + 1, argv + argc);  // NOLINT
    const nolu::base::SigintWatch sigint_watch;
    // Printed once Ctrl+C is handled: a test that waits for this line can
    // press it without racing the handler's installation.
    std::fprintf(stderr, "PID:%d\n", static_cast<int>(::getpid()));
    nolu::terminal::TerminalTools tools;
    try {
        return run(tools, args);
    } catch (const nolu::base::Interrupt&) {
        result("interrupt");
    } catch (const std::exception& e) {
        result(std::string("error:") + e.what());
    }
    return 0;
}
