#pragma once

// Where the interactive prompts read keys and draw: standard input and output
// at first, the controlling terminal once piped input has been taken in.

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

    // Opens "/dev/tty" for the prompts; standard input itself is left alone.
    // A failure is remembered and reported by the first prompt (see require_usable()).
    void switch_to_tty();
    [[nodiscard]] bool switched() const { return switched_; }

    // Throws std::runtime_error when the prompts have nothing to read from.
    void require_usable() const;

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
    std::unique_ptr<TtyStreams> tty_;
    std::string tty_error_;
    bool switched_ = false;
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
