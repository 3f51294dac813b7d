// What a fatal signal puts back: each case runs in a child process on a
// pseudo-terminal of its own, ends by a signal, and the parent looks at the
// terminal's modes and at what was written to it.

#include "base/terminal_restore.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

namespace nolu::base {
namespace {

constexpr std::string_view kShowCursor = "\x1b[?25h";

class TerminalRestoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        ASSERT_EQ(::tcgetattr(slave_, &cooked_), 0);
        raw_ = cooked_;
        cfmakeraw(&raw_);
    }
    void TearDown() override {
        ::close(slave_);
        ::close(master_);
    }

    // Runs `body` in a child; returns its raw wait status.
    static int in_child(const std::function<void()>& body) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            body();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }

    [[nodiscard]] std::string written() const {
        std::string out;
        std::array<char, 256> buffer{};
        pollfd watch{master_, POLLIN, 0};
        while (::poll(&watch, 1, 100) > 0) {
            const ssize_t n = ::read(master_, buffer.data(), buffer.size());
            if (n <= 0) {
                break;
            }
            out.append(buffer.data(), static_cast<std::size_t>(n));
        }
        return out;
    }

    [[nodiscard]] tcflag_t local_modes() const {
        termios now{};
        ::tcgetattr(slave_, &now);
        return now.c_lflag;
    }

    int master_ = -1;
    int slave_ = -1;
    termios cooked_{};
    termios raw_{};
};

TEST_F(TerminalRestoreTest, EachFatalSignalPutsTheOldestModesBackAndEndsByThatSignal) {
    for (const int signo : {SIGTERM, SIGHUP, SIGQUIT}) {
        ::tcsetattr(slave_, TCSANOW, &cooked_);
        const int status = in_child([&] {
            const RestoreModes outer(slave_, cooked_);
            ::tcsetattr(slave_, TCSANOW, &raw_);
            // A later snapshot (already raw) is put back first, the outer last.
            const RestoreModes inner(slave_, raw_);
            const RestoreSequence cursor(slave_, kShowCursor);
            std::raise(signo);
            ::_exit(1);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << signo;
        EXPECT_EQ(WTERMSIG(status), signo);
        EXPECT_EQ(local_modes(), cooked_.c_lflag) << signo;
        EXPECT_NE(written().find(kShowCursor), std::string::npos) << signo;
    }
}

TEST_F(TerminalRestoreTest, AnEndedEntryPutsNothingBack) {
    const int status = in_child([&] {
        { const RestoreModes gone(slave_, cooked_); }
        { const RestoreSequence gone(slave_, kShowCursor); }
        ::tcsetattr(slave_, TCSANOW, &raw_);
        std::raise(SIGTERM);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(local_modes(), raw_.c_lflag);
    EXPECT_EQ(written(), "");
}

TEST_F(TerminalRestoreTest, AHeldSignalWaitsUntilTheHolderEnds) {
    std::array<int, 2> pipe_fds{};
    ASSERT_EQ(::pipe(pipe_fds.data()), 0);
    const int status = in_child([&] {
        const RestoreModes modes(slave_, cooked_);
        ::tcsetattr(slave_, TCSANOW, &raw_);
        {
            const HoldFatalSignals hold;
            std::raise(SIGHUP);
            std::raise(SIGTERM);  // the first one is the one that ends the program
            // Still here, and the terminal still as the command left it.
            termios now{};
            ::tcgetattr(slave_, &now);
            const bool held = HoldFatalSignals::pending() == SIGHUP && now.c_lflag == raw_.c_lflag;
            const char alive = held ? 'y' : 'n';
            static_cast<void>(::write(pipe_fds[1], &alive, 1));
        }
        ::_exit(1);
    });
    ::close(pipe_fds[1]);
    char alive = 0;
    EXPECT_EQ(::read(pipe_fds[0], &alive, 1), 1);
    ::close(pipe_fds[0]);
    EXPECT_EQ(alive, 'y');
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
    EXPECT_EQ(local_modes(), cooked_.c_lflag);
}

}  // namespace
}  // namespace nolu::base
