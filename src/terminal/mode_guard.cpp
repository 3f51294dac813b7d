#include "terminal/mode_guard.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string_view>

#include "base/files.hpp"

namespace nolu::terminal {
namespace {

constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kPasteOff = "\x1b[?2004l";

// What a SIGTERM/SIGHUP handler needs to undo an open prompt. It is written by
// the main thread only while both signals are blocked, and read by the handler.
struct RestoreState {
    int in_fd = -1;
    int out_fd = -1;
    termios modes{};
    bool has_modes = false;
    volatile std::sig_atomic_t cursor_hidden = 0;
    volatile std::sig_atomic_t bracketed_paste = 0;
    struct sigaction previous_term {};
    struct sigaction previous_hup {};
};
RestoreState g_restore;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t g_active =
    0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Only async-signal-safe calls: tcsetattr, write, sigaction, raise.
extern "C" void restore_and_reraise(int signo) {
    const int saved_errno = errno;
    if (g_restore.has_modes) {
        ::tcsetattr(g_restore.in_fd, TCSANOW, &g_restore.modes);
    }
    if (g_restore.bracketed_paste != 0) {
        static_cast<void>(base::write_all(g_restore.out_fd, kPasteOff));
    }
    if (g_restore.cursor_hidden != 0) {
        static_cast<void>(base::write_all(g_restore.out_fd, kShowCursor));
    }
    sigaction(signo, signo == SIGTERM ? &g_restore.previous_term : &g_restore.previous_hup,
              nullptr);
    g_active = 0;
    errno = saved_errno;
    // Delivered with the previous action as soon as this handler returns.
    std::raise(signo);
}

// Blocks SIGTERM and SIGHUP for its lifetime.
class TermSignalsBlocked {
  public:
    TermSignalsBlocked() {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGTERM);
        sigaddset(&block, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &block, &old_);
    }
    ~TermSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    TermSignalsBlocked(const TermSignalsBlocked&) = delete;
    TermSignalsBlocked& operator=(const TermSignalsBlocked&) = delete;

  private:
    sigset_t old_{};
};

}  // namespace

TerminalModeGuard::TerminalModeGuard(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
    saved_ok_ = ::tcgetattr(in_fd_, &saved_) == 0;
    const TermSignalsBlocked blocked;
    if (g_active != 0) {
        return;
    }
    owns_handlers_ = true;
    g_restore.in_fd = in_fd_;
    g_restore.out_fd = out_fd_;
    g_restore.modes = saved_;
    g_restore.has_modes = saved_ok_;
    g_restore.cursor_hidden = 0;
    g_restore.bracketed_paste = 0;
    struct sigaction action {};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, &g_restore.previous_term);
    sigaction(SIGHUP, &action, &g_restore.previous_hup);
    g_active = 1;
}

TerminalModeGuard::~TerminalModeGuard() {
    if (saved_ok_) {
        ::tcsetattr(in_fd_, TCSANOW, &saved_);
    }
    if (cursor_hidden_) {
        static_cast<void>(base::write_all(out_fd_, kShowCursor));
    }
    if (!owns_handlers_) {
        return;
    }
    const TermSignalsBlocked blocked;
    if (g_active != 0) {
        sigaction(SIGTERM, &g_restore.previous_term, nullptr);
        sigaction(SIGHUP, &g_restore.previous_hup, nullptr);
    }
    g_active = 0;
    g_restore.cursor_hidden = 0;
    g_restore.bracketed_paste = 0;
}

void TerminalModeGuard::enter_raw() {
    if (!saved_ok_) {
        return;
    }
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: each prompt decides itself whether keys typed
    // ahead are its answer (Keyboard::discard_typeahead).
    ::tcsetattr(in_fd_, TCSANOW, &raw);
}

void TerminalModeGuard::hide_cursor() {
    if (cursor_hidden_) {
        return;
    }
    cursor_hidden_ = true;
    if (owns_handlers_) {
        g_restore.cursor_hidden = 1;
    }
    // Anything still buffered for standard output goes first, in order.
    std::fflush(stdout);
    static_cast<void>(base::write_all(out_fd_, "\x1b[?25l"));
}

void TerminalModeGuard::note_bracketed_paste(bool on) { g_restore.bracketed_paste = on ? 1 : 0; }

}  // namespace nolu::terminal
