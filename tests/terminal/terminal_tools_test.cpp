#include "terminal/terminal_tools.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace nolu::terminal {
namespace {

using namespace std::chrono_literals;

// An in-memory stream whose visible content only changes on fflush, which
// lets the tests tell flushed output from output still in the buffer.
class MemoryStream {
  public:
    MemoryStream() : stream_(open_memstream(&data_, &size_)) {}
    ~MemoryStream() {
        std::fclose(stream_);
        std::free(data_);  // NOLINT(cppcoreguidelines-no-malloc)
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    [[nodiscard]] SpinnerOutput output(bool is_terminal) const { return {stream_, is_terminal}; }
    // What has been flushed so far. Only read while no spinner thread runs.
    [[nodiscard]] std::string flushed() const { return {data_, size_}; }
    std::string flush_and_read() {
        std::fflush(stream_);
        return flushed();
    }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_;
};

// The exact text of `frames` frames of a spinner showing `message`.
std::string frames_of(const std::string& message, std::size_t frames) {
    std::string out;
    for (std::size_t i = 0; i < frames; ++i) {
        out += "\r" + message + "... " + std::string(Spinner::spinner_symbols[i % 4]);
    }
    return out;
}

// Splits spinner output into its frames and what follows them; fails the
// test when the frames do not cycle through the symbols from the first.
std::size_t count_frames(const std::string& text, const std::string& message, std::string* rest) {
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
    *rest = text.substr(pos);
    return frames;
}

TEST(Spinner, DrawsFramesInOrderThenBlanksTheLineAndLeavesTheEraseUnflushed) {
    struct Case {
        std::string message;
        std::size_t blank_spaces;  // characters of the message + 5
    };
    for (const Case& c : {Case{"Processing", 15}, Case{"处理中", 8}}) {
        SCOPED_TRACE(c.message);
        MemoryStream stream;
        Spinner spinner(c.message, 0.01, stream.output(true));
        EXPECT_TRUE(spinner.is_active());
        spinner.start();
        std::this_thread::sleep_for(80ms);
        spinner.stop();
        EXPECT_FALSE(spinner.is_active());

        std::string rest;
        const std::string flushed = stream.flushed();
        EXPECT_GE(count_frames(flushed, c.message, &rest), 5U) << flushed;
        EXPECT_EQ(rest, "\r" + std::string(c.blank_spaces, ' ') + "\r");
        EXPECT_EQ(stream.flush_and_read(), flushed + "\r\x1b[2K");

        std::this_thread::sleep_for(40ms);
        EXPECT_EQ(stream.flush_and_read(), flushed + "\r\x1b[2K") << "drew after stop";
    }
}

TEST(Spinner, DrawsNothingWhenTheOutputIsNotATerminal) {
    MemoryStream stream;
    Spinner spinner("Processing", 0.01, stream.output(false));
    spinner.start();
    std::this_thread::sleep_for(50ms);
    spinner.stop();
    EXPECT_EQ(stream.flush_and_read(), "");
}

TEST(Spinner, StopWakesTheThreadInsteadOfWaitingOutTheDelay) {
    MemoryStream stream;
    Spinner spinner("Processing", 30.0, stream.output(true));
    spinner.start();
    std::this_thread::sleep_for(30ms);  // the thread is now asleep after its first frame
    const auto before = std::chrono::steady_clock::now();
    spinner.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(stream.flush_and_read(),
              frames_of("Processing", 1) + "\r" + std::string(15, ' ') + "\r\r\x1b[2K");
}

TEST(Spinner, StopIsHarmlessWithoutStartAndWhenRepeated) {
    MemoryStream stream;
    {
        Spinner never_started("Processing", 0.01, stream.output(true));
        never_started.stop();
        never_started.stop();
        EXPECT_FALSE(never_started.is_active());
        never_started.start();  // a stopped spinner stays stopped
    }
    EXPECT_EQ(stream.flush_and_read(), "");
}

TEST(Spinner, DestructorStopsAndJoinsARunningSpinner) {
    MemoryStream stream;
    {
        Spinner spinner("Processing", 0.01, stream.output(true));
        spinner.start();
        std::this_thread::sleep_for(20ms);
    }
    std::string rest;
    EXPECT_GE(count_frames(stream.flush_and_read(), "Processing", &rest), 1U);
    EXPECT_EQ(rest, "\r" + std::string(15, ' ') + "\r\r\x1b[2K");
}

TEST(TerminalToolsSpinning, StartingTwiceLeavesOneSpinner) {
    MemoryStream stream;
    TerminalTools tools(stream.output(true));
    tools.start_spinning("Processing", 0.01);
    tools.start_spinning("Processing", 0.01);
    std::this_thread::sleep_for(80ms);
    tools.stop_spining();

    // Two spinners would interleave their frames and blank the line twice.
    std::string rest;
    EXPECT_GE(count_frames(stream.flushed(), "Processing", &rest), 5U);
    EXPECT_EQ(rest, "\r" + std::string(15, ' ') + "\r");
    const std::string after_stop = stream.flush_and_read();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(stream.flush_and_read(), after_stop) << "a spinner kept drawing after stop_spining";
}

TEST(TerminalToolsSpinning, StopWithoutSpinnerIsHarmlessAndARestartBeginsAfresh) {
    MemoryStream stream;
    TerminalTools tools(stream.output(true));
    tools.stop_spining();
    EXPECT_EQ(stream.flush_and_read(), "");

    tools.start_spinning("One", 0.01);
    std::this_thread::sleep_for(20ms);
    tools.stop_spining();
    tools.stop_spining();
    const std::string first = stream.flush_and_read();

    tools.start_spinning("Two", 0.01);
    std::this_thread::sleep_for(20ms);
    tools.stop_spining();
    std::string rest;
    EXPECT_GE(count_frames(stream.flush_and_read().substr(first.size()), "Two", &rest), 1U);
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
