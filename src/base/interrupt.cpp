/*
 * Turns SIGINT into a flag. SigintWatch installs a handler that only sets it and restores the
 * earlier disposition when destroyed. Callers poll the flag with interrupt_requested, or with
 * throw_if_interrupted, which throws Interrupt, and reset it with clear_interrupt.
 */
#include "base/interrupt.hpp"

#include "base/errors.hpp"

namespace nolu::base {
namespace {

// The only state a signal handler may touch.
volatile std::sig_atomic_t g_sigint_seen =
    0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

extern "C" void on_sigint(int /*signo*/) { g_sigint_seen = 1; }

}  // namespace

SigintWatch::SigintWatch() {
    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART, so blocking calls fail with EINTR instead of resuming.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, &previous_);
}

SigintWatch::~SigintWatch() { sigaction(SIGINT, &previous_, nullptr); }

bool interrupt_requested() noexcept { return g_sigint_seen != 0; }

void clear_interrupt() noexcept { g_sigint_seen = 0; }

void throw_if_interrupted() {
    if (interrupt_requested()) {
        throw Interrupt();
    }
}

}  // namespace nolu::base
