#pragma once

// Everything the command controller does with the terminal: coloured output,
// piped input followed by the switch to the keyboard, the interactive prompts
// (free text, the three-way choice for a suggested command, yes/no) and the
// progress spinner.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "terminal/keyboard.hpp"
#include "terminal/messages.hpp"

namespace nolu::terminal {

// Where a spinner draws, and whether that is a terminal that can take its
// frames (not TERM=dumb). Nothing is drawn on anything else, so output
// redirected to a file stays clean.
struct SpinnerOutput {
    std::FILE* stream = stdout;
    bool is_terminal = false;

    // Standard output, a terminal when isatty(1) says so.
    static SpinnerOutput standard_output();
};

// Spinner animates one line ("message... |") from a background thread while
// the main thread waits. The thread is owned: stop() and the destructor join it.
class Spinner {
  public:
    static constexpr std::array<std::string_view, 4> spinner_symbols{"|", "/", "-", "\\"};

    explicit Spinner(std::string message = "处理中", double delay = 0.1,
                     SpinnerOutput output = SpinnerOutput::standard_output());
    ~Spinner();
    Spinner(const Spinner&) = delete;
    Spinner& operator=(const Spinner&) = delete;

    // Starts the drawing thread (none when the output is not a terminal).
    void start();
    // Sets the stop flag, wakes the thread and waits for it to blank the line
    // and end. Returns at once when already stopped.
    void stop();
    // True until stop() has been called; the flag is never cleared again.
    [[nodiscard]] bool is_active() const;

  private:
    void run();

    std::string message_;
    std::chrono::duration<double> delay_;
    SpinnerOutput output_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_event_ = false;  // guarded by mutex_
    std::thread thread_;
};

// The entry picked in the menu of a suggested command.
// Two keys act on the suggestion wherever the highlight is: explain it, revise it.
enum class CommandPick { suggestion, edit, exit, explain, revise };

// Writes `text` to standard output as it is and flushes: for the messages
// written where no TerminalTools exists (start-up failures, the failure
// boundary, command-line mistakes).
void say(std::string_view text);
// The same on standard error.
void say_error(std::string_view text);

class TerminalTools {
  public:
    static constexpr std::string_view EDIT_BFORE_EXEC = "Edit command before execute";
    static constexpr std::string_view OPT_EXIT = "Exit";
    // The question asked right before an accepted command runs.
    static constexpr std::string_view kConfirmRun = "Confirm:";

    TerminalTools();
    // For tests: the spinner draws on `spinner_output` instead of standard output.
    explicit TerminalTools(SpinnerOutput spinner_output);
    ~TerminalTools();
    TerminalTools(const TerminalTools&) = delete;
    TerminalTools& operator=(const TerminalTools&) = delete;

    // Writes `content` to standard output, wrapped in `color` and the reset
    // sequence when a colour is given and colour is on, then `end`. On a
    // terminal control characters are shown escaped. Without `flush` the text
    // is held back (in order) until flush() or the next print with `flush`,
    // which write everything held back and their own text with one write.
    void print(std::string_view content, std::optional<std::string_view> color = std::nullopt,
               bool flush = true, std::string_view end = "\n");
    // Writes what print held back, with one write; nothing when there is none.
    void flush();
    // A piece of a chat answer, held back as print without flush holds it:
    // green, or rendered as Markdown once render_markdown(true) was called
    // and colour is on.
    void print_answer(std::string_view content);
    // print_answer of each piece in turn (see Messages::answer_pieces).
    void print_answer_pieces(std::string_view content, const std::vector<std::size_t>& ends);
    // The answer is complete: what its rendering held back is released to
    // the next flush.
    void end_answer();
    void render_markdown(bool on);
    // A failure message on standard output, and on standard error too when
    // only that is a terminal.
    void print_failure(std::string_view text);
    // `text` as it is on standard error, controls shown escaped.
    void print_error(std::string_view text);
    // One line that warns, on standard error: red where that has colour.
    void print_warning(std::string_view line);
    // Whether the prompts have a terminal to read keys from and draw on.
    [[nodiscard]] bool has_terminal();

    // Piped input past this many bytes is refused.
    static constexpr std::size_t kPipedInputLimit = std::size_t{1024} * 1024;

    // The bytes piped into standard input, exactly as read, or "" when
    // standard input is a terminal or has been read before. More than
    // kPipedInputLimit bytes raise InputLimitError as soon as the limit is
    // passed, without reading further. After reading,
    // the prompts use "/dev/tty"; standard input itself stays the drained
    // pipe, so commands run later see end of file there. Ctrl+C while waiting
    // for the pipe raises Interrupt.
    std::string get_stdin();

    // The chat input prompt "user:\n". Blank input is refused with a message
    // and the prompt stays open. Nothing when the user cancels.
    std::optional<std::string> get_user_input();

    // Menu of the suggestion, EDIT_BFORE_EXEC and OPT_EXIT, then "Confirm:".
    // Returns whether to run the command, and the command text: (false,
    // "Exit") for Exit, (false, "") for a cancelled edit. A cancelled menu
    // raises Interrupt.
    std::pair<bool, std::string> display_and_make_choice(const std::string& response);

    // The steps of display_and_make_choice, for callers that act between
    // them. The menu: a cancelled menu raises Interrupt; an entry is picked
    // by its text, so a suggestion reading "Exit" is the Exit entry.
    CommandPick choose_command(const std::string& response);
    // choose_command() that also takes '?' (explain) and 'r' (revise), named
    // in a dim line under the items and offered as letters (e, r) in the
    // numbered list. The menu that follows an action starts with the
    // highlight where the action left it.
    CommandPick choose_or_act(const std::string& response);
    // "Edit Prompt: " prefilled with `command`; nothing when cancelled.
    std::optional<std::string> edit_command(const std::string& command);
    // "Revise: ", empty: how the user wants the suggestion changed. Nothing
    // when cancelled.
    std::optional<std::string> revise_command();
    // The whole command about to be confirmed, wrapped over as many lines as
    // it needs and with invisible content made visible. Nothing for "".
    void show_command(const std::string& command);
    // One line about the command to confirm, in `color` where colour is on,
    // drawn where the prompts are.
    void notice(std::string_view line, std::string_view color);

    // One dim line (Messages::aside) written while a spinner may be
    // drawing: the spinner steps aside for it and carries on below.
    void aside(std::string_view line);

    // "msg (Y/n) " or "msg (y/N) "; y, n, or Enter for the default. Nothing
    // on Ctrl+C or Ctrl+D.
    std::optional<bool> confirm(const std::string& msg, bool default_answer = true);

    // Starts a spinner unless one is already running.
    void start_spinning(const std::string& msg = "Processing", double delay = 0.2);
    // Stops the spinner, if any, and waits for its thread. Harmless when idle.
    void stop_spining();

    static bool _not_empty_validator(std::string_view text);

  private:
    [[nodiscard]] SpinnerOutput default_spinner_output();
    // The keyboard, ready to draw a prompt.
    terminal::Keyboard& prompts();

    Messages messages_ = Messages::standard();
    terminal::Keyboard keyboard_;
    std::optional<SpinnerOutput> spinner_output_;
    std::optional<Spinner> spinner_;
    std::size_t menu_highlight_ = 0;  // where the last action left the menu's highlight
};

}  // namespace nolu::terminal
