#pragma once

// What the terminal must get back when a signal ends the program: the modes a
// prompt or the relay changed and the cursor a menu hid. Whoever changes the
// terminal registers what undoes it for as long as the change lasts; the
// handlers of SIGTERM, SIGHUP and SIGQUIT put every registered entry back,
// with async-signal-safe calls only, and then end the program by the same
// signal with its default action, so the caller sees the real cause.
//
// Ctrl+C is not one of them: at a prompt it cancels (base/interrupt) and the
// program leaves through its normal path, where the same owners undo their
// changes.

#include <termios.h>

#include <string_view>

namespace nolu::base {

// While it lives, a fatal signal puts `modes` back on `fd`. Entries made later
// are put back first, so a terminal ends with the oldest snapshot taken of it.
class RestoreModes {
  public:
    RestoreModes(int fd, const termios& modes);
    ~RestoreModes();
    RestoreModes(const RestoreModes&) = delete;
    RestoreModes& operator=(const RestoreModes&) = delete;
    RestoreModes(RestoreModes&&) = delete;
    RestoreModes& operator=(RestoreModes&&) = delete;

  private:
    int slot_ = -1;  // -1 when the registry was full: nothing to put back
};

// While it lives, a fatal signal writes `bytes` to `fd` (before any modes are
// put back). `bytes` must outlive the entry: a literal such as the sequence
// that shows the cursor.
class RestoreSequence {
  public:
    RestoreSequence(int fd, std::string_view bytes);
    ~RestoreSequence();
    RestoreSequence(const RestoreSequence&) = delete;
    RestoreSequence& operator=(const RestoreSequence&) = delete;
    RestoreSequence(RestoreSequence&&) = delete;
    RestoreSequence& operator=(RestoreSequence&&) = delete;

  private:
    int slot_ = -1;
};

// While a command the user accepted owns the terminal: SIGTERM and SIGHUP
// are only recorded, since ending now would hand the shell a terminal the
// command is still using. When the holder ends (after the command has been
// waited for), a recorded signal puts the terminal back and ends the program
// with that signal's default action.
class HoldFatalSignals {
  public:
    HoldFatalSignals();
    ~HoldFatalSignals();
    HoldFatalSignals(const HoldFatalSignals&) = delete;
    HoldFatalSignals& operator=(const HoldFatalSignals&) = delete;
    HoldFatalSignals(HoldFatalSignals&&) = delete;
    HoldFatalSignals& operator=(HoldFatalSignals&&) = delete;

    // The signal recorded so far, 0 when none.
    [[nodiscard]] static int pending() noexcept;
};

// Installs the handlers of SIGTERM, SIGHUP and SIGQUIT once per process (the
// entries above do it themselves). A signal the program was started with
// ignored stays ignored, as `nohup` asks.
void install_restore_handlers();

// Writes every registered sequence and puts every registered mode back. Only
// async-signal-safe calls; also what the handlers do first.
void restore_terminal_now() noexcept;

}  // namespace nolu::base
