#include "run/relay.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/terminal_restore.hpp"
#include "run/capture_tail.hpp"

namespace nolu::run {
namespace {

using Clock = std::chrono::steady_clock;

// Reads ask for this much; a pseudo-terminal hands out less per read.
constexpr std::size_t kReadSize = std::size_t{64} * 1024;
// How long output is still relayed once the command has ended, for a
// background job that keeps a stream open.
constexpr std::chrono::milliseconds kAfterExit{150};
// What was already waiting when the command ended is relayed in full, up to
// this much per stream, however slow the terminal is.
constexpr std::size_t kDrainLimit = std::size_t{4} * 1024 * 1024;
// Without a process descriptor (old kernels) the end of the command is
// checked this often.
constexpr int kExitPollMs = 20;
// Keys read from the real terminal at most at once, for a pager.
constexpr std::size_t kKeysSize = 4096;
// How long a key waits on the real terminal before it goes to the pager's
// pty: a reader of the real terminal takes it first, and `more`, which waits
// for a key on standard input and then reads it from standard error, sees it
// arrive.
constexpr std::chrono::milliseconds kKeyGrace{30};

constexpr std::string_view kShowCursor = "\x1b[?25h";

// The write end of the self-pipe that SIGWINCH wakes the relay through:
// the only state the handler touches.
std::atomic<int> g_winch_fd{-1};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_winch(int /*signo*/) {
    const int saved_errno = errno;
    const int fd = g_winch_fd.load();
    if (fd >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved_errno;
}

// "what: the error", for the log. Setting up the relay reports failures as
// text, not exceptions: it falls back on its own, and short of descriptors
// even a sanitizer's check of a thrown object can fail.
std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

using Fd = base::UniqueFd;

bool set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The modes a program may change through its pseudo-terminal that matter to
// the real terminal: input and local processing and the control characters.
// Output processing stays the real terminal's; EXTPROC is the relay's own.
bool same_input_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && (a.c_lflag & ~EXTPROC) == (b.c_lflag & ~EXTPROC) &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// One of the command's output streams and where it goes.
struct Stream {
    int target = -1;  // the program's own descriptor (1 or 2)
    Fd source;        // what the relay reads: a pty master or a pipe's read end
    Fd child_end;     // what the command gets as `target`
    bool pty = false;
    termios seen{};      // the pty's modes when last looked at
    termios original{};  // the real terminal's modes before the command
    bool changed_modes = false;
    // Standard error's pty while the command keeps it out of canonical mode:
    // pagers (less, more) read their keys from the terminal on descriptor
    // 2, so while one does, keys typed on the real terminal go to the pty.
    bool takes_keys = false;
    CaptureTail tail;

    [[nodiscard]] bool relaying() const { return source.valid(); }

    // Returns why the stream cannot be relayed; "" when it can.
    std::string open(int fd) {
        target = fd;
        if (::fcntl(fd, F_GETFD) < 0) {
            return "";  // closed: the command inherits that as it is
        }
        return ::isatty(fd) != 0 ? open_pty() : open_pipe();
    }

    void copy_window_size() const {
        winsize size{};
        if (pty && ::ioctl(target, TIOCGWINSZ, &size) == 0) {
            ::ioctl(source.get(), TIOCSWINSZ, &size);
        }
    }

    // Copies mode changes the command made on its pty to the real terminal.
    void follow_modes() {
        termios now{};
        if (!pty || !relaying() || ::tcgetattr(source.get(), &now) != 0 ||
            same_input_modes(now, seen)) {
            return;
        }
        seen = now;
        takes_keys = target == STDERR_FILENO && (now.c_lflag & ICANON) == 0;
        termios real{};
        if (::tcgetattr(target, &real) != 0) {
            return;
        }
        real.c_iflag = now.c_iflag;
        real.c_lflag = now.c_lflag & ~static_cast<tcflag_t>(EXTPROC);
        std::memcpy(real.c_cc, now.c_cc, sizeof real.c_cc);
        // TCSANOW: keys typed ahead belong to the command.
        ::tcsetattr(target, TCSANOW, &real);
        changed_modes = true;
    }

    void restore_modes() const {
        if (changed_modes) {
            ::tcsetattr(target, TCSANOW, &original);
        }
    }

  private:
    std::string open_pty() {
        source = Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!source.valid()) {
            return failure("posix_openpt");
        }
        if (::grantpt(source.get()) != 0 || ::unlockpt(source.get()) != 0) {
            return failure("unlockpt");
        }
        std::array<char, 128> name{};
        if (::ptsname_r(source.get(), name.data(), name.size()) != 0) {
            return failure("ptsname_r");
        }
        child_end = Fd(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!child_end.valid()) {
            return failure("open pseudo-terminal");
        }
        if (::tcgetattr(target, &original) != 0) {
            return failure("tcgetattr");
        }
        termios modes = original;
        // The real terminal translates line ends once, as without a relay.
        modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        // With packet mode, makes every mode change the command makes wake
        // the relay (TIOCPKT_IOCTL).
        modes.c_lflag |= EXTPROC;
        if (::tcsetattr(child_end.get(), TCSANOW, &modes) != 0 ||
            ::tcgetattr(child_end.get(), &seen) != 0) {
            return failure("tcsetattr");
        }
        int on = 1;
        if (::ioctl(source.get(), TIOCPKT, &on) != 0) {
            return failure("TIOCPKT");
        }
        pty = true;
        return set_nonblocking(source.get()) ? "" : failure("fcntl");
    }

    std::string open_pipe() {
        std::array<int, 2> fds{};
        if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
            return failure("pipe");
        }
        source = Fd(fds[0]);
        child_end = Fd(fds[1]);
        return set_nonblocking(source.get()) ? "" : failure("fcntl");
    }
};

// For the time the command runs: SIGINT and SIGQUIT ignored (they are the
// command's), SIGCHLD blocked, as system() does; SIGPIPE ignored, so that a
// closed target ends the relay of that stream instead of the program; and
// SIGWINCH passed to the relay.
class RelaySignals {
  public:
    explicit RelaySignals(int winch_fd) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &old_pipe_);
        g_winch_fd.store(winch_fd);
        struct sigaction winch {};
        winch.sa_handler = on_winch;
        sigemptyset(&winch.sa_mask);
        winch.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &winch, &old_winch_);
    }
    ~RelaySignals() {
        sigaction(SIGWINCH, &old_winch_, nullptr);
        g_winch_fd.store(-1);
        sigaction(SIGPIPE, &old_pipe_, nullptr);
    }
    RelaySignals(const RelaySignals&) = delete;
    RelaySignals& operator=(const RelaySignals&) = delete;
    RelaySignals(RelaySignals&&) = delete;
    RelaySignals& operator=(RelaySignals&&) = delete;

    [[nodiscard]] const sigset_t& old_mask() const { return shell_.old_mask(); }
    // SIGPIPE's action in the program before, which the command inherits.
    [[nodiscard]] bool pipe_was_ignored() const { return old_pipe_.sa_handler == SIG_IGN; }

  private:
    base::ShellSignalScope shell_;  // SIGINT, SIGQUIT and SIGCHLD, as system() has them
    struct sigaction old_pipe_ {};
    struct sigaction old_winch_ {};
};

pid_t spawn_shell(const std::string& command, std::array<Stream, 2>& streams,
                  const RelaySignals& signals) {
    base::SpawnSetup setup;
    for (const Stream& s : streams) {
        if (s.child_end.valid()) {
            posix_spawn_file_actions_adddup2(&setup.actions, s.child_end.get(), s.target);
        }
    }
    return base::spawn_shell(command, setup, signals.old_mask(), !signals.pipe_was_ignored());
}

// Moves the command's output to the program's descriptors until the command
// has ended and its output is drained.
class Relay {
  public:
    Relay(pid_t pid, std::array<Stream, 2>& streams, int winch_fd)
        : pid_(pid), streams_(streams), winch_fd_(winch_fd), buffer_(kReadSize) {
        // Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
        pidfd_ = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    }

    // Returns the command's status; `error` tells why relaying stopped early.
    int run(std::string& error) {
        for (;;) {
            if (status_ && (Clock::now() >= stop_at_ || !any_relaying())) {
                break;
            }
            std::array<pollfd, 5> fds{};
            std::size_t count = 0;
            for (const Stream& s : streams_) {
                fds.at(count++) = {s.relaying() ? s.source.get() : -1, POLLIN, 0};
            }
            fds.at(count++) = {winch_fd_, POLLIN, 0};
            fds.at(count++) = {status_ ? -1 : pidfd_.get(), POLLIN, 0};
            const int keys = keys_fd();
            fds.at(count++) = {keys_waiting_ ? -1 : keys, POLLIN, 0};
            const int ready = ::poll(fds.data(), count, timeout_ms(keys >= 0));
            if (ready < 0 && errno != EINTR) {
                error = std::string("relay stopped early: poll: ") + std::strerror(errno);
                break;
            }
            if (ready > 0 && fds[2].revents != 0) {
                on_resize();
            }
            for (std::size_t i = 0; i < streams_.size(); ++i) {
                if (ready > 0 && fds.at(i).revents != 0) {
                    relay_once(streams_.at(i));
                }
            }
            if (ready > 0 && fds[4].revents != 0) {
                keys_waiting_ = Clock::now() + kKeyGrace;
            }
            if (keys_waiting_ && Clock::now() >= *keys_waiting_) {
                keys_waiting_.reset();
                if (keys >= 0) {
                    pass_keys();
                }
            }
            // Without a process descriptor, look at every wake-up.
            if (!status_ && (!pidfd_.valid() || (ready > 0 && fds[3].revents != 0))) {
                check_exit();
            }
        }
        for (Stream& s : streams_) {
            s.source.reset();
        }
        return status_ ? *status_ : base::wait_status(pid_);
    }

  private:
    [[nodiscard]] bool any_relaying() const {
        return std::any_of(streams_.begin(), streams_.end(),
                           [](const Stream& s) { return s.relaying(); });
    }

    [[nodiscard]] static int ms_until(Clock::time_point at) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()).count();
        return static_cast<int>(std::max<decltype(left)>(left, 0));
    }

    [[nodiscard]] int timeout_ms(bool taking_keys) const {
        if (status_) {
            return ms_until(stop_at_);
        }
        if (taking_keys && keys_waiting_) {
            return ms_until(*keys_waiting_);
        }
        return pidfd_.valid() ? -1 : kExitPollMs;
    }

    // The real terminal to read keys from while standard error's pty takes
    // them; -1 otherwise. A descriptor of its own, opened without blocking,
    // so that a key some other reader took first cannot stall the relay.
    int keys_fd() {
        Stream& keyboard = streams_[1];
        if (status_ || !keyboard.takes_keys || !keyboard.relaying()) {
            return -1;
        }
        if (!keys_.valid() && !keys_failed_) {
            std::array<char, 128> name{};
            if (::ttyname_r(keyboard.target, name.data(), name.size()) == 0) {
                keys_ = Fd(::open(name.data(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            }
            keys_failed_ = !keys_.valid();
        }
        return keys_.get();
    }

    void pass_keys() {
        std::array<char, kKeysSize> keys{};
        const ssize_t n = ::read(keys_.get(), keys.data(), keys.size());
        if (n > 0) {
            static_cast<void>(
                base::write_all(streams_[1].source.get(),
                                std::string_view(keys.data(), static_cast<std::size_t>(n))));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            keys_.reset();
            keys_failed_ = true;
        }
    }

    void on_resize() {
        std::array<char, 64> drain{};
        while (::read(winch_fd_, drain.data(), drain.size()) > 0) {
        }
        for (const Stream& s : streams_) {
            s.copy_window_size();
        }
    }

    void check_exit() {
        int raw = 0;
        const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
        if (done != pid_) {
            return;
        }
        status_ = base::decode_status(raw);
        stop_at_ = Clock::now() + kAfterExit;
        // All the command wrote is waiting now: relay it whatever it takes.
        for (Stream& s : streams_) {
            std::size_t drained = 0;
            while (s.relaying() && drained < kDrainLimit) {
                const std::size_t n = relay_once(s);
                if (n == 0) {
                    break;
                }
                drained += n;
            }
        }
    }

    // Relays what `s` has waiting, up to one buffer, with one write: reads
    // until nothing is left (a pty hands out a few KiB per read), so no byte
    // waits for more. Returns the bytes relayed, at least 1 when anything
    // was read; 0 when nothing was waiting or the stream has ended.
    std::size_t relay_once(Stream& s) {
        if (!s.relaying()) {
            return 0;
        }
        std::size_t begin = 0;
        std::size_t end = 0;
        bool modes_changed = false;
        bool ended = false;
        while (end + 2 <= buffer_.size()) {
            // In packet mode every read starts with a status byte. Later
            // reads put it over the last byte so far, which is put back.
            const bool overlay = s.pty && end > 0;
            char* at = buffer_.data() + end - (overlay ? 1 : 0);  // NOLINT
            const char saved = overlay ? *at : '\0';
            const ssize_t n = ::read(s.source.get(), at, buffer_.size() - end + (overlay ? 1 : 0));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                break;
            }
            if (n <= 0) {
                // End of output: EOF for a pipe, EIO for a pty nobody holds.
                ended = true;
                break;
            }
            if (!s.pty) {
                end += static_cast<std::size_t>(n);
                continue;
            }
            const char status = *at;
            if (overlay) {
                *at = saved;
            }
            if (status != TIOCPKT_DATA) {
                // Carries no data: the command changed the pty's modes.
                modes_changed = true;
                break;
            }
            if (end == 0) {
                begin = 1;
                end = static_cast<std::size_t>(n);
            } else {
                end += static_cast<std::size_t>(n) - 1;
            }
        }
        const std::string_view data(buffer_.data() + begin, end - begin);  // NOLINT
        if (!base::write_all(s.target, data)) {
            // The target is gone; the command now meets a closed stream
            // (SIGPIPE or EIO) as it would have writing there itself.
            s.source.reset();
            return 0;
        }
        s.tail.append(data);
        // Output written before a mode change reaches the terminal first.
        if (modes_changed) {
            s.follow_modes();
        }
        if (ended) {
            s.source.reset();
        }
        return ended ? data.size() : std::max<std::size_t>(data.size(), modes_changed ? 1 : 0);
    }

    pid_t pid_;
    std::array<Stream, 2>& streams_;
    int winch_fd_;
    Fd pidfd_;
    Fd keys_;
    bool keys_failed_ = false;
    // When keys seen waiting on the real terminal go to the pager's pty.
    std::optional<Clock::time_point> keys_waiting_;
    std::vector<char> buffer_;
    std::optional<int> status_;
    Clock::time_point stop_at_{};
};

// Undoes on every path the mode changes the command made through its ptys.
class ModesRestorer {
  public:
    explicit ModesRestorer(const std::array<Stream, 2>& streams) : streams_(streams) {}
    ~ModesRestorer() {
        for (const Stream& s : streams_) {
            s.restore_modes();
        }
    }
    ModesRestorer(const ModesRestorer&) = delete;
    ModesRestorer& operator=(const ModesRestorer&) = delete;

  private:
    const std::array<Stream, 2>& streams_;
};

// For the time a command owns the terminal: SIGTERM and SIGHUP wait until it
// has ended; then the terminal gets back the modes it had before the command
// and a visible cursor, and the program ends by that signal.
class RestoreAfterCommand {
  public:
    RestoreAfterCommand() {
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            termios modes{};
            if (::tcgetattr(fd, &modes) == 0) {
                modes_.at(static_cast<std::size_t>(fd)).emplace(fd, modes);
            }
        }
        for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
            if (::isatty(fd) != 0) {
                cursor_.emplace(fd, kShowCursor);
                break;
            }
        }
    }

  private:
    std::array<std::optional<base::RestoreModes>, 3> modes_;
    std::optional<base::RestoreSequence> cursor_;
    // Last, so that it ends first, while the entries above still hold.
    base::HoldFatalSignals hold_;
};

}  // namespace

ShellRun run_shell_direct(const std::string& command) {
    const RestoreAfterCommand restore;
    ShellRun result;
    result.status = base::run_shell(command);
    return result;
}

ShellRun run_shell_relayed(const std::string& command) {
    const RestoreAfterCommand restore;
    ShellRun result;
    std::array<Stream, 2> streams;
    Fd winch_read;
    Fd winch_write;
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        result.capture_error = failure("pipe");
    } else {
        winch_read = Fd(fds[0]);
        winch_write = Fd(fds[1]);
        result.capture_error = streams[0].open(STDOUT_FILENO);
        if (result.capture_error.empty()) {
            result.capture_error = streams[1].open(STDERR_FILENO);
        }
    }
    if (!result.capture_error.empty()) {
        for (Stream& s : streams) {
            s = Stream();
        }
    }
    const bool relaying =
        std::any_of(streams.begin(), streams.end(), [](const Stream& s) { return s.relaying(); });

    const RelaySignals signals(relaying ? winch_write.get() : -1);
    const ModesRestorer restorer(streams);
    // A resize before the handler was in place would be missed.
    for (const Stream& s : streams) {
        s.copy_window_size();
    }
    const pid_t pid = spawn_shell(command, streams, signals);
    for (Stream& s : streams) {
        s.child_end.reset();
    }
    if (!relaying) {
        result.status = base::wait_status(pid);
        return result;
    }
    std::string error;
    result.status = Relay(pid, streams, winch_read.get()).run(error);
    if (!error.empty()) {
        result.capture_error = error;
    }
    result.stdout_tail = clean_for_chat(streams[0].tail);
    result.stderr_tail = clean_for_chat(streams[1].tail);
    result.stdout_written = streams[0].tail.written();
    result.stderr_written = streams[1].tail.written();
    return result;
}

}  // namespace nolu::run
