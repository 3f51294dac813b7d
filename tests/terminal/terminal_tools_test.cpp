#include "terminal/terminal_tools.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace nolu::terminal {
namespace {

using namespace std::chrono_literals;

// A pipe whose write end is the spinner's stream. Every frame the spinner
// flushes can be waited for on the read end, so the tests wait for frames
// instead of sleeping and hoping the thread ran; what is still in the
// stream's buffer only shows up after flush_and_drain().
class PipeStream {
  public:
    PipeStream() {
        std::array<int, 2> fds{};
        if (::pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        read_fd_ = fds[0];
        // The spinner's writes block rather than fail on a full pipe.
        ::fcntl(fds[1], F_SETFL, 0);
        stream_ = ::fdopen(fds[1], "w");
    }
    ~PipeStream() {
        std::fclose(stream_);
        ::close(read_fd_);
    }
    PipeStream(const PipeStream&) = delete;
    PipeStream& operator=(const PipeStream&) = delete;

    [[nodiscard]] SpinnerOutput output(bool is_terminal) const { return {stream_, is_terminal}; }

    // Reads until `done` holds for everything received; fails the test
    // after 10 s without it.
    std::string read_until(const std::function<bool(const std::string&)>& done) {
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (!done(received_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                give_up - std::chrono::steady_clock::now());
            pollfd watch{read_fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&watch, 1, static_cast<int>(left.count())) <= 0) {
                ADD_FAILURE() << "waited in vain; received: " << received_;
                break;
            }
            drain();
        }
        return received_;
    }
    // Everything flushed so far, without waiting.
    std::string drain() {
        std::array<char, 4096> buffer{};
        ssize_t n = 0;
        while ((n = ::read(read_fd_, buffer.data(), buffer.size())) > 0) {
            received_.append(buffer.data(), static_cast<std::size_t>(n));
        }
        return received_;
    }
    // Flushes the stream first. Only while no spinner thread runs.
    std::string flush_and_drain() {
        std::fflush(stream_);
        return drain();
    }

  private:
    int read_fd_ = -1;
    std::FILE* stream_ = nullptr;
    std::string received_;
};

// The exact text of `frames` frames of a spinner showing `message`.
std::string frames_of(const std::string& message, std::size_t frames) {
    static constexpr std::array<const char*, 4> kSymbols{"|", "/", "-", "\\"};
    std::string out;
    for (std::size_t i = 0; i < frames; ++i) {
        out += "\r" + message + "... " + kSymbols.at(i % 4);
    }
    return out;
}

// Splits spinner output into its frames and what follows them; the frames
// must cycle through the symbols from the first.
std::size_t count_frames(const std::string& text, const std::string& message,
                         std::string* rest = nullptr) {
    std::size_t frames = 0;
    std::size_t pos = 0;
    for (;;) {
        const std::string next =
            frames_of(message, frames + 1).substr(frames_of(message, frames).size());
        if (text.compare(pos, next.size(), next) != 0) {
            break;
        }
        pos += next.size();
        ++frames;
    }
    if (rest != nullptr) {
        *rest = text.substr(pos);
    }
    return frames;
}

// A waiting condition: at least `n` frames of `message` after `offset` bytes.
std::function<bool(const std::string&)> frames_seen(const std::string& message, std::size_t n,
                                                    std::size_t offset = 0) {
    return [=](const std::string& text) {
        return text.size() >= offset && count_frames(text.substr(offset), message) >= n;
    };
}

TEST(Spinner, DrawsFramesInOrderThenBlanksTheLineAndLeavesTheEraseUnflushed) {
    struct Case {
        std::string message;
        std::size_t blank_spaces;  // characters of the message + 5
    };
    for (const Case& c : {Case{"Processing", 15}, Case{"处理中", 8}}) {
        SCOPED_TRACE(c.message);
        PipeStream pipe;
        Spinner spinner(c.message, 0.01, pipe.output(true));
        EXPECT_TRUE(spinner.is_active());
        spinner.start();
        pipe.read_until(frames_seen(c.message, 5));
        spinner.stop();
        EXPECT_FALSE(spinner.is_active());

        std::string rest;
        const std::string flushed = pipe.drain();
        EXPECT_GE(count_frames(flushed, c.message, &rest), 5U) << flushed;
        EXPECT_EQ(rest, "\r" + std::string(c.blank_spaces, ' ') + "\r");
        EXPECT_EQ(pipe.flush_and_drain(), flushed + "\r\x1b[2K");

        std::this_thread::sleep_for(40ms);
        EXPECT_EQ(pipe.flush_and_drain(), flushed + "\r\x1b[2K") << "drew after stop";
    }
}

TEST(Spinner, DrawsNothingWhenTheOutputIsNotATerminal) {
    PipeStream pipe;
    Spinner spinner("Processing", 0.01, pipe.output(false));
    spinner.start();
    std::this_thread::sleep_for(50ms);  // room for a thread that should not exist
    spinner.stop();
    EXPECT_EQ(pipe.flush_and_drain(), "");
}

TEST(Spinner, StopWakesTheThreadInsteadOfWaitingOutTheDelay) {
    PipeStream pipe;
    Spinner spinner("Processing", 30.0, pipe.output(true));
    spinner.start();
    pipe.read_until(frames_seen("Processing", 1));  // the next frame is 30 s away
    const auto before = std::chrono::steady_clock::now();
    spinner.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(pipe.flush_and_drain(), "\rProcessing... |\r" + std::string(15, ' ') + "\r\r\x1b[2K");
}

TEST(Spinner, StopIsHarmlessWithoutStartAndWhenRepeated) {
    PipeStream pipe;
    {
        Spinner never_started("Processing", 0.01, pipe.output(true));
        never_started.stop();
        never_started.stop();
        EXPECT_FALSE(never_started.is_active());
        never_started.start();  // a stopped spinner stays stopped
    }
    EXPECT_EQ(pipe.flush_and_drain(), "");
}

TEST(Spinner, DestructorStopsAndJoinsARunningSpinner) {
    PipeStream pipe;
    {
        Spinner spinner("Processing", 0.01, pipe.output(true));
        spinner.start();
        pipe.read_until(frames_seen("Processing", 1));
    }
    std::string rest;
    EXPECT_GE(count_frames(pipe.flush_and_drain(), "Processing", &rest), 1U);
    EXPECT_EQ(rest, "\r" + std::string(15, ' ') + "\r\r\x1b[2K");
}

TEST(TerminalToolsSpinning, StartingTwiceLeavesOneSpinner) {
    PipeStream pipe;
    TerminalTools tools(pipe.output(true));
    tools.start_spinning("Processing", 0.01);
    tools.start_spinning("Processing", 0.01);
    // Two spinners would interleave their frames, and this would wait in vain.
    pipe.read_until(frames_seen("Processing", 5));
    tools.stop_spining();

    std::string rest;
    EXPECT_GE(count_frames(pipe.drain(), "Processing", &rest), 5U);
    EXPECT_EQ(rest, "\r" + std::string(15, ' ') + "\r");
    const std::string after_stop = pipe.flush_and_drain();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(pipe.flush_and_drain(), after_stop) << "a spinner kept drawing after stop_spining";
}

TEST(TerminalToolsSpinning, StopWithoutSpinnerIsHarmlessAndARestartBeginsAfresh) {
    PipeStream pipe;
    TerminalTools tools(pipe.output(true));
    tools.stop_spining();
    EXPECT_EQ(pipe.flush_and_drain(), "");

    tools.start_spinning("One", 0.01);
    pipe.read_until(frames_seen("One", 1));
    tools.stop_spining();
    tools.stop_spining();
    const std::size_t first = pipe.flush_and_drain().size();

    tools.start_spinning("Two", 0.01);
    pipe.read_until(frames_seen("Two", 1, first));
    tools.stop_spining();
    std::string rest;
    EXPECT_GE(count_frames(pipe.flush_and_drain().substr(first), "Two", &rest), 1U);
    EXPECT_EQ(rest, "\r" + std::string(8, ' ') + "\r\r\x1b[2K");
}

TEST(TerminalTools, OptionTextsAndValidator) {
    EXPECT_EQ(TerminalTools::EDIT_BFORE_EXEC, "Edit command before execute");
    EXPECT_EQ(TerminalTools::OPT_EXIT, "Exit");
    for (const char* blank : {"", " ", "\t \n", "\u3000", "\u00a0 "}) {
        EXPECT_FALSE(TerminalTools::_not_empty_validator(blank)) << '"' << blank << '"';
    }
    for (const char* text : {"a", "  exit  ", "\u3000你好", "\xff"}) {
        EXPECT_TRUE(TerminalTools::_not_empty_validator(text)) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace nolu::terminal
