#pragma once

// Puts the terminal back the way the user had it, whatever ends a prompt:
// a return, an exception, or SIGTERM, SIGHUP or SIGQUIT arriving while it is
// open (through base/terminal_restore).

#include <termios.h>

#include <optional>

#include "base/terminal_restore.hpp"

namespace nolu::terminal {

// Saves the terminal modes of `fd` on construction and restores them on
// destruction. While it lives, a fatal signal restores the saved modes (and
// shows the cursor, when hidden) before it ends the program.
class TerminalModeGuard {
  public:
    // `out_fd` is where the cursor was hidden, if it is hidden.
    TerminalModeGuard(int in_fd, int out_fd);
    ~TerminalModeGuard();
    TerminalModeGuard(const TerminalModeGuard&) = delete;
    TerminalModeGuard& operator=(const TerminalModeGuard&) = delete;

    // False when `in_fd` is not a terminal (then there are no modes to change).
    [[nodiscard]] bool is_terminal() const { return saved_ok_; }

    // Byte-at-a-time input without echo or signal keys: Ctrl+C arrives as
    // 0x03. Output processing stays on, so "\n" still starts a new line.
    void enter_raw();

    // Hides the cursor until the guard ends.
    void hide_cursor();

  private:
    int in_fd_;
    int out_fd_;
    termios saved_{};
    bool saved_ok_ = false;
    bool cursor_hidden_ = false;
    std::optional<base::RestoreModes> restore_modes_;
    std::optional<base::RestoreSequence> restore_cursor_;
};

}  // namespace nolu::terminal
