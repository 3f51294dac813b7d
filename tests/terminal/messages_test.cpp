#include "terminal/messages.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "terminal/ansicolor.hpp"

namespace nolu::terminal {
namespace {

TEST(ColourEnabled, TerminalNoColorAndClicolorForce) {
    struct Case {
        bool terminal;
        const char* no_color;
        const char* force;
        bool colour;
    };
    const Case cases[] = {
        {true, nullptr, nullptr, true}, {false, nullptr, nullptr, false},
        {true, "1", nullptr, false},    {true, "", nullptr, true},  // empty NO_COLOR is unset
        {false, nullptr, "1", true},    {false, nullptr, "0", false},
        {false, nullptr, "", false},    {true, "1", "1", false},  // NO_COLOR wins
        {true, nullptr, "0", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colour_enabled(c.terminal, c.no_color, c.force), c.colour)
            << c.terminal << " NO_COLOR=" << (c.no_color ? c.no_color : "(unset)")
            << " CLICOLOR_FORCE=" << (c.force ? c.force : "(unset)");
    }
}

TEST(DumbTerminal, UnsetEmptyOrDumb) {
    EXPECT_TRUE(dumb_terminal(nullptr));
    EXPECT_TRUE(dumb_terminal(""));
    EXPECT_TRUE(dumb_terminal("dumb"));
    EXPECT_FALSE(dumb_terminal("xterm-256color"));
    EXPECT_FALSE(dumb_terminal("linux"));
}

// Two in-memory streams standing in for standard output and error.
class MessagesTest : public testing::Test {
  protected:
    MessagesTest()
        : out_(open_memstream(&out_data_, &out_size_)),
          err_(open_memstream(&err_data_, &err_size_)) {}
    ~MessagesTest() override {
        std::fclose(out_);
        std::fclose(err_);
        std::free(out_data_);  // NOLINT(cppcoreguidelines-no-malloc)
        std::free(err_data_);  // NOLINT(cppcoreguidelines-no-malloc)
    }
    MessagesTest(const MessagesTest&) = delete;
    MessagesTest& operator=(const MessagesTest&) = delete;

    Messages messages(StreamTraits out, StreamTraits err) { return {out_, out, err_, err}; }
    std::string out() {
        std::fflush(out_);
        return {out_data_, out_size_};
    }
    std::string err() {
        std::fflush(err_);
        return {err_data_, err_size_};
    }

  private:
    char* out_data_ = nullptr;
    std::size_t out_size_ = 0;
    char* err_data_ = nullptr;
    std::size_t err_size_ = 0;
    std::FILE* out_;
    std::FILE* err_;
};

constexpr StreamTraits kTerminal{true, true};
constexpr StreamTraits kPlainTerminal{true, false};
constexpr StreamTraits kFile{false, false};

TEST_F(MessagesTest, ProductsAreEscapedOnATerminalAndByteForByteElsewhere) {
    const std::string hostile = "print(1)\x1b]52;c;eA==\x07\rX";
    messages(kTerminal, kTerminal).product(hostile, ANSICOLOR::GREEN, "\n");
    EXPECT_EQ(out(), std::string(ANSICOLOR::GREEN) + "print(1)^[]52;c;eA==^G^MX" +
                         std::string(ANSICOLOR::RESET) + "\n");
}

TEST_F(MessagesTest, FileGetsTheExactBytesAndNoColour) {
    const std::string code = "print(1)\x1b[0m\r\n";
    messages(kFile, kTerminal).product(code, ANSICOLOR::GREEN, "");
    EXPECT_EQ(out(), code);
    EXPECT_EQ(err(), "");
}

TEST_F(MessagesTest, ColourOffOnATerminalStillEscapes) {
    messages(kPlainTerminal, kFile).product("a\x1b[2Jb", ANSICOLOR::RED, "|");
    EXPECT_EQ(out(), "a^[[2Jb|");
}

TEST_F(MessagesTest, FailuresReachStandardErrorOnlyWhenOnlyThatIsSeen) {
    struct Case {
        StreamTraits out;
        StreamTraits err;
        bool mirrored;
    };
    for (const Case& c : {Case{kFile, kTerminal, true}, Case{kTerminal, kTerminal, false},
                          Case{kFile, kFile, false}, Case{kTerminal, kFile, false}}) {
        const std::string before_out = out();
        const std::string before_err = err();
        messages(c.out, c.err).failure("Bye\n");
        EXPECT_EQ(out().substr(before_out.size()), "Bye\n");
        EXPECT_EQ(err().substr(before_err.size()), c.mirrored ? "Bye\n" : "");
    }
}

TEST_F(MessagesTest, DiagnosticsGoToStandardErrorAsOneSafeLine) {
    messages(kTerminal, kTerminal).diagnostic("nolu-agent: bad \x1b[31mkey");
    EXPECT_EQ(out(), "");
    EXPECT_EQ(err(), "nolu-agent: bad ^[[31mkey\n");
}

// A warning is red only where standard error has colour; standard output
// gets nothing either way.
TEST_F(MessagesTest, WarningsAreRedOnlyWhereStandardErrorHasColour) {
    struct Case {
        StreamTraits err;
        std::string expected;
    };
    const Case cases[] = {
        {kTerminal, "\x1b[91mnolu-agent: warning: x ^[[2J\x1b[0m\n"},
        {kPlainTerminal, "nolu-agent: warning: x ^[[2J\n"},
        {kFile, "nolu-agent: warning: x ^[[2J\n"},
    };
    for (const auto& c : cases) {
        const std::string before = err();
        messages(kTerminal, c.err).warning("nolu-agent: warning: x \x1b[2J");
        EXPECT_EQ(err().substr(before.size()), c.expected);
    }
    EXPECT_EQ(out(), "");
}

// Answers: rendered only with the setting on and colour on; the model's
// controls are escaped before rendering, so every sequence that reaches the
// terminal is the program's own. Other output ends the answer first.
TEST_F(MessagesTest, AnswersAreRenderedOnlyWithTheSettingAndColourOn) {
    const std::string green(ANSICOLOR::GREEN);
    const std::string bold(ANSICOLOR::BOLD);
    const std::string reset(ANSICOLOR::RESET);
    struct Case {
        const char* name;
        bool setting;
        StreamTraits out;
        std::string expected;
    };
    const Case cases[] = {
        {"off", false, kTerminal,
         green + "**a" + reset + green + "**^[[2J" + reset + "|" + green + "b" + reset},
        {"on", true, kTerminal,
         green + bold + "a" + reset + green + "^[[2J" + reset + "|" + green + "b" + reset},
        {"off without colour", false, kPlainTerminal, "**a**^[[2J|b"},
        {"off into a file", false, kFile, "**a**\x1b[2J|b"},
        {"on without colour", true, kPlainTerminal, "**a**^[[2J|b"},
        {"on into a file", true, kFile, "**a**\x1b[2J|b"},
    };
    for (const Case& c : cases) {
        // A real file: held-back text is written to the descriptor.
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        Messages m(file, c.out, stderr, kFile);
        m.render_markdown(c.setting);
        m.answer("**a");
        m.answer("**\x1b[2J");
        m.product("|", std::nullopt, "", false);  // another product ends the answer
        m.answer("b");
        m.end_answer();
        m.flush();
        std::rewind(file);
        std::string written(256, '\0');
        written.resize(std::fread(written.data(), 1, written.size(), file));
        std::fclose(file);
        EXPECT_EQ(written, c.expected) << c.name;
    }
}

// Pieces given joined write the bytes they write one by one, in every way
// the answer can be shown: the green around each, Markdown across pieces,
// the sanitiser (a format character, text that is not ASCII).
TEST_F(MessagesTest, JoinedPiecesWriteWhatThePiecesWriteOneByOne) {
    const std::vector<std::string> pieces = {"**bo", "ld** ", "你好", "\u202e", "`x", "` y"};
    std::string joined;
    std::vector<std::size_t> ends;
    for (const auto& piece : pieces) {
        joined += piece;
        ends.push_back(joined.size());
    }
    const auto written = [&](StreamTraits traits, bool markdown, bool at_once) {
        std::FILE* file = std::tmpfile();
        EXPECT_NE(file, nullptr);
        Messages m(file, traits, stderr, kFile);
        m.render_markdown(markdown);
        m.answer("a ");
        if (at_once) {
            m.answer_pieces(joined, ends);
        } else {
            for (const auto& piece : pieces) {
                m.answer(piece);
            }
        }
        m.end_answer();
        m.flush();
        std::rewind(file);
        std::string out(512, '\0');
        out.resize(std::fread(out.data(), 1, out.size(), file));
        std::fclose(file);
        return out;
    };
    for (const StreamTraits traits : {kTerminal, kPlainTerminal, kFile}) {
        for (const bool markdown : {false, true}) {
            const std::string one_by_one = written(traits, markdown, false);
            EXPECT_EQ(written(traits, markdown, true), one_by_one)
                << "terminal " << traits.terminal << ", colour " << traits.colour << ", Markdown "
                << markdown;
            EXPECT_NE(one_by_one.find("bo"), std::string::npos);
        }
    }
}

// A reply that comes faster than it is read out does not pile up: once
// what is held back is long, it is written before more pieces join it, so
// each write still holds whole reads' pieces, none cut.
TEST_F(MessagesTest, LongHeldBackAnswerIsWrittenBeforeMoreJoinsIt) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const auto written = [&] {
        struct stat st {};
        EXPECT_EQ(::fstat(::fileno(file), &st), 0);
        return static_cast<std::size_t>(st.st_size);
    };
    Messages m(file, kFile, stderr, kFile);
    const std::string a(40 * 1024, 'a');
    const std::string b(40 * 1024, 'b');
    m.answer_pieces(a, {a.size()});
    m.answer_pieces(b, {b.size() / 2, b.size()});
    EXPECT_EQ(written(), 0U);  // still under the limit when b joined
    m.answer_pieces("c", {1});
    EXPECT_EQ(written(), a.size() + b.size());  // a and b, not c
    m.flush();
    EXPECT_EQ(written(), a.size() + b.size() + 1);
    std::fclose(file);
}

}  // namespace
}  // namespace nolu::terminal
