// The command flow of the controller, driven by fakes of the model, the
// terminal and the shell: which prompts appear, what runs, what is logged
// and what the chat after a failed command is asked.

#include "app/controller.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/suggestion_requests.hpp"
#include "base/errors.hpp"
#include "safety/classifier.hpp"
#include "support/temp_env.hpp"
#include "terminal/ansicolor.hpp"
#include "terminal/terminal_tools.hpp"
#include "utils/text.hpp"

namespace nolu::app {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class FakeModel final : public ChatModel {
  public:
    std::string cmd_answer;
    std::string code_answer;
    // The chat reply as the network reads that bring its pieces.
    std::vector<std::vector<clients::ChatPiece>> chat_reads{{{"ok", false}}};
    // Answers to the command requests after the first, in order; once they
    // run out, cmd_answer again.
    std::deque<std::string> later_cmd_answers;
    std::vector<std::string> queries;       // every query, in order, of any kind
    std::vector<std::string> side_queries;  // the questions asked beside the chat
    // What a question beside the chat raises after its pieces, if anything.
    std::function<void()> side_failure;
    bool chat_fails = false;  // the connection is lost after the reads
    std::vector<std::string> saved;

    void get_chat_response(std::string_view query, std::string_view /*model*/,
                           const std::function<void(const clients::ChatPiece&)>& on_piece,
                           const std::function<void()>& on_read_end) override {
        queries.emplace_back(query);
        for (const auto& read : chat_reads) {
            for (const auto& piece : read) {
                on_piece(piece);
            }
            on_read_end();
        }
        if (chat_fails) {
            throw base::RequestError("connection lost");
        }
    }
    std::string get_cmd_response(std::string_view query, std::string_view /*model*/) override {
        queries.emplace_back(query);
        if (queries.size() > 1 && !later_cmd_answers.empty()) {
            std::string answer = std::move(later_cmd_answers.front());
            later_cmd_answers.pop_front();
            return answer;
        }
        return cmd_answer;
    }
    void get_side_answer(std::string_view query, std::string_view /*model*/,
                         const std::function<void(const clients::ChatPiece&)>& on_piece,
                         const std::function<void()>& on_read_end) override {
        side_queries.emplace_back(query);
        for (const auto& read : chat_reads) {
            for (const auto& piece : read) {
                on_piece(piece);
            }
            on_read_end();
        }
        if (side_failure) {
            side_failure();
        }
    }
    std::string get_code_response(std::string_view query, std::string_view /*model*/) override {
        queries.emplace_back(query);
        return code_answer;
    }
    void save_history(std::string response) override { saved.push_back(std::move(response)); }
};

// Answers prompts from queues and records what was shown, in order.
class FakeConsole final : public Console {
  public:
    std::string piped;
    std::deque<MenuPick> picks;
    std::deque<std::optional<std::string>> edits;
    std::deque<std::optional<std::string>> revisions;  // for "Revise:"
    std::deque<std::optional<bool>> answers;           // for every yes/no question
    std::deque<std::optional<std::string>> lines;      // for the chat's user prompt
    std::vector<std::string> events;  // "menu:..", "show:..", "warn:..", "confirm:..", "edit:.."
    std::string output;
    // What each write to the terminal would carry, colour codes included.
    std::vector<std::string> writes;
    std::vector<std::string> failures;  // also in output
    std::string errors;                 // what went to standard error
    bool terminal = true;               // whether there is a terminal to ask on
    int spins = 0;                      // times the spinner was started

    using Console::print;
    void print(std::string_view content, std::optional<std::string_view> color,
               std::string_view end) override {
        print_unflushed(content, color);
        held_back_.append(end);
        output.append(end);
        flush();
    }
    void print_unflushed(std::string_view content, std::optional<std::string_view> color) override {
        held_back_.append(color.value_or("")).append(content);
        output.append(content);
    }
    // An answer's pieces in green, as the terminal shows them when not
    // rendered; the end of each answer is marked "[end]".
    void print_answer(std::string_view content) override {
        print_unflushed(content, terminal::ANSICOLOR::GREEN);
    }
    void end_answer() override { held_back_.append("[end]"); }
    void flush() override {
        if (!held_back_.empty()) {
            writes.push_back(std::exchange(held_back_, ""));
        }
    }
    void print_failure(std::string_view text) override {
        output.append(text);
        failures.emplace_back(text);
    }
    void diagnostic(std::string_view text) override { errors.append(text); }
    // Marked, so a test sees that the line went as a warning (red on a terminal).
    void diagnostic_warning(std::string_view line) override {
        errors.append("<warning>").append(line).append("\n");
    }
    bool has_terminal() override { return terminal; }
    std::string get_stdin() override { return std::exchange(piped, ""); }
    std::optional<std::string> get_user_input() override {
        events.emplace_back("user:");
        return take(lines, std::optional<std::string>());
    }
    MenuPick choose_command(const std::string& suggestion) override {
        events.push_back("menu:" + suggestion);
        if (picks.empty()) {
            throw base::Interrupt();
        }
        return take(picks, MenuPick::exit);
    }
    std::optional<std::string> edit_command(const std::string& command) override {
        events.push_back("edit:" + command);
        return take(edits, std::optional<std::string>());
    }
    std::optional<std::string> revise_command() override {
        events.emplace_back("revise:");
        return take(revisions, std::optional<std::string>());
    }
    void show_command(const std::string& command) override { events.push_back("show:" + command); }
    void warn(std::string_view line) override { events.push_back("warn:" + std::string(line)); }
    void note(std::string_view line) override { events.push_back("note:" + std::string(line)); }
    std::optional<bool> confirm(const std::string& msg, bool default_answer) override {
        events.push_back("confirm:" + msg + (default_answer ? " (Y/n)" : " (y/N)"));
        return take(answers, std::optional<bool>());
    }
    void start_spinning() override { ++spins; }
    void stop_spinning() override {}

  private:
    std::string held_back_;

    template <typename T>
    static T take(std::deque<T>& queue, T fallback) {
        if (queue.empty()) {
            return fallback;
        }
        T front = std::move(queue.front());
        queue.pop_front();
        return front;
    }
};

// Runs nothing. The warning comes from the classifier itself (a pure
// function); which programs are missing is whatever the test says.
class FakeShell final : public ShellRunner {
  public:
    ShellResult result;
    std::vector<std::string> ran;
    std::vector<std::string> missing;

    ShellResult run(const std::string& command) override {
        ran.push_back(command);
        return result;
    }
    std::vector<safety::Finding> judge(const std::string& command) override {
        return safety::classify_command(command);
    }
    std::vector<std::string> missing_programs(const std::string& /*command*/) override {
        return missing;
    }
};

// A throwaway HOME with current files, so building the configuration reads
// no host facts and touches nothing real.
class ControllerTest : public ::testing::Test {
  protected:
    ControllerTest() {
        const std::string dir = home_.file(".nolu_agent");
        std::filesystem::create_directories(dir);
        const nlohmann::json env = {{"ZAGENT_SOURCE_IP", "192.0.2.1"},
                                    {"ZAGENT_OS_RELEASE", "Test OS"},
                                    {"ZAGENT_KERNEL_RELEASE", "6.1.0"},
                                    {"updated_at", config::ZelAgentConfig::local_date()}};
        std::ofstream(dir + "/config.txt") << "{}";
        std::ofstream(dir + "/env.txt") << env.dump();
        conf_.emplace();
        logger_.open(log_path_);
    }

    ZelController controller() { return {*conf_, logger_, model_, console_, shell_}; }
    [[nodiscard]] std::string log() const { return TempDir::read(log_path_); }

    TempDir home_;
    ScopedEnv home_env_{"HOME", home_.path()};
    std::optional<config::ZelAgentConfig> conf_;
    std::string log_path_ = home_.file("access.log");
    base::Logger logger_;
    FakeModel model_;
    FakeConsole console_;
    FakeShell shell_;
};

struct CmdCase {
    const char* name;
    std::vector<MenuPick> picks;
    std::vector<std::optional<std::string>> edits;
    std::vector<std::optional<bool>> answers;
    std::vector<std::string> expected_events;
    std::vector<std::string> expected_runs;
    std::string expected_log;  // a fragment of the access log
};

TEST_F(ControllerTest, CommandFlowFromMenuToShell) {
    const std::vector<CmdCase> cases{
        {"run as suggested",
         {MenuPick::suggestion},
         {},
         {true},
         {"menu:ls -l", "show:ls -l", "confirm:Confirm: (Y/n)"},
         {"ls -l"},
         "[cmd] try to exec cmd: ls -l"},
        {"run the edited text",
         {MenuPick::edit},
         {"ls -la /tmp"},
         {true},
         {"menu:ls -l", "edit:ls -l", "show:ls -la /tmp", "confirm:Confirm: (Y/n)"},
         {"ls -la /tmp"},
         "[cmd] try to exec cmd: ls -la /tmp"},
        {"exit", {MenuPick::exit}, {}, {}, {"menu:ls -l"}, {}, "not to exec cmd: Exit"},
        {"cancelled edit asks nothing more",
         {MenuPick::edit},
         {std::nullopt},
         {},
         {"menu:ls -l", "edit:ls -l"},
         {},
         "not to exec cmd: \n"},
        {"declined",
         {MenuPick::suggestion},
         {},
         {false},
         {"menu:ls -l", "show:ls -l", "confirm:Confirm: (Y/n)"},
         {},
         "not to exec cmd: ls -l"},
        {"Ctrl+C at Confirm declines",
         {MenuPick::suggestion},
         {},
         {std::nullopt},
         {"menu:ls -l", "show:ls -l", "confirm:Confirm: (Y/n)"},
         {},
         "not to exec cmd: ls -l"},
        {"edit cleared to nothing runs nothing",
         {MenuPick::edit},
         {""},
         {true},
         {"menu:ls -l", "edit:ls -l", "show:", "confirm:Confirm: (Y/n)"},
         {},
         "not to exec cmd: \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model_.cmd_answer = "ls -l";
        console_ = FakeConsole();
        shell_ = FakeShell();
        console_.picks.assign(c.picks.begin(), c.picks.end());
        console_.edits.assign(c.edits.begin(), c.edits.end());
        console_.answers.assign(c.answers.begin(), c.answers.end());
        // Each case is judged by the records it wrote, not by earlier ones.
        const std::size_t logged_before = log().size();
        controller().get_command("list files");
        EXPECT_EQ(console_.events, c.expected_events);
        EXPECT_EQ(shell_.ran, c.expected_runs);
        const std::string written = log().substr(logged_before);
        EXPECT_NE(written.find(c.expected_log), std::string::npos) << written;
        EXPECT_EQ(console_.output, "");
    }
}

struct WarnCase {
    const char* name;
    std::string suggestion;
    std::vector<MenuPick> picks;
    std::vector<std::optional<std::string>> edits;
    std::vector<std::optional<bool>> answers;
    std::vector<std::string> expected_events;
    std::vector<std::string> expected_runs;
};

TEST_F(ControllerTest, WarnsBeforeConfirmingAHarmfulCommand) {
    const std::string warning =
        "warn:nolu-agent: warning: deletes files recursively under your home directory";
    const std::vector<WarnCase> cases{
        {"flagged suggestion defaults to No",
         "rm -rf ~/",
         {MenuPick::suggestion},
         {},
         {false},
         {"menu:rm -rf ~/", "show:rm -rf ~/", warning, "confirm:Confirm: (y/N)"},
         {}},
        {"a typed yes still runs it",
         "rm -rf ~/",
         {MenuPick::suggestion},
         {},
         {true},
         {"menu:rm -rf ~/", "show:rm -rf ~/", warning, "confirm:Confirm: (y/N)"},
         {"rm -rf ~/"}},
        {"an edit that makes it harmful is judged by the edit",
         "ls -l",
         {MenuPick::edit},
         {"rm -rf ~/"},
         {false},
         {"menu:ls -l", "edit:ls -l", "show:rm -rf ~/", warning, "confirm:Confirm: (y/N)"},
         {}},
        {"an edit that makes it harmless is judged by the edit",
         "rm -rf ~/",
         {MenuPick::edit},
         {"ls -l"},
         {true},
         {"menu:rm -rf ~/", "edit:rm -rf ~/", "show:ls -l", "confirm:Confirm: (Y/n)"},
         {"ls -l"}},
        {"one line per finding",
         "rm -rf ~/; shutdown now",
         {MenuPick::suggestion},
         {},
         {false},
         {"menu:rm -rf ~/; shutdown now", "show:rm -rf ~/; shutdown now", warning,
          "warn:nolu-agent: warning: shuts the machine down", "confirm:Confirm: (y/N)"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model_.cmd_answer = c.suggestion;
        console_ = FakeConsole();
        shell_ = FakeShell();
        console_.picks.assign(c.picks.begin(), c.picks.end());
        console_.edits.assign(c.edits.begin(), c.edits.end());
        console_.answers.assign(c.answers.begin(), c.answers.end());
        controller().get_command("q");
        EXPECT_EQ(console_.events, c.expected_events);
        EXPECT_EQ(shell_.ran, c.expected_runs);
    }
    EXPECT_NE(log().find(" - WARNING - [cmd] recursive-delete (deletes files recursively under "
                         "your home directory): rm -rf ~/\n"),
              std::string::npos)
        << log();
}

TEST_F(ControllerTest, NotesAProgramThatIsNotInstalled) {
    model_.cmd_answer = "ls | nolu-no-such-tool --top && cd /tmp";
    shell_.missing = {"nolu-no-such-tool"};
    console_.picks = {MenuPick::suggestion};
    console_.answers = {true};
    controller().get_command("q");
    EXPECT_EQ(console_.events, (std::vector<std::string>{
                                   "menu:ls | nolu-no-such-tool --top && cd /tmp",
                                   "show:ls | nolu-no-such-tool --top && cd /tmp",
                                   "note:nolu-agent: note: 'nolu-no-such-tool' is not installed",
                                   "confirm:Confirm: (Y/n)"}));
    EXPECT_EQ(shell_.ran, std::vector<std::string>{"ls | nolu-no-such-tool --top && cd /tmp"});
    EXPECT_NE(log().find("WARNING - [cmd] not-installed (nolu-no-such-tool): ls |"),
              std::string::npos)
        << log();
}

TEST_F(ControllerTest, NoSuggestionSaysSoAndShowsNoMenu) {
    model_.cmd_answer = "";
    controller().get_command("do the impossible");
    EXPECT_EQ(console_.failures, std::vector<std::string>{"nolu-agent: no command found\n\n"});
    EXPECT_EQ(console_.output, "nolu-agent: no command found\n\n");
    EXPECT_TRUE(console_.events.empty());
    EXPECT_TRUE(shell_.ran.empty());
}

struct PrintCase {
    const char* name;
    std::string answer;
    std::string expected_output;  // standard output: a found command only
    std::string expected_errors;  // standard error
    bool refused = false;
};

TEST_F(ControllerTest, PrintOnlyWritesTheCommandAndNothingElse) {
    const std::string refusal =
        "the suggested command is not one line of plain text (shown here with its line breaks "
        "and invisible characters made visible), so it is not printed: ";
    const std::vector<PrintCase> cases{
        {"one command", "ls -l", "ls -l\n", ""},
        {"its own line feeds give way to the one that ends it", "du -sh * | sort -h\n\r\n",
         "du -sh * | sort -h\n", ""},
        {"right-to-left text is plain text", "echo \u05e9\u05dc\u05d5\u05dd",
         "echo \u05e9\u05dc\u05d5\u05dd\n", ""},
        {"a harmful command is printed with its warning beside it", "rm -rf ~", "rm -rf ~\n",
         "<warning>nolu-agent: warning: deletes files recursively under your home directory\n"},
        {"several harms make one line", "rm -rf ~; shutdown now", "rm -rf ~; shutdown now\n",
         "<warning>nolu-agent: warning: deletes files recursively under your home directory; "
         "shuts the "
         "machine down\n"},
        {"no answer", "", "", "nolu-agent: no command found\n"},
        {"only line feeds is no answer either", "\n", "", "nolu-agent: no command found\n"},
        {"several lines", "cd /tmp &&\nls", "", refusal + "cd /tmp &&^Jls", true},
        {"a control character", "echo \x1b]0;x\x07 \rX", "", refusal + "echo ^[]0;x^G ^MX", true},
        {"a tab", "printf 'a\tb'", "", refusal + "printf 'a^Ib'", true},
        {"a C1 control and an override", "ls \u009b2J\u202e", "", refusal + "ls <U+009B>2J<U+202E>",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model_.cmd_answer = c.answer;
        console_ = FakeConsole();
        shell_ = FakeShell();
        console_.piped = "a.txt\n";
        if (c.refused) {
            try {
                controller().print_command("largest file: ");
                ADD_FAILURE() << "not refused";
            } catch (const base::Refused& e) {
                EXPECT_EQ(e.what(), c.expected_errors);
            }
        } else {
            controller().print_command("largest file: ");
            EXPECT_EQ(console_.errors, c.expected_errors);
        }
        EXPECT_EQ(console_.output, c.expected_output);
        EXPECT_EQ(model_.queries.back(), "largest file: a.txt\n");
        // No menu, no question, no spinner, and nothing run.
        EXPECT_TRUE(console_.events.empty());
        EXPECT_EQ(console_.spins, 0);
        EXPECT_TRUE(shell_.ran.empty());
    }
    EXPECT_NE(log().find("[cmd] print cmd: du -sh * | sort -h\n"), std::string::npos) << log();
}

TEST_F(ControllerTest, PrintOnlyWithoutInputShowsTheUsageOnStandardError) {
    controller().print_command();
    EXPECT_EQ(console_.output, "");
    EXPECT_EQ(console_.errors.rfind("Usage: nolu-agent <command> <prompt>\n", 0), 0U);
    EXPECT_TRUE(model_.queries.empty());
}

// Without a terminal, `cmd` asks the service nothing it could never offer,
// and a chat ends after the answer it was asked for.
TEST_F(ControllerTest, NoTerminal) {
    console_.terminal = false;
    model_.cmd_answer = "ls";
    try {
        controller().get_command("list");
        ADD_FAILURE() << "not refused";
    } catch (const base::Refused& e) {
        EXPECT_NE(std::string(e.what()).find("no terminal to ask on"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("`nolu-agent cmd --print`"), std::string::npos);
    }
    EXPECT_TRUE(model_.queries.empty());
    EXPECT_EQ(console_.spins, 0);

    controller().chat("hello");
    EXPECT_EQ(model_.queries, std::vector<std::string>{"hello"});
    EXPECT_EQ(console_.errors,
              "nolu-agent: no terminal to read a next question from; the chat ends\n");
    EXPECT_TRUE(console_.events.empty());  // no "user:" prompt

    EXPECT_THROW(controller().chat(), base::Refused);
    EXPECT_EQ(model_.queries.size(), 1U);
}

TEST_F(ControllerTest, PipedTextJoinsTheRequest) {
    model_.cmd_answer = "wc -l";
    console_.piped = "a\nb\n";
    console_.picks = {MenuPick::exit};
    controller().get_command("count these: ");
    EXPECT_EQ(model_.queries, std::vector<std::string>{"count these: a\nb\n"});
}

TEST_F(ControllerTest, SuccessLogsAndOffersNoChat) {
    model_.cmd_answer = "true";
    shell_.result.history_error = "/tmp/x/command: File exists";
    console_.picks = {MenuPick::suggestion};
    console_.answers = {true};
    controller().get_command("q");
    EXPECT_EQ(console_.events.back(), "confirm:Confirm: (Y/n)");
    EXPECT_NE(log().find("nolu-agent command `true` execute success"), std::string::npos);
    // A command the shell's history could not be given still ran; the log says why.
    EXPECT_NE(log().find("WARNING - [cmd] command not left for the shell's history: "
                         "/tmp/x/command: File exists\n"),
              std::string::npos)
        << log();
}

TEST_F(ControllerTest, FailureOffersTheChatWithWhatTheCommandWrote) {
    model_.cmd_answer = "make";
    shell_.result = {2, "building\n", "no rule\n", 20009, 8, "", ""};
    console_.picks = {MenuPick::suggestion};
    console_.answers = {true, true};  // Confirm, then take the chat
    console_.lines = {std::nullopt};  // leave the chat at its first prompt
    EXPECT_THROW(controller().get_command("build it"), base::Interrupt);

    EXPECT_EQ(console_.events,
              (std::vector<std::string>{"menu:make", "show:make", "confirm:Confirm: (Y/n)",
                                        "confirm:Would you like to resolve this error using AI "
                                        "chat? (Y/n)",
                                        "user:"}));
    ASSERT_EQ(model_.queries.size(), 2U);
    EXPECT_EQ(model_.queries[1],
              "命令行: make 执行后返回: 2 以及错误输出: no rule\n 和标准输出: "
              "building\n，请你告诉我是为什么?");
    EXPECT_EQ(console_.output,
              "nolu-agent: command ends with non-zero return code: 2\n- assistant: \nok\n\n");
    EXPECT_EQ(model_.saved, std::vector<std::string>{"ok"});
    // The ERROR record gives the sizes of what was captured, never the text.
    EXPECT_NE(log().find("CommandFailed: /bin/sh -c 'make' returned non-zero exit status 2.\n"
                         "Captured: stderr 8 bytes kept of 8 written, "
                         "stdout 9 bytes kept of 20009 written\n"),
              std::string::npos)
        << log();
    EXPECT_EQ(log().find("no rule"), std::string::npos);
}

TEST_F(ControllerTest, CommandRunsAndFailsAsUsualWhenItsOutputCouldNotBeCaptured) {
    model_.cmd_answer = "make";
    shell_.result.status = 2;
    shell_.result.capture_error = "pipe: Too many open files";
    console_.picks = {MenuPick::suggestion};
    console_.answers = {true, true};
    console_.lines = {std::nullopt};
    EXPECT_THROW(controller().get_command("build it"), base::Interrupt);
    EXPECT_EQ(shell_.ran, std::vector<std::string>{"make"});
    EXPECT_NE(
        log().find("INFO - [cmd] output of the command not captured: pipe: Too many open files"),
        std::string::npos)
        << log();
    ASSERT_EQ(model_.queries.size(), 2U);
    EXPECT_EQ(model_.queries[1],
              "命令行: make 执行后返回: 2 以及错误输出:  和标准输出: ，请你告诉我是为什么?");
}

TEST_F(ControllerTest, FailureWithoutTheChatEndsQuietly) {
    model_.cmd_answer = "false";
    shell_.result.status = 1;
    console_.picks = {MenuPick::suggestion};
    console_.answers = {true, false};
    controller().get_command("q");
    EXPECT_EQ(model_.queries.size(), 1U);
    EXPECT_EQ(console_.output, "nolu-agent: command ends with non-zero return code: 1\n");
}

TEST_F(ControllerTest, NotFoundAsksBeforeChatting) {
    struct Case {
        const char* line;
        std::vector<std::optional<bool>> answers;
        std::vector<std::string> expected_events;
        bool chats;
    };
    const std::vector<Case> cases{
        {"  ", {}, {}, false},
        {"gti status",
         {false},
         {"confirm:Command: `gti status` not found. Should we start nolu-agent chat? (Y/n)"},
         false},
        {"gti status",
         {std::nullopt},
         {"confirm:Command: `gti status` not found. Should we start nolu-agent chat? (Y/n)"},
         false},
        {" gti status ",
         {true},
         {"confirm:Command: `gti status` not found. Should we start nolu-agent chat? (Y/n)",
          "user:"},
         true},
        {"你好", {}, {"user:"}, true},  // Chinese text goes straight to the chat
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        console_ = FakeConsole();
        model_.queries.clear();
        console_.answers.assign(c.answers.begin(), c.answers.end());
        if (c.chats) {
            EXPECT_THROW(controller().not_found(c.line), base::Interrupt);
            EXPECT_EQ(model_.queries.size(), 1U);
        } else {
            controller().not_found(c.line);
            EXPECT_TRUE(model_.queries.empty());
        }
        EXPECT_EQ(console_.events, c.expected_events);
    }
}

TEST_F(ControllerTest, LongChatReplyIsShownWholeButKeptForTheHistoryOnlyUpToItsLimit) {
    constexpr std::size_t kLimit = ZelController::kHistoryReplyLimit;
    // 2.5 MiB in pieces of 64 KiB of two-byte characters, each piece ending
    // in a line feed the history copy drops.
    const std::string piece = std::string(1, 'a') + [] {
        std::string wide;
        for (int i = 0; i < 32 * 1024 - 1; ++i) {
            wide += "\xc3\xa9";  // é
        }
        return wide;
    }() + "\n";
    model_.chat_reads = {std::vector<clients::ChatPiece>(40, clients::ChatPiece{piece, false})};
    console_.lines = {"second", std::nullopt};
    EXPECT_THROW(controller().chat("tell a long story"), base::Interrupt);

    EXPECT_GE(console_.output.size(), 2 * 40 * piece.size()) << "not shown whole";
    ASSERT_EQ(model_.saved.size(), 2U);
    for (const auto& saved : model_.saved) {
        EXPECT_LE(saved.size(), kLimit);
        EXPECT_GT(saved.size(), kLimit - 2);
        EXPECT_TRUE(utils::is_valid_utf8(saved)) << "cut inside a character";
    }
    const std::string log_text = log();
    const std::string note = "reply longer than " + std::to_string(kLimit) + " bytes";
    // Once for each reply that passed the limit, not once per piece.
    const auto first = log_text.find(note);
    ASSERT_NE(first, std::string::npos) << log_text;
    const auto second = log_text.find(note, first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(log_text.find(note, second + 1), std::string::npos);
}

// Each network read's pieces reach the terminal in one write, in order and
// in their colours; nothing waits for the next read.
TEST_F(ControllerTest, ChatWritesOncePerNetworkRead) {
    using clients::ChatPiece;
    // The second read brings three answer pieces joined, "d", "gh", "i".
    model_.chat_reads = {{{"a", true}, {"\n\nb", true}, {"c", false}},
                         {{"d", false}, {"dghi", false, {1, 3, 4}}},
                         {},
                         {{"e", true}, {"f", false}}};
    EXPECT_THROW(controller().chat("q"), base::Interrupt);
    const std::string weak(terminal::ANSICOLOR::WEAKEN);
    const std::string green(terminal::ANSICOLOR::GREEN);
    EXPECT_EQ(console_.writes, (std::vector<std::string>{
                                   "- assistant: \n",
                                   weak + "思考过程：a" + weak + "\nb" + green + "c",
                                   green + "d" + green + "d" + green + "gh" + green + "i",
                                   weak + "e" + green + "f",
                                   "[end]",
                                   "\n\n",
                               }));
    EXPECT_EQ(model_.saved, std::vector<std::string>{"abcddghief"});
}

// A reply cut off by a failure still ends its answer, so what the rendering
// held reaches the terminal before the failure message.
TEST_F(ControllerTest, ChatEndsTheAnswerWhenTheReplyFails) {
    model_.chat_reads = {{{"**open", false}}};
    model_.chat_fails = true;
    EXPECT_THROW(controller().chat("q"), base::RequestError);
    const std::string green(terminal::ANSICOLOR::GREEN);
    EXPECT_EQ(console_.writes,
              (std::vector<std::string>{"- assistant: \n", green + "**open", "[end]"}));
}

TEST_F(ControllerTest, CodeAnswerOrItsAbsence) {
    model_.code_answer = "print('hi')\n";
    controller().get_code("hello in python");
    EXPECT_EQ(console_.output, "print('hi')\n\n");
    EXPECT_TRUE(console_.failures.empty());

    console_ = FakeConsole();
    model_.code_answer = "";
    EXPECT_THROW(controller().get_code("nothing"), base::Interrupt);
    EXPECT_EQ(console_.failures,
              std::vector<std::string>{"nolu-agent: Not found any suggestion\n"});
    EXPECT_EQ(console_.output, "nolu-agent: Not found any suggestion\n");
}

struct ReviseCase {
    const char* name;
    std::vector<MenuPick> picks;
    std::vector<std::optional<std::string>> revisions;
    std::vector<std::string> later_answers;
    // The chain each revision request must carry, one per request sent.
    std::vector<std::vector<RevisionStep>> expected_chains;
    std::vector<std::string> expected_menus;  // the suggestion each menu offered
    std::string expected_run;
    std::string expected_failure;
};

TEST_F(ControllerTest, RevisionsChangeTheSuggestionAndCarryEveryEarlierStep) {
    using P = MenuPick;
    const std::string stays = "nolu-agent: no command found; the suggestion stays as it was\n";
    const std::vector<ReviseCase> cases{
        {"one revision replaces the suggestion",
         {P::revise, P::suggestion},
         {"only files changed today"},
         {"find . -mtime 0"},
         {{{"ls -l", "only files changed today"}}},
         {"ls -l", "find . -mtime 0"},
         "find . -mtime 0",
         ""},
        {"two revisions carry both steps",
         {P::revise, P::revise, P::suggestion},
         {"only files changed today", "  without sudo  "},
         {"sudo find . -mtime 0", "find . -mtime 0"},
         {{{"ls -l", "only files changed today"}},
          {{"ls -l", "only files changed today"}, {"sudo find . -mtime 0", "without sudo"}}},
         {"ls -l", "sudo find . -mtime 0", "find . -mtime 0"},
         "find . -mtime 0",
         ""},
        {"an empty or cancelled revision changes nothing and sends nothing",
         {P::revise, P::revise, P::suggestion},
         {"   ", std::nullopt},
         {},
         {},
         {"ls -l", "ls -l", "ls -l"},
         "ls -l",
         ""},
        {"a reply with no command keeps the suggestion and leaves the chain",
         {P::revise, P::revise, P::suggestion},
         {"make it impossible", "sorted"},
         {"", "ls -lS"},
         {{{"ls -l", "make it impossible"}}, {{"ls -l", "sorted"}}},
         {"ls -l", "ls -l", "ls -lS"},
         "ls -lS",
         stays},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model_ = FakeModel();
        model_.cmd_answer = "ls -l";
        model_.later_cmd_answers.assign(c.later_answers.begin(), c.later_answers.end());
        console_ = FakeConsole();
        shell_ = FakeShell();
        console_.picks.assign(c.picks.begin(), c.picks.end());
        console_.revisions.assign(c.revisions.begin(), c.revisions.end());
        console_.answers = {true};
        console_.piped = "a.txt\n";
        controller().get_command("list files ");

        std::vector<std::string> expected_queries{"list files a.txt\n"};
        for (const auto& chain : c.expected_chains) {
            expected_queries.push_back(revision_request("list files a.txt\n", chain,
                                                        terminal::TerminalTools::kPipedInputLimit));
        }
        EXPECT_EQ(model_.queries, expected_queries);
        std::vector<std::string> menus;
        for (const auto& event : console_.events) {
            if (event.rfind("menu:", 0) == 0) {
                menus.push_back(event.substr(5));
            }
        }
        EXPECT_EQ(menus, c.expected_menus);
        EXPECT_EQ(shell_.ran, std::vector<std::string>{c.expected_run});
        EXPECT_EQ(console_.output, c.expected_failure);
        EXPECT_EQ(console_.spins, 1 + static_cast<int>(c.expected_chains.size()));
    }
    EXPECT_NE(log().find("[cmd] revised cmd: ls -lS\n"), std::string::npos) << log();
}

TEST_F(ControllerTest, AFailedRevisionSaysSoAndTheMenuComesBack) {
    model_.cmd_answer = "ls -l";
    console_.picks = {MenuPick::revise, MenuPick::exit};
    console_.revisions = {"sorted"};
    struct Failing final : ChatModel {
        FakeModel& inner;
        explicit Failing(FakeModel& m) : inner(m) {}
        void get_chat_response(std::string_view q, std::string_view m,
                               const std::function<void(const clients::ChatPiece&)>& p,
                               const std::function<void()>& r) override {
            inner.get_chat_response(q, m, p, r);
        }
        std::string get_cmd_response(std::string_view q, std::string_view m) override {
            if (!inner.queries.empty()) {
                throw base::HttpStatusError(429, "HTTP 429");
            }
            return inner.get_cmd_response(q, m);
        }
        std::string get_code_response(std::string_view q, std::string_view m) override {
            return inner.get_code_response(q, m);
        }
        void save_history(std::string r) override { inner.save_history(std::move(r)); }
        void get_side_answer(std::string_view q, std::string_view m,
                             const std::function<void(const clients::ChatPiece&)>& p,
                             const std::function<void()>& r) override {
            inner.get_side_answer(q, m, p, r);
        }
    } failing(model_);
    ZelController(*conf_, logger_, failing, console_, shell_).get_command("q");
    EXPECT_EQ(console_.events, (std::vector<std::string>{"menu:ls -l", "revise:", "menu:ls -l"}));
    EXPECT_EQ(console_.failures,
              std::vector<std::string>{config::ZelAgentConfig::error_msg("AI_SERVICE_429") + "\n"});
}

struct ExplainCase {
    const char* name;
    std::string suggestion;
    std::function<void()> failure;
    std::vector<std::string> expected_events;
    std::string expected_output;
    std::vector<std::string> expected_failures;
};

TEST_F(ControllerTest, ExplainingStreamsBesideTheChatWarnsAndReturnsToTheMenu) {
    const std::string warning =
        "warn:nolu-agent: warning: deletes files recursively under your home directory";
    const std::vector<ExplainCase> cases{
        {"a harmless command",
         "ls -l",
         {},
         {"menu:ls -l", "menu:ls -l", "show:ls -l", "confirm:Confirm: (Y/n)"},
         "lists\n\n",
         {}},
        {"the harm it may do follows the explanation",
         "rm -rf ~/",
         {},
         {"menu:rm -rf ~/", warning, "menu:rm -rf ~/", "show:rm -rf ~/", warning,
          "confirm:Confirm: (y/N)"},
         "lists\n\n",
         {}},
        {"Ctrl+C stops the explanation only",
         "ls -l",
         [] { throw base::Interrupt(); },
         {"menu:ls -l", "menu:ls -l", "show:ls -l", "confirm:Confirm: (Y/n)"},
         "lists\n",
         {}},
        {"a failure prints its message and the menu comes back",
         "ls -l",
         [] { throw base::RequestError("connection refused"); },
         {"menu:ls -l", "menu:ls -l", "show:ls -l", "confirm:Confirm: (Y/n)"},
         "lists\n" + config::ZelAgentConfig::error_msg("NETWORK_ERROR") + "\n",
         {config::ZelAgentConfig::error_msg("NETWORK_ERROR") + "\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model_ = FakeModel();
        model_.cmd_answer = c.suggestion;
        model_.chat_reads = {{{"lists", false}}};
        model_.side_failure = c.failure;
        console_ = FakeConsole();
        shell_ = FakeShell();
        console_.picks = {MenuPick::explain, MenuPick::suggestion};
        console_.answers = {true};
        controller().get_command("q");
        EXPECT_EQ(model_.side_queries, std::vector<std::string>{explanation_request(c.suggestion)});
        // Asked beside the chat: no chat request, nothing kept for its history.
        EXPECT_EQ(model_.queries, std::vector<std::string>{"q"});
        EXPECT_TRUE(model_.saved.empty());
        EXPECT_EQ(console_.events, c.expected_events);
        EXPECT_EQ(console_.output, c.expected_output);
        EXPECT_EQ(console_.failures, c.expected_failures);
        EXPECT_EQ(shell_.ran, std::vector<std::string>{c.suggestion});
    }
    // Shown as the chat shows an answer: in green, in one write for the read,
    // the answer ended before the blank line.
    model_ = FakeModel();
    model_.cmd_answer = "ls -l";
    model_.chat_reads = {{{"a", true}, {"b", false}}};
    console_ = FakeConsole();
    console_.picks = {MenuPick::explain, MenuPick::exit};
    controller().get_command("q");
    EXPECT_EQ(console_.writes,
              (std::vector<std::string>{std::string(terminal::ANSICOLOR::WEAKEN) + "思考过程：a" +
                                            std::string(terminal::ANSICOLOR::GREEN) + "b",
                                        "[end]", "\n\n"}));
}

}  // namespace
}  // namespace nolu::app
