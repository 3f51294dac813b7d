#include "terminal/terminal_tools.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

#include "base/control_text.hpp"
#include "base/errors.hpp"
#include "terminal/ansicolor.hpp"
#include "terminal/line_prompt.hpp"
#include "terminal/menu.hpp"
#include "terminal/text_width.hpp"

namespace nolu::terminal {

SpinnerOutput SpinnerOutput::standard_output() {
    return SpinnerOutput{stdout, ::isatty(STDOUT_FILENO) == 1};
}

Spinner::Spinner(std::string message, double delay, SpinnerOutput output)
    : message_(std::move(message)), delay_(delay), output_(output) {}

Spinner::~Spinner() { stop(); }

void Spinner::start() {
    if (!output_.is_terminal || thread_.joinable() || !is_active()) {
        return;
    }
    // Asynchronous signals (Ctrl+C above all) must reach the main thread,
    // whose waits they are meant to interrupt, never this one.
    sigset_t block;
    sigfillset(&block);
    for (const int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
        sigdelset(&block, synchronous);
    }
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &block, &previous);
    thread_ = std::thread(&Spinner::run, this);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void Spinner::stop() {
    {
        const std::lock_guard lock(mutex_);
        if (stop_event_) {
            return;
        }
        stop_event_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool Spinner::is_active() const {
    const std::lock_guard lock(mutex_);
    return !stop_event_;
}

void Spinner::run() {
    std::FILE* out = output_.stream;
    std::size_t counter = 0;
    std::unique_lock lock(mutex_);
    while (!stop_event_) {
        lock.unlock();
        const std::string frame = "\r" + message_ + "... " +
                                  std::string(spinner_symbols[counter % spinner_symbols.size()]);
        std::fwrite(frame.data(), 1, frame.size(), out);
        std::fflush(out);
        ++counter;
        lock.lock();
        wake_.wait_for(lock, delay_, [this] { return stop_event_; });
    }
    lock.unlock();
    const std::string blank =
        "\r" + std::string(terminal::count_characters(message_) + 5, ' ') + "\r";
    std::fwrite(blank.data(), 1, blank.size(), out);
    std::fflush(out);
    // Left in the buffer: it reaches the terminal with the next flushed output.
    std::fwrite(kEraseLine.data(), 1, kEraseLine.size(), out);
}

void say(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void say_error(std::string_view text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

TerminalTools::TerminalTools() = default;

TerminalTools::TerminalTools(SpinnerOutput spinner_output) : spinner_output_(spinner_output) {}

TerminalTools::~TerminalTools() = default;

void TerminalTools::print(std::string_view content, std::optional<std::string_view> color,
                          bool flush, std::string_view end) {
    messages_.product(content, color, end, flush);
}

void TerminalTools::flush() { messages_.flush(); }

void TerminalTools::print_answer(std::string_view content) { messages_.answer(content); }
void TerminalTools::print_answer_pieces(std::string_view content,
                                        const std::vector<std::size_t>& ends) {
    messages_.answer_pieces(content, ends);
}

void TerminalTools::end_answer() { messages_.end_answer(); }

void TerminalTools::render_markdown(bool on) { messages_.render_markdown(on); }

void TerminalTools::print_failure(std::string_view text) { messages_.failure(text); }

void TerminalTools::print_error(std::string_view text) { messages_.error_text(text); }
void TerminalTools::print_warning(std::string_view line) { messages_.warning(line); }

bool TerminalTools::has_terminal() { return prompts().usable(); }

std::string TerminalTools::get_stdin() {
    if (keyboard_.switched() || ::isatty(STDIN_FILENO) == 1) {
        return "";
    }
    std::string text;
    std::array<char, 65536> buffer{};
    for (;;) {
        if (!terminal::wait_for_input(STDIN_FILENO)) {
            throw base::Interrupt();
        }
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n > 0) {
            // Refused at once, without reading on: `yes | nolu-agent chat`
            // never ends, and whatever is read would also be sent and logged.
            if (text.size() + static_cast<std::size_t>(n) > kPipedInputLimit) {
                throw base::InputLimitError("piped input", kPipedInputLimit);
            }
            text.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            break;  // end of input; an unreadable standard input holds no more text either
        }
    }
    keyboard_.switch_to_tty();
    return text;
}

bool TerminalTools::_not_empty_validator(std::string_view text) {
    return !terminal::is_blank(text);
}

std::optional<std::string> TerminalTools::get_user_input() {
    terminal::LinePromptOptions options;
    options.validator = [](std::string_view text) -> std::optional<std::string> {
        if (_not_empty_validator(text)) {
            return std::nullopt;
        }
        return "Please enter a non-empty value, enter 'exit' or Ctrl + C to exit.";
    };
    options.remember = true;
    return terminal::read_line(prompts(), "user:\n", options);
}

std::pair<bool, std::string> TerminalTools::display_and_make_choice(const std::string& response) {
    std::string command = response;
    switch (choose_command(response)) {
        case CommandPick::exit:
            return {false, std::string(OPT_EXIT)};
        case CommandPick::edit: {
            auto edited = edit_command(response);
            if (!edited) {
                return {false, ""};  // a cancelled edit declines the command
            }
            command = std::move(*edited);
            break;
        }
        case CommandPick::suggestion:
        case CommandPick::explain:  // choose_command offers neither action
        case CommandPick::revise:
            break;
    }
    show_command(command);
    const auto accepted = confirm(std::string(kConfirmRun), true);
    return {accepted.value_or(false), command};
}

CommandPick TerminalTools::choose_command(const std::string& response) {
    const std::vector<std::string> choices{response, std::string(EDIT_BFORE_EXEC),
                                           std::string(OPT_EXIT)};
    const auto picked = terminal::choose(prompts(), "Choose a command:", choices);
    if (!picked) {
        throw base::Interrupt();
    }
    const std::string& choice = choices[*picked];
    if (choice == OPT_EXIT) {
        return CommandPick::exit;
    }
    return choice == EDIT_BFORE_EXEC ? CommandPick::edit : CommandPick::suggestion;
}

CommandPick TerminalTools::choose_or_act(const std::string& response) {
    static const std::vector<terminal::MenuAction> actions{{'?', 'e', "explain"},
                                                           {'r', 'r', "revise"}};
    const std::vector<std::string> choices{response, std::string(EDIT_BFORE_EXEC),
                                           std::string(OPT_EXIT)};
    const auto outcome =
        terminal::choose_or_act(prompts(), "Choose a command:", choices, actions, menu_highlight_);
    if (!outcome) {
        throw base::Interrupt();
    }
    if (outcome->action) {
        menu_highlight_ = outcome->highlight;
        return *outcome->action == 0 ? CommandPick::explain : CommandPick::revise;
    }
    menu_highlight_ = 0;
    const std::string& choice = choices[outcome->highlight];
    if (choice == OPT_EXIT) {
        return CommandPick::exit;
    }
    return choice == EDIT_BFORE_EXEC ? CommandPick::edit : CommandPick::suggestion;
}

std::optional<std::string> TerminalTools::revise_command() {
    terminal::LinePromptOptions options;
    options.discard_typeahead = true;
    return terminal::read_line(prompts(), "Revise: ", options);
}

std::optional<std::string> TerminalTools::edit_command(const std::string& command) {
    terminal::LinePromptOptions options;
    // The line to edit is drawn by readline as it is: a control or bidi
    // character in the suggestion would act on the terminal or show the
    // line in another order. Shown visibly, it is the user's to keep or delete.
    options.prefill = base::escape_controls(command, base::LineEnds::shown);
    options.discard_typeahead = true;
    return terminal::read_line(prompts(), "Edit Prompt: ", options);
}

void TerminalTools::show_command(const std::string& command) {
    prompts().require_usable();
    if (command.empty()) {
        return;
    }
    std::string shown;
    for (const auto& line :
         terminal::wrap_to_width("Command: " + visible_text(command), keyboard_.columns() - 1)) {
        shown += line + "\r\n";
    }
    keyboard_.write(shown);
}

void TerminalTools::notice(std::string_view line, std::string_view color) {
    prompts().require_usable();
    // One line by contract: a line feed in a word the command quotes must
    // not start a line of its own that looks like the program's.
    std::string shown;
    if (keyboard_.colour()) {
        shown.append(color).append(visible_text(line)).append(ANSICOLOR::RESET);
    } else {
        shown.append(visible_text(line));
    }
    keyboard_.write(shown + "\r\n");
}

void TerminalTools::aside(std::string_view line) {
    const bool spinning = spinner_ && spinner_->is_active();
    if (spinning) {
        stop_spining();
    }
    messages_.aside(line);
    if (spinning) {
        start_spinning();
    }
}

std::optional<bool> TerminalTools::confirm(const std::string& msg, bool default_answer) {
    // The question right before a command runs takes its whole line: the
    // Enter after a y must not reach a command that reads the terminal.
    const auto end = msg == kConfirmRun ? AnswerEnd::line : AnswerEnd::key;
    return terminal::ask_yes_no(prompts(), msg, default_answer, end);
}

void TerminalTools::start_spinning(const std::string& msg, double delay) {
    if (spinner_ && spinner_->is_active()) {
        return;
    }
    spinner_.reset();
    spinner_.emplace(msg, delay, spinner_output_.value_or(default_spinner_output()));
    spinner_->start();
}

terminal::Keyboard& TerminalTools::prompts() {
    keyboard_.prepare();
    return keyboard_;
}

SpinnerOutput TerminalTools::default_spinner_output() {
    // Beside the prompts: standard output when that is the terminal, else
    // the terminal the prompts draw on.
    SpinnerOutput output = SpinnerOutput::standard_output();
    if (!output.is_terminal) {
        keyboard_.prepare();
        output = SpinnerOutput{keyboard_.out_stream(), keyboard_.draws_on_terminal()};
    }
    output.is_terminal = output.is_terminal && !keyboard_.dumb();
    return output;
}

void TerminalTools::stop_spining() {
    if (!spinner_) {
        return;
    }
    spinner_->stop();
    spinner_.reset();
}

}  // namespace nolu::terminal
