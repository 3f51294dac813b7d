#pragma once

// The controller's view of the outside world: the AI service, the user's
// terminal and the shell. Each is a small interface so the command flow can
// be driven by fakes in unit tests; the real implementations are Model,
// TerminalConsole and SystemShell.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/chat_piece.hpp"
#include "safety/classifier.hpp"

namespace nolu::app {

// Answers from the AI service. An empty `model` means the configured model
// of that kind.
class ChatModel {
  public:
    virtual ~ChatModel() = default;
    // Calls `on_piece` for each piece of the streamed reply and `on_read_end`
    // after the pieces that one network read brought.
    virtual void get_chat_response(std::string_view query, std::string_view model,
                                   const std::function<void(const clients::ChatPiece&)>& on_piece,
                                   const std::function<void()>& on_read_end) = 0;
    [[nodiscard]] virtual std::string get_cmd_response(std::string_view query,
                                                       std::string_view model) = 0;
    [[nodiscard]] virtual std::string get_code_response(std::string_view query,
                                                        std::string_view model) = 0;
    virtual void save_history(std::string response) = 0;
    // A streamed answer to `query` that stands apart from any conversation:
    // it neither joins the chat that may follow nor starts it (no session id
    // sent or kept, nothing added to a history). For explaining a suggested
    // command before it runs.
    virtual void get_side_answer(std::string_view query, std::string_view model,
                                 const std::function<void(const clients::ChatPiece&)>& on_piece,
                                 const std::function<void()>& on_read_end) = 0;
};

// The entry picked in the menu of a suggested command, or one of the two keys
// that act on the suggestion wherever the highlight is.
enum class MenuPick { suggestion, edit, exit, explain, revise };

// Everything the controller does with the user's terminal.
class Console {
  public:
    virtual ~Console() = default;
    // `content` in `color` (when given), then `end`.
    virtual void print(std::string_view content, std::optional<std::string_view> color,
                       std::string_view end) = 0;
    void print(std::string_view content) { print(content, std::nullopt, "\n"); }
    // `content` in `color` (when given), held back until flush() or the next
    // print, so that many pieces leave in one write.
    virtual void print_unflushed(std::string_view content,
                                 std::optional<std::string_view> color) = 0;
    // A piece of the chat's answer (green, or rendered), held back as
    // print_unflushed holds text.
    virtual void print_answer(std::string_view content) = 0;
    // Several pieces of the answer at once, as print_answer of each in turn:
    // `content` is the pieces joined, `ends` where each ends, and none holds
    // a control character.
    virtual void print_answer_pieces(std::string_view content,
                                     const std::vector<std::size_t>& ends) {
        std::size_t from = 0;
        for (const std::size_t end : ends) {
            print_answer(content.substr(from, end - from));
            from = end;
        }
    }
    // The answer is complete: whatever its rendering still holds joins what
    // the next flush() writes.
    virtual void end_answer() = 0;
    // Writes whatever print_unflushed holds back.
    virtual void flush() = 0;
    // A failure message (ending in its line feed), where the user sees it
    // even when standard output goes to a file.
    virtual void print_failure(std::string_view text) = 0;
    // `text` (ending in its line feed) on standard error, controls shown
    // escaped: what must stay out of standard output.
    virtual void diagnostic(std::string_view text) = 0;
    // One line (without its line feed) that warns, on standard error, in red
    // where standard error is a terminal with colour on; plain elsewhere.
    virtual void diagnostic_warning(std::string_view line) = 0;
    // Whether there is a terminal to ask on and draw the prompts on.
    [[nodiscard]] virtual bool has_terminal() = 0;
    // Text piped into standard input ("" when none); afterwards the prompts
    // read the keyboard.
    virtual std::string get_stdin() = 0;
    // The chat's "user:" prompt; nothing when the user cancels.
    virtual std::optional<std::string> get_user_input() = 0;
    // The menu for `suggestion`. A cancelled menu raises Interrupt. After
    // explain or revise the next menu starts with the same highlight.
    virtual MenuPick choose_command(const std::string& suggestion) = 0;
    // "Edit Prompt:" prefilled with `command`; nothing when cancelled.
    virtual std::optional<std::string> edit_command(const std::string& command) = 0;
    // "Revise:": how the user wants the suggestion changed; nothing when cancelled.
    virtual std::optional<std::string> revise_command() = 0;
    // Shows the whole command that "Confirm:" is about to ask for.
    virtual void show_command(const std::string& command) = 0;
    // One line that warns of harm the accepted command may do (in red).
    virtual void warn(std::string_view line) = 0;
    // One line of information about the accepted command.
    virtual void note(std::string_view line) = 0;
    // A yes/no question; nothing on Ctrl+C or Ctrl+D.
    virtual std::optional<bool> confirm(const std::string& msg, bool default_answer) = 0;
    virtual void start_spinning() = 0;
    virtual void stop_spinning() = 0;
};

// What an accepted command left behind.
struct ShellResult {
    int status = 0;  // exit status, or 128+N when killed by signal N
    // The last part of what the command wrote to each stream, as plain text.
    std::string stdout_text;
    std::string stderr_text;
    // How much the command wrote to each stream in all.
    std::uint64_t stdout_written = 0;
    std::uint64_t stderr_written = 0;
    // Why the output could not be captured; "" when it was.
    std::string capture_error;
    // Why the command could not be left for the shell's history; "" when it
    // was, or when no shell asked for it.
    std::string history_error;
};

// Runs an accepted command line in the user's terminal (and, when the shell
// integration asks for it, leaves it for the shell's history first), and says
// beforehand what it can tell of the line from its text and the PATH.
class ShellRunner {
  public:
    virtual ~ShellRunner() = default;
    virtual ShellResult run(const std::string& command) = 0;
    // What the command may destroy or weaken, each finding once, in order.
    [[nodiscard]] virtual std::vector<safety::Finding> judge(const std::string& command) = 0;
    // The programs the command starts that the shell running it would not
    // find; none when that cannot be known.
    [[nodiscard]] virtual std::vector<std::string> missing_programs(const std::string& command) = 0;
};

}  // namespace nolu::app
