// The fake AI service as a program, for the end-to-end tests:
//   fake_service --script SCRIPT.json --record RECORD.jsonl [--tls CERT_DIR] [--secret SECRET]
// Prints "PORT <n>" once it listens, then serves until SIGTERM or SIGINT.

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "support/fake_service.hpp"

namespace {

int usage() {
    std::cerr << "usage: fake_service --script SCRIPT.json --record RECORD.jsonl [--tls CERT_DIR] "
                 "[--secret SECRET]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    nolu::testing::FakeServiceOptions options;
    // Each client is a process of its own, whose end closes its connections.
    options.keep_alive_seconds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];  // NOLINT
        if (i + 1 >= argc) {
            return usage();
        }
        const std::string value = argv[++i];  // NOLINT
        if (flag == "--script") {
            options.script_path = value;
        } else if (flag == "--record") {
            options.record_path = value;
        } else if (flag == "--tls") {
            options.tls = true;
            options.cert_dir = value;
        } else if (flag == "--secret") {
            options.secret_key = value;
        } else {
            return usage();
        }
    }
    if (options.script_path.empty() || options.record_path.empty()) {
        return usage();
    }

    // Blocked before the server's threads start, so they inherit the mask and
    // only sigwait below sees the signals.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        const nolu::testing::FakeService service(options);
        std::cout << "PORT " << service.port() << '\n' << std::flush;
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
    } catch (const std::exception& e) {
        std::cerr << "fake_service: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
