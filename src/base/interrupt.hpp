#pragma once

// Ctrl+C handling. The handler only records that SIGINT arrived; the code that
// waits (network transfers, prompts, reading piped input) polls the flag and
// turns it into an Interrupt.

#include <csignal>

namespace nolu::base {

// Installs the flag-setting SIGINT handler (without SA_RESTART, so blocking
// reads return EINTR) and restores the previous action on destruction.
class SigintWatch {
  public:
    SigintWatch();
    ~SigintWatch();
    SigintWatch(const SigintWatch&) = delete;
    SigintWatch& operator=(const SigintWatch&) = delete;

  private:
    struct sigaction previous_ {};
};

[[nodiscard]] bool interrupt_requested() noexcept;
void clear_interrupt() noexcept;
// Throws Interrupt when SIGINT has arrived since the last clear.
void throw_if_interrupted();

}  // namespace nolu::base
