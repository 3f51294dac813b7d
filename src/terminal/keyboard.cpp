/*
 * Chooses and holds where the prompts read keys and draw, and waits for and reads single key
 * bytes. The constructor starts on standard input and output; prepare() moves only the output to
 * "/dev/tty" when standard output is not a terminal, and switch_to_tty() moves both input and
 * output there. Both go through open_tty(), which opens "/dev/tty" at most once and keeps a
 * failure in tty_error_ for require_usable() to report. Colour is worked out again after each
 * move, because it depends on the output descriptor. read_key_byte waits through wait_for_input,
 * which lets SIGINT in only during ppoll.
 */
#include "terminal/keyboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "base/errors.hpp"
#include "base/interrupt.hpp"
#include "terminal/messages.hpp"

namespace nolu::terminal {

// The opened terminal: one descriptor for the menu and confirm prompts, and a
// stream each way (over duplicates of it) for readline.
struct Keyboard::TtyStreams {
    int fd = -1;
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;
    ~TtyStreams() {
        if (in != nullptr) {
            std::fclose(in);
        }
        if (out != nullptr) {
            std::fclose(out);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

Keyboard::Keyboard()
    : draw_on_tty_(::isatty(STDOUT_FILENO) != 1),
      in_fd_(STDIN_FILENO),
      out_fd_(STDOUT_FILENO),
      in_stream_(stdin),
      out_stream_(stdout) {
    dumb_ = dumb_terminal(std::getenv("TERM"));
    refresh_colour();
}

void Keyboard::prepare() {
    // Does nothing when standard output is a terminal, when output has already left it (an earlier
    // prepare or switch_to_tty), or when "/dev/tty" cannot be opened; input is never touched here.
    if (!draw_on_tty_ || out_fd_ != STDOUT_FILENO || !open_tty()) {
        return;
    }
    out_fd_ = tty_->fd;
    out_stream_ = tty_->out;
    refresh_colour();
}

void Keyboard::refresh_colour() {
    colour_ =
        colour_enabled(draws_on_terminal(), std::getenv("NO_COLOR"), std::getenv("CLICOLOR_FORCE"));
}

Keyboard::~Keyboard() = default;

bool Keyboard::open_tty() {
    if (tty_) {
        return true;
    }
    // A remembered failure is not retried, so every later call returns false at once and keeps the
    // first error.
    if (!tty_error_.empty()) {
        return false;
    }
    auto streams = std::make_unique<TtyStreams>();
    streams->fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (streams->fd < 0) {
        tty_error_ = std::string("cannot open /dev/tty: ") + std::strerror(errno);
        return false;
    }
    // Each stdio stream gets its own duplicate (numbered 3 or above), so the destructor's fclose
    // of one stream never closes fd or the other stream.
    const int in_copy = ::fcntl(streams->fd, F_DUPFD_CLOEXEC, 3);
    if (in_copy >= 0) {
        streams->in = ::fdopen(in_copy, "r");
        if (streams->in == nullptr) {
            ::close(in_copy);
        }
    }
    const int out_copy = ::fcntl(streams->fd, F_DUPFD_CLOEXEC, 3);
    if (out_copy >= 0) {
        streams->out = ::fdopen(out_copy, "w");
        if (streams->out == nullptr) {
            ::close(out_copy);
        }
    }
    // On this failure `streams` is destroyed on return, and its destructor closes whichever stream
    // and descriptor did open.
    if (streams->in == nullptr || streams->out == nullptr) {
        tty_error_ = std::string("cannot use /dev/tty: ") + std::strerror(errno);
        return false;
    }
    tty_ = std::move(streams);
    return true;
}

void Keyboard::switch_to_tty() {
    // Set even when opening fails, so switched() reports the request while the failure waits for
    // require_usable().
    switched_ = true;
    if (!open_tty()) {
        return;
    }
    in_fd_ = tty_->fd;
    out_fd_ = tty_->fd;
    in_stream_ = tty_->in;
    out_stream_ = tty_->out;
    refresh_colour();
}

bool Keyboard::draws_on_terminal() const { return ::isatty(out_fd_) == 1; }

void Keyboard::discard_typeahead() const {
    if (::isatty(in_fd_) == 1) {
        ::tcflush(in_fd_, TCIFLUSH);
    }
}

void Keyboard::require_usable() const {
    // Without "/dev/tty" a prompt would be drawn into redirected output, or
    // read keys nobody can see the question for.
    if (!tty_error_.empty()) {
        throw base::TerminalUnavailable(tty_error_);
    }
}

void Keyboard::write(std::string_view bytes) const {
    std::fflush(stdout);
    std::fflush(out_stream_);
    while (!bytes.empty()) {
        // Loops over short writes: for 100 bytes with n == 60, the first 60 are dropped and the
        // remaining 40 are written next.
        const ssize_t n = ::write(out_fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // nowhere left to draw; the prompt still reads keys
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

int Keyboard::columns() const {
    winsize size{};
    // The output descriptor is asked first; when output goes to a file that ioctl fails and the
    // input terminal's width is used.
    if (::ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    if (::ioctl(in_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

namespace {

// Keeps SIGINT blocked for its lifetime; wait_mask() lets it through again.
class SigintBlock {
  public:
    SigintBlock() {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGINT);
        // old_ keeps the mask in force before; wait_ is that mask without SIGINT, which ppoll
        // installs only for the wait.
        pthread_sigmask(SIG_BLOCK, &block, &old_);
        wait_ = old_;
        sigdelset(&wait_, SIGINT);
    }
    ~SigintBlock() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SigintBlock(const SigintBlock&) = delete;
    SigintBlock& operator=(const SigintBlock&) = delete;
    [[nodiscard]] const sigset_t* wait_mask() const { return &wait_; }

  private:
    sigset_t old_{};
    sigset_t wait_{};
};

}  // namespace

bool wait_for_input(int fd) {
    const SigintBlock block;
    for (;;) {
        // Tested while SIGINT is blocked, so a Ctrl+C arriving after this test stays pending,
        // interrupts ppoll with EINTR and is seen here on the next pass.
        if (base::interrupt_requested()) {
            return false;
        }
        pollfd watch{fd, POLLIN, 0};
        const int ready = ::ppoll(&watch, 1, nullptr, block.wait_mask());
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "waiting for input");
        }
    }
}

int read_key_byte(int fd) {
    for (;;) {
        if (!wait_for_input(fd)) {
            return -2;
        }
        unsigned char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n == 1) {
            return byte;
        }
        // n == 0 is end of input; EINTR and EAGAIN go back to waiting instead.
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            return -1;
        }
    }
}

}  // namespace nolu::terminal
