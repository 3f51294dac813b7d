#include "base/terminal_restore.hpp"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>

namespace nolu::base {
namespace {

// More than the program ever holds at once: a prompt's guard, its cursor and
// bracketed paste, the relay's two streams.
constexpr std::size_t kSlots = 16;

// One registered entry. `fd` is stored last when an entry is made and first
// when it ends, so a handler that sees a descriptor sees the rest complete.
struct Slot {
    std::atomic<bool> used{false};
    std::atomic<int> fd{-1};
    std::atomic<unsigned> order{0};
    termios modes{};
    const char* bytes = nullptr;
    std::size_t size = 0;
};

// The registry is the one piece of state the fatal-signal handlers read; only
// the main thread writes it, with those signals blocked.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
std::array<Slot, kSlots> g_modes;
std::array<Slot, kSlots> g_sequences;
std::atomic<unsigned> g_order{0};
std::atomic<int> g_holding{0};
std::atomic<int> g_pending{0};
bool g_installed = false;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<unsigned>::is_always_lock_free);

constexpr std::array<int, 3> kFatal{SIGTERM, SIGHUP, SIGQUIT};

// Blocks the fatal signals in this thread while the registry changes.
class FatalBlocked {
  public:
    FatalBlocked() {
        sigset_t block;
        sigemptyset(&block);
        for (const int signo : kFatal) {
            sigaddset(&block, signo);
        }
        pthread_sigmask(SIG_BLOCK, &block, &old_);
    }
    ~FatalBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    FatalBlocked(const FatalBlocked&) = delete;
    FatalBlocked& operator=(const FatalBlocked&) = delete;
    FatalBlocked(FatalBlocked&&) = delete;
    FatalBlocked& operator=(FatalBlocked&&) = delete;

  private:
    sigset_t old_{};
};

int claim(std::array<Slot, kSlots>& slots) {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        bool expected = false;
        if (slots.at(i).used.compare_exchange_strong(expected, true)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void publish(Slot& slot, int fd) {
    slot.order.store(g_order.fetch_add(1) + 1);
    slot.fd.store(fd, std::memory_order_release);
}

void release(std::array<Slot, kSlots>& slots, int index) {
    if (index < 0) {
        return;
    }
    const FatalBlocked blocked;
    Slot& slot = slots.at(static_cast<std::size_t>(index));
    slot.fd.store(-1, std::memory_order_release);
    slot.used.store(false);
}

// Visits the live entries of `slots`, the latest first.
template <typename Visit>
void latest_first(std::array<Slot, kSlots>& slots, Visit visit) noexcept {
    unsigned below = ~0U;
    for (;;) {
        Slot* next = nullptr;
        unsigned best = 0;
        for (Slot& slot : slots) {
            const unsigned order = slot.order.load();
            if (slot.fd.load(std::memory_order_acquire) >= 0 && order < below && order >= best) {
                next = &slot;
                best = order;
            }
        }
        if (next == nullptr) {
            return;
        }
        visit(*next);
        below = best;
        if (best == 0) {
            return;
        }
    }
}

void write_bytes(int fd, const char* bytes, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        bytes += n;  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
        size -= static_cast<std::size_t>(n);
    }
}

// Puts the terminal back and ends the program by `signo`, default action.
[[noreturn]] void end_by(int signo) noexcept {
    restore_terminal_now();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signo, &action, nullptr);
    std::raise(signo);
    // Inside a handler the signal is blocked until now.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::_exit(128 + signo);  // only if the default action did not end the program
}

extern "C" void on_fatal_signal(int signo) {
    const int saved_errno = errno;
    if ((signo == SIGTERM || signo == SIGHUP) && g_holding.load() > 0) {
        int none = 0;
        g_pending.compare_exchange_strong(none, signo);
        errno = saved_errno;
        return;
    }
    end_by(signo);
}

}  // namespace

void install_restore_handlers() {
    if (g_installed) {
        return;
    }
    g_installed = true;
    for (const int signo : kFatal) {
        struct sigaction old {};
        sigaction(signo, nullptr, &old);
        if (old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = on_fatal_signal;
        sigemptyset(&action.sa_mask);
        for (const int other : kFatal) {
            sigaddset(&action.sa_mask, other);
        }
        action.sa_flags = SA_RESTART;
        sigaction(signo, &action, nullptr);
    }
}

void restore_terminal_now() noexcept {
    latest_first(g_sequences, [](Slot& slot) {
        write_bytes(slot.fd.load(std::memory_order_acquire), slot.bytes, slot.size);
    });
    latest_first(g_modes, [](Slot& slot) {
        ::tcsetattr(slot.fd.load(std::memory_order_acquire), TCSANOW, &slot.modes);
    });
}

RestoreModes::RestoreModes(int fd, const termios& modes) {
    install_restore_handlers();
    const FatalBlocked blocked;
    slot_ = claim(g_modes);
    if (slot_ >= 0) {
        Slot& slot = g_modes.at(static_cast<std::size_t>(slot_));
        slot.modes = modes;
        publish(slot, fd);
    }
}

RestoreModes::~RestoreModes() { release(g_modes, slot_); }

RestoreSequence::RestoreSequence(int fd, std::string_view bytes) {
    install_restore_handlers();
    const FatalBlocked blocked;
    slot_ = claim(g_sequences);
    if (slot_ >= 0) {
        Slot& slot = g_sequences.at(static_cast<std::size_t>(slot_));
        slot.bytes = bytes.data();
        slot.size = bytes.size();
        publish(slot, fd);
    }
}

RestoreSequence::~RestoreSequence() { release(g_sequences, slot_); }

HoldFatalSignals::HoldFatalSignals() {
    install_restore_handlers();
    g_holding.fetch_add(1);
}

HoldFatalSignals::~HoldFatalSignals() {
    if (g_holding.fetch_sub(1) == 1) {
        const int signo = g_pending.exchange(0);
        if (signo != 0) {
            end_by(signo);
        }
    }
}

int HoldFatalSignals::pending() noexcept { return g_pending.load(); }

}  // namespace nolu::base
