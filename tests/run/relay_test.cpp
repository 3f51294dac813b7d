#include "run/relay.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "run/capture_tail.hpp"

namespace nolu::run {
namespace {

// Points one of the process's standard descriptors elsewhere for a scope.
class Redirect {
  public:
    Redirect(int target, int to) : target_(target), saved_(::fcntl(target, F_DUPFD_CLOEXEC, 10)) {
        ::dup2(to, target_);
    }
    ~Redirect() {
        ::dup2(saved_, target_);
        ::close(saved_);
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

  private:
    int target_;
    int saved_;
};

// An anonymous file that collects what a stream received.
class Sink {
  public:
    Sink() : fd_(::memfd_create("sink", MFD_CLOEXEC)) {}
    ~Sink() { ::close(fd_); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] std::string text() const {
        struct stat st {};
        ::fstat(fd_, &st);
        std::string out(static_cast<std::size_t>(st.st_size), '\0');
        const ssize_t n = ::pread(fd_, out.data(), out.size(), 0);
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return out;
    }

  private:
    int fd_;
};

struct Outcome {
    ShellRun run;
    std::string out;  // what reached the program's descriptor 1
    std::string err;  // and 2
};

// Runs `command` with descriptors 1 and 2 on files and `input` on
// descriptor 0; nothing is asserted until the descriptors are back.
Outcome run_into_files(const std::string& command, const std::string& input = "") {
    std::array<int, 2> in{};
    EXPECT_EQ(::pipe2(in.data(), O_CLOEXEC), 0);
    EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(in[1]);
    const Sink out;
    const Sink err;
    Outcome outcome;
    {
        const Redirect r0(STDIN_FILENO, in[0]);
        const Redirect r1(STDOUT_FILENO, out.fd());
        const Redirect r2(STDERR_FILENO, err.fd());
        outcome.run = run_shell_relayed(command);
    }
    ::close(in[0]);
    outcome.out = out.text();
    outcome.err = err.text();
    return outcome;
}

TEST(Relay, RelaysAndCapturesEachStreamAndKeepsStandardInput) {
    const Outcome o =
        run_into_files("read line; echo \"OUT $line\"; echo ERR >&2; exit 3", "typed\n");
    EXPECT_EQ(o.run.status, 3);
    EXPECT_EQ(o.out, "OUT typed\n");
    EXPECT_EQ(o.err, "ERR\n");
    EXPECT_EQ(o.run.stdout_tail, "OUT typed\n");
    EXPECT_EQ(o.run.stderr_tail, "ERR\n");
    EXPECT_EQ(o.run.stdout_written, 10U);
    EXPECT_EQ(o.run.stderr_written, 4U);
    EXPECT_EQ(o.run.capture_error, "");
}

TEST(Relay, ReportsASignalAsItsNumberPlus128AndIgnoresTheCommandsOwn) {
    // The command gets default dispositions back, although the program
    // ignores SIGINT while it waits.
    EXPECT_EQ(run_into_files("kill -TERM $$").run.status, 128 + SIGTERM);
    EXPECT_EQ(run_into_files("kill -INT $$").run.status, 128 + SIGINT);
    // A Ctrl+C reaches the program too; it must not end it.
    EXPECT_EQ(run_into_files("kill -INT $PPID; kill -QUIT $PPID; exit 4").run.status, 4);
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(Relay, DoesNotWaitForABackgroundJobHoldingTheStreams) {
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = run_into_files("sleep 30 & echo $!; echo started >&2");
    const auto took = std::chrono::steady_clock::now() - start;
    const auto job = static_cast<pid_t>(std::strtol(o.out.c_str(), nullptr, 10));
    if (job > 0) {
        ::kill(job, SIGTERM);
    }
    EXPECT_GT(job, 0);
    EXPECT_EQ(o.run.status, 0);
    EXPECT_EQ(o.err, "started\n");
    EXPECT_LT(took, std::chrono::seconds(5));
}

std::string numbers(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) {
        out += std::to_string(i) + '\n';
    }
    return out;
}

TEST(Relay, RelaysMegabytesWholeAndKeepsOnlyBoundedTails) {
    const Outcome o = run_into_files("seq 1 400000; seq 500001 900000 >&2");
    const std::string expected_out = numbers(1, 400000);
    const std::string expected_err = numbers(500001, 900000);
    EXPECT_EQ(o.out == expected_out, true) << "stdout relayed: " << o.out.size() << " bytes";
    EXPECT_EQ(o.err == expected_err, true) << "stderr relayed: " << o.err.size() << " bytes";
    EXPECT_EQ(o.run.stdout_written, expected_out.size());
    EXPECT_EQ(o.run.stderr_written, expected_err.size());
    for (const auto* tail : {&o.run.stdout_tail, &o.run.stderr_tail}) {
        EXPECT_TRUE(tail->starts_with(std::string(kCutMarker) + "\n")) << tail->substr(0, 20);
        EXPECT_LE(tail->size(), kTailKeep + kCutMarker.size() + 1);
        EXPECT_GT(tail->size(), kTailKeep / 2);
    }
    EXPECT_TRUE(o.run.stdout_tail.ends_with("\n399999\n400000\n"));
    EXPECT_TRUE(o.run.stderr_tail.ends_with("\n899999\n900000\n"));
}

TEST(Relay, HandsTheCommandNoDescriptorButItsStreams) {
    // Even one this process left inheritable stays out of the command.
    const int leaked = ::dup(STDERR_FILENO);
    ASSERT_GE(leaked, 3);
    const std::set<std::string> inheritable = {"0", "1", "2"};
    // The shell's own descriptors.
    const Outcome o = run_into_files("ls /proc/$$/fd");
    std::set<std::string> seen;
    std::size_t start = 0;
    while (start < o.out.size()) {
        const std::size_t end = o.out.find('\n', start);
        seen.insert(o.out.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    ::close(leaked);
    EXPECT_EQ(seen, inheritable);
}

TEST(Relay, RunsTheCommandUncapturedWhenNoDescriptorIsLeft) {
    const Sink out;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out.fd(), STDOUT_FILENO);
        const rlimit few{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &few);
        std::array<int, 2> last{-1, -1};
        for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0;
             fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
            last = {last[1], fd};
        }
        // Two left: the relay gets one pipe, then none for the output.
        ::close(last[0]);
        ::close(last[1]);
        const ShellRun run = run_shell_relayed("echo still runs; exit 7");
        const bool ok = run.status == 7 && run.stdout_tail.empty() &&
                        run.capture_error.find("Too many open files") != std::string::npos;
        ::_exit(ok ? 0 : 1);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    EXPECT_EQ(out.text(), "still runs\n");
}

// A pseudo-terminal standing in for the user's terminal.
class OuterTerminal {
  public:
    OuterTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(master_);
        ::unlockpt(master_);
        std::array<char, 128> name{};
        ::ptsname_r(master_, name.data(), name.size());
        slave_ = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        const winsize size{33, 77, 0, 0};
        ::ioctl(slave_, TIOCSWINSZ, &size);
    }
    ~OuterTerminal() {
        ::close(slave_);
        ::close(master_);
    }
    OuterTerminal(const OuterTerminal&) = delete;
    OuterTerminal& operator=(const OuterTerminal&) = delete;
    [[nodiscard]] int master() const { return master_; }
    [[nodiscard]] int slave() const { return slave_; }

    // Reads what the command writes until `word` shows, at most 10 s: the
    // keyboard side waits for the command to be ready for its keys.
    void wait_for(std::string_view word) const {
        std::string seen;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (seen.find(word) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                std::array<char, 256> buffer{};
                const ssize_t n = ::read(master_, buffer.data(), buffer.size());
                if (n > 0) {
                    seen.append(buffer.data(), static_cast<std::size_t>(n));
                }
            }
        }
    }

    // What the terminal has received and not yet handed out.
    [[nodiscard]] std::string pending() const {
        std::string out;
        std::array<char, 4096> buffer{};
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) {
                return out;
            }
            const ssize_t n = ::read(master_, buffer.data(), buffer.size());
            if (n <= 0) {
                return out;
            }
            out.append(buffer.data(), static_cast<std::size_t>(n));
        }
    }

  private:
    int master_ = -1;
    int slave_ = -1;
};

TEST(Relay, GivesATerminalStreamAPtyOfItsOwnThatTranslatesNothing) {
    const OuterTerminal terminal;
    ShellRun run;
    {
        const Redirect r1(STDOUT_FILENO, terminal.slave());
        const Redirect r2(STDERR_FILENO, terminal.slave());
        run = run_shell_relayed(
            "[ -t 1 ] && [ -t 2 ] && stty size <&2 && "
            "[ \"$(tty <&1)\" != \"$(tty <&2)\" ] && printf 'a\\r\\nb\\033[0m\\n' >&2");
    }
    EXPECT_EQ(run.status, 0);
    // The user's terminal adds its one CR before each LF; a second
    // translation in the pty would make that "\r\r\n".
    EXPECT_EQ(terminal.pending(), "33 77\r\na\r\r\nb\x1b[0m\r\n");
    EXPECT_EQ(run.stdout_tail, "33 77\n");
    EXPECT_EQ(run.stderr_tail, "a\nb\n");
}

// Curses programs set their modes on standard output; the keyboard is the
// real terminal's, so the change has to reach it, and be undone after.
TEST(Relay, PassesModeChangesOnToTheRealTerminalAndUndoesThem) {
    const OuterTerminal terminal;
    std::atomic<bool> echo_was_off{false};
    std::thread keyboard([&] {
        terminal.wait_for("ready");
        termios modes{};
        ::tcgetattr(terminal.slave(), &modes);
        echo_was_off = (modes.c_lflag & ECHO) == 0;
        ::write(terminal.master(), "typed\n", 6);
    });
    ShellRun run;
    {
        const Redirect r0(STDIN_FILENO, terminal.slave());
        const Redirect r1(STDOUT_FILENO, terminal.slave());
        const Redirect r2(STDERR_FILENO, terminal.slave());
        run = run_shell_relayed("stty -echo <&1; echo ready; read line; echo \"got $line\"");
    }
    keyboard.join();
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(echo_was_off);
    EXPECT_EQ(run.stdout_tail, "ready\ngot typed\n");  // typed without an echo
    termios after{};
    ::tcgetattr(terminal.slave(), &after);
    EXPECT_NE(after.c_lflag & ECHO, 0U);
}

// Pagers read their keys from the terminal on standard error, here a relay
// pty: while it is out of canonical mode, keys typed on the real terminal go
// there, and stop going there once the command puts canonical mode back.
TEST(Relay, PassesKeysToStandardErrorsPtyWhileAPagerReadsThere) {
    const OuterTerminal terminal;
    std::thread keyboard([&] {
        terminal.wait_for("ready");
        ::write(terminal.master(), "q", 1);
    });
    ShellRun run;
    {
        const Redirect r1(STDOUT_FILENO, terminal.slave());
        const Redirect r2(STDERR_FILENO, terminal.slave());
        run = run_shell_relayed(
            "stty -icanon -echo <&2; echo ready; k=$(timeout 10 head -c 1 <&2); "
            "stty icanon echo <&2; echo \"key [$k]\"");
    }
    keyboard.join();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.stdout_tail, "ready\nkey [q]\n");
    termios after{};
    ::tcgetattr(terminal.slave(), &after);
    EXPECT_NE(after.c_lflag & ICANON, 0U);
}

TEST(RunShellDirect, RunsWithTheProgramsOwnStreamsAndCapturesNothing) {
    const OuterTerminal terminal;
    const std::string name = ::ttyname(terminal.slave());
    ShellRun run;
    {
        const Redirect r1(STDOUT_FILENO, terminal.slave());
        run = run_shell_direct("tty <&1; exit 3");
    }
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.stdout_tail, "");
    // The command wrote to the terminal itself, not to a relay's pty.
    EXPECT_EQ(terminal.pending(), name + "\r\n");
}

}  // namespace
}  // namespace nolu::run
