#pragma once

// Where the interactive prompts read keys and draw. They read standard input
// at first and the controlling terminal ("/dev/tty") once piped input has been
// taken in; they draw on standard output when it is a terminal and on
// "/dev/tty" otherwise, so that output redirected to a file never holds a
// prompt and the user always sees what is asked.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace nolu::terminal {

class Keyboard {
  public:
    Keyboard();
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Reads keys from "/dev/tty" from now on; standard input itself is left
    // alone. A failure to open it is remembered and reported by the first
    // prompt (see require_usable()).
    void switch_to_tty();
    [[nodiscard]] bool switched() const { return switched_; }

    // Opens "/dev/tty" to draw on when standard output is not a terminal.
    // Called when a prompt or the spinner is about to draw, so a command
    // that asks nothing (`version > file`, `code … > f.py`) never opens it.
    // A failure is remembered and reported by require_usable().
    void prepare();

    // Throws base::TerminalUnavailable (naming the cause, such as "cannot
    // open /dev/tty") when the prompts have nowhere to read or draw.
    void require_usable() const;
    // False when require_usable() would throw.
    [[nodiscard]] bool usable() const { return tty_error_.empty(); }

    // Drops keys typed before a prompt opened, so that keys pressed while the
    // spinner turned cannot answer a question not yet on screen.
    void discard_typeahead() const;

    // Whether the prompts draw on a terminal, on one that can move the
    // cursor (not TERM=dumb), and in colour.
    [[nodiscard]] bool draws_on_terminal() const;
    [[nodiscard]] bool dumb() const { return dumb_; }
    [[nodiscard]] bool colour() const { return colour_; }

    [[nodiscard]] int in_fd() const { return in_fd_; }
    [[nodiscard]] int out_fd() const { return out_fd_; }
    // Streams over the same descriptors, for readline.
    [[nodiscard]] std::FILE* in_stream() const { return in_stream_; }
    [[nodiscard]] std::FILE* out_stream() const { return out_stream_; }

    // Writes all of `bytes` to the output descriptor (after flushing standard
    // output, so that nothing still buffered there lands later).
    void write(std::string_view bytes) const;

    // Columns of the terminal drawn on; 80 when it cannot be asked.
    [[nodiscard]] int columns() const;

  private:
    struct TtyStreams;
    // Opens "/dev/tty" once; false (with tty_error_ set) when it cannot.
    bool open_tty();
    void refresh_colour();

    std::unique_ptr<TtyStreams> tty_;
    std::string tty_error_;
    bool draw_on_tty_;  // standard output is not a terminal
    bool switched_ = false;
    bool dumb_ = false;
    bool colour_ = false;
    int in_fd_;
    int out_fd_;
    std::FILE* in_stream_;
    std::FILE* out_stream_;
};

// Blocks until `fd` has input (or end of file). Returns false, without
// waiting further, once Ctrl+C has been seen (the SIGINT flag). SIGINT is only
// let through while waiting, so a Ctrl+C can never slip in unnoticed between
// the flag test and the wait.
[[nodiscard]] bool wait_for_input(int fd);

// Reads one byte from `fd` after wait_for_input. Returns -1 at end of input
// (or on a read error, which a prompt treats the same way), -2 on Ctrl+C.
[[nodiscard]] int read_key_byte(int fd);

}  // namespace nolu::terminal
