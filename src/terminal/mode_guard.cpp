#include "terminal/mode_guard.hpp"

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "base/files.hpp"

namespace nolu::terminal {
namespace {

constexpr std::string_view kShowCursor = "\x1b[?25h";

}  // namespace

TerminalModeGuard::TerminalModeGuard(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
    saved_ok_ = ::tcgetattr(in_fd_, &saved_) == 0;
    if (saved_ok_) {
        restore_modes_.emplace(in_fd_, saved_);
    }
}

TerminalModeGuard::~TerminalModeGuard() {
    if (saved_ok_) {
        ::tcsetattr(in_fd_, TCSANOW, &saved_);
    }
    if (cursor_hidden_) {
        static_cast<void>(base::write_all(out_fd_, kShowCursor));
    }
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
    restore_cursor_.emplace(out_fd_, kShowCursor);
    // Anything still buffered for standard output goes first, in order.
    std::fflush(stdout);
    static_cast<void>(base::write_all(out_fd_, "\x1b[?25l"));
}

}  // namespace nolu::terminal
