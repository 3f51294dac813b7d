// Runs one command through the output relay, for the end-to-end tests and
// the relay benchmark, then prints what was captured as one line:
//   RELAY status=N stdout=HEX stderr=HEX written=OUT,ERR error=TEXT
// Texts are in hex so that the terminal's newline translation cannot blur
// them.
//
//   relay_driver COMMAND

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "run/relay.hpp"
#include "support/hex.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: relay_driver COMMAND\n", stderr);
        return 2;
    }
    try {
        const auto run = nolu::run::run_shell_relayed(argv[1]);
        std::printf(
            "RELAY status=%d stdout=%s stderr=%s written=%llu,%llu error=%s\n", run.status,
            hex(run.stdout_tail).c_str(), hex(run.stderr_tail).c_str(),
            static_cast<unsigned long long>(run.stdout_written),  // NOLINT(google-runtime-int)
            static_cast<unsigned long long>(run.stderr_written),  // NOLINT(google-runtime-int)
            run.capture_error.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "relay_driver: %s\n", e.what());
        return 1;
    }
}
