#pragma once

// Puts the terminal back the way the user had it, whatever ends a prompt:
// a return, an exception, or SIGTERM/SIGHUP arriving while it is open.

#include <termios.h>

namespace nolu::terminal {

// Saves the terminal modes of `fd` on construction and restores them on
// destruction. While it lives, SIGTERM and SIGHUP first restore the saved
// modes (and show the cursor, end bracketed paste) and then take their
// previous action. Prompts never nest; a guard made while another is active
// only saves and restores its own snapshot.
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

    // Tells a SIGTERM/SIGHUP that readline has bracketed paste switched on.
    static void note_bracketed_paste(bool on);

  private:
    int in_fd_;
    int out_fd_;
    termios saved_{};
    bool saved_ok_ = false;
    bool owns_handlers_ = false;
    bool cursor_hidden_ = false;
};

}  // namespace nolu::terminal
