#include "app/controller.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "base/control_text.hpp"
#include "base/errors.hpp"
#include "base/interrupt.hpp"
#include "base/logger.hpp"
#include "safety/classifier.hpp"
#include "terminal/ansicolor.hpp"
#include "terminal/terminal_tools.hpp"
#include "utils/text.hpp"

namespace nolu::app {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Appends `piece` to the reply kept for the history, up to kHistoryReplyLimit
// bytes, cut where a character starts. Returns false once something was left out.
bool append_capped(std::string& reply, std::string_view piece) {
    const std::size_t room = ZelController::kHistoryReplyLimit - reply.size();
    if (piece.size() <= room) {
        reply.append(piece);
        return true;
    }
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(piece[cut]) & 0xC0U) == 0x80U) {
        --cut;
    }
    reply.append(piece.substr(0, cut));
    return false;
}

// Whatever pieces are held back, and whatever the answer's rendering still
// holds, reach the terminal however the reply ends.
class FlushOnExit {
  public:
    explicit FlushOnExit(Console& console) : console_(console) {}
    ~FlushOnExit() {
        console_.end_answer();
        console_.flush();
    }
    FlushOnExit(const FlushOnExit&) = delete;
    FlushOnExit& operator=(const FlushOnExit&) = delete;

  private:
    Console& console_;
};

// "N bytes kept of M written", for the access log.
std::string captured_size(std::size_t kept, std::uint64_t written) {
    return std::to_string(kept) + " bytes kept of " + std::to_string(written) + " written";
}

// Each "\n\n" becomes "\n", in one left-to-right pass.
std::string collapse_blank_lines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
        }
    }
    return out;
}

}  // namespace

ZelController::ZelController(const config::ZelAgentConfig& conf, base::Logger& logger,
                             ChatModel& model, Console& console, ShellRunner& shell)
    : conf_(conf), logger_(logger), model_(model), console_(console), shell_(shell) {}

void ZelController::help(bool on_error) {
    const std::string exec(conf_.exec_name());
    std::string text;
    text += "Usage: " + exec + " <command> <prompt>\n";
    text += "Talk to AI assisant in shell console.\n";
    text += "Commands:\n";
    text += "  help: show this help message and exit\n";
    text += "\n";
    text += "  chat: chat with AI assistant\n";
    text += "    ├── usage: " + exec + " chat <prompt>\n";
    text += "    ├── example: " + exec + " chat 'how to output `Hello, World!` in python'\n";
    text +=
        "    └── example: dnf query 2>&1 | " + exec + " chat 'what does the error message mean?'\n";
    text += "\n";
    text += "  cmd: generate a command to execute by inputing one sentence\n";
    text += "    ├── usage: " + exec + " cmd <prompt>\n";
    text += "    ├── example: " + exec + " cmd 'how to output Hello, World!'\n";
    text += "    └── example: ls ./ | " + exec + " cmd 'how to compare the file difference?'\n";
    text += "\n";
    text += "  code: generate code by AI assistant\n";
    text += "    ├── usage: " + exec + " code <prompt>\n";
    text += "    ├── example: " + exec + " code 'how to output `Hello, World!` in python'\n";
    if (on_error) {
        console_.diagnostic(text);
    } else {
        console_.print(text, std::nullopt, "");
    }
}

void ZelController::version() {
    console_.print(std::string(conf_.exec_name()) + " VERSION: " + std::string(conf_.version()));
}

void ZelController::chat(std::string prompt, const std::string& model) {
    prompt += console_.get_stdin();
    std::optional<std::string> current = prompt;
    if (prompt.empty()) {
        if (!console_.has_terminal()) {
            throw base::Refused(
                "there is no terminal to ask on: give the question as an argument or on "
                "standard input");
        }
        current = console_.get_user_input();
    }
    for (;;) {
        // Nothing is trimmed: " exit" or piped "exit\n" is sent like any text.
        if (!current || current->empty() || equals_ignoring_case(*current, "exit")) {
            throw base::Interrupt();
        }
        console_.print("- assistant: ");
        console_.start_spinning();
        std::string reply = show_streamed_reply([&](const auto& on_piece, const auto& on_read_end) {
            model_.get_chat_response(*current, model, on_piece, on_read_end);
        });
        console_.stop_spinning();
        console_.print("\n");
        model_.save_history(std::move(reply));
        // A script or cron job has no keyboard for a next question: the
        // answer it asked for is the whole conversation.
        if (!console_.has_terminal()) {
            console_.diagnostic(std::string(conf_.exec_name()) +
                                ": no terminal to read a next question from; the chat ends\n");
            return;
        }
        current = console_.get_user_input();
    }
}

std::string ZelController::show_streamed_reply(
    const std::function<void(const std::function<void(const clients::ChatPiece&)>&,
                             const std::function<void()>&)>& request) {
    // Room for the longest reply kept, taken at once: memory the reply never
    // reaches is never touched, and a long reply is not copied each time it
    // outgrows its buffer (every copy touches fresh pages).
    std::string reply;
    reply.reserve(kHistoryReplyLimit);
    bool first_piece = true;
    bool first_reasoning = true;
    bool reply_capped = false;
    // The pieces of one network read are written together, with one
    // write; none waits for a later read.
    const auto on_piece = [&](const clients::ChatPiece& piece) {
        if (first_piece) {
            console_.stop_spinning();
            first_piece = false;
        }
        std::string collapsed;
        const std::string* content = &piece.content;
        if (!piece.ends.empty()) {
            // Pieces without a control character: the history takes them
            // joined, as it would one by one, since there is no line feed
            // to trim off any of them.
            console_.print_answer_pieces(piece.content, piece.ends);
        } else if (piece.reasoning) {
            collapsed = collapse_blank_lines(piece.content);
            content = &collapsed;
            console_.print_unflushed(first_reasoning ? "思考过程：" + collapsed : collapsed,
                                     terminal::ANSICOLOR::WEAKEN);
            first_reasoning = false;
        } else {
            console_.print_answer(piece.content);
        }
        // The screen gets the whole reply; the copy kept for the
        // history stops growing at its limit.
        if (!reply_capped && !append_capped(reply, utils::trim(*content, "\n"))) {
            reply_capped = true;
            logger_.info("[chat] reply longer than " + std::to_string(kHistoryReplyLimit) +
                         " bytes: the history keeps only its first " +
                         std::to_string(kHistoryReplyLimit) + " bytes");
        }
    };
    const FlushOnExit flush_pieces(console_);
    request(on_piece, [&] { console_.flush(); });
    // A short reply, nearly every one, gives the room back, since the
    // history keeps it for the rest of the chat.
    constexpr std::size_t kShortReply = std::size_t{64} * 1024;
    if (reply.size() < kShortReply) {
        reply.shrink_to_fit();
    }
    return reply;
}

void ZelController::not_found(const std::string& prompt) {
    const std::string line(utils::trim(prompt));
    if (line.empty()) {
        return;
    }
    if (utils::is_chinese_start(line)) {
        chat(line);
        return;
    }
    const std::string question = "Command: `" + line + "` not found. Should we start " +
                                 std::string(conf_.exec_name()) + " chat?";
    if (console_.confirm(question, true).value_or(false)) {
        chat(line);
    }
}

void ZelController::get_code(std::string user_input, const std::string& model) {
    user_input += console_.get_stdin();
    if (user_input.empty()) {
        help();
        return;
    }
    console_.start_spinning();
    const std::string answer = model_.get_code_response(user_input, model);
    console_.stop_spinning();
    if (answer.empty()) {
        console_.print_failure(std::string(conf_.exec_name()) + ": Not found any suggestion\n");
        throw base::Interrupt();
    }
    console_.print(answer);
}

void ZelController::get_command(std::string user_input, const std::string& model) {
    user_input += console_.get_stdin();
    if (user_input.empty()) {
        help();
        return;
    }
    // The menu and "Confirm:" need a terminal; without one the answer could
    // never be used, so nothing is asked for.
    if (!console_.has_terminal()) {
        throw base::Refused("there is no terminal to ask on: for scripts, `" +
                            std::string(conf_.exec_name()) +
                            " cmd --print` writes the suggested command to standard output");
    }
    console_.start_spinning();
    const std::string answer = model_.get_cmd_response(user_input, model);
    console_.stop_spinning();
    if (answer.empty()) {
        console_.print_failure(std::string(conf_.exec_name()) + ": no command found\n\n");
        return;
    }
    const Choice choice = choose(user_input, answer, model);
    if (choice.kind != Choice::Kind::run) {
        logger_.info("[cmd] use choose not to exec cmd: " + choice.command);
        return;
    }
    execute(choice.command);
}

void ZelController::print_command(std::string user_input, const std::string& model) {
    user_input += console_.get_stdin();
    // Standard output carries a found command and nothing else: a caller
    // that reads it must never take a message for a command.
    if (user_input.empty()) {
        help(true);
        return;
    }
    std::string answer = model_.get_cmd_response(user_input, model);
    // The one line feed that ends the output is the program's own, so the
    // text a caller strips it from is the command exactly.
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) {
        answer.pop_back();
    }
    if (answer.empty()) {
        console_.diagnostic(std::string(conf_.exec_name()) + ": no command found\n");
        return;
    }
    // A line break would make it several commands on the edit line it goes
    // to, and a control or invisible character could act on the terminal or
    // hide what runs. Such a suggestion is refused, not printed altered.
    if (base::needs_escaping(answer, base::LineEnds::shown)) {
        logger_.info("[cmd] refused to print cmd: " + answer);
        throw base::Refused(
            "the suggested command is not one line of plain text (shown here with its line "
            "breaks and invisible characters made visible), so it is not printed: " +
            base::escape_controls(answer, base::LineEnds::shown));
    }
    // The warning goes where the user of a script or of the key binding sees
    // it and a reader of standard output never does: one line on standard
    // error, before the command is handed over.
    const auto findings = shell_.judge(answer);
    if (!findings.empty()) {
        std::string line = std::string(conf_.exec_name()) + ": warning: ";
        for (std::size_t i = 0; i < findings.size(); ++i) {
            line += (i == 0 ? "" : "; ") + findings[i].reason;
            logger_.warning("[cmd] " + std::string(safety::to_string(findings[i].kind)) + " (" +
                            findings[i].reason + "): " + answer);
        }
        console_.diagnostic_warning(line);
    }
    logger_.info("[cmd] print cmd: " + answer);
    console_.print(answer);
}

Choice ZelController::choose(const std::string& sentence, std::string suggestion,
                             const std::string& model) {
    std::vector<RevisionStep> steps;
    std::string command;
    for (bool decided = false; !decided;) {
        switch (console_.choose_command(suggestion)) {
            case MenuPick::exit:
                return {Choice::Kind::exit, "Exit"};
            case MenuPick::edit: {
                auto edited = console_.edit_command(suggestion);
                if (!edited) {
                    return {Choice::Kind::edit_cancelled, ""};
                }
                command = std::move(*edited);
                decided = true;
                break;
            }
            case MenuPick::suggestion:
                command = suggestion;
                decided = true;
                break;
            case MenuPick::explain:
                explain(suggestion, model);
                break;
            case MenuPick::revise:
                revise(sentence, steps, suggestion, model);
                break;
        }
    }
    // What runs is shown whole first: the menu line may have been cut to the
    // terminal's width, and blanks or invisible characters may hide a part.
    console_.show_command(command);
    const bool harmful = warn_before_running(command);
    const bool accepted = console_.confirm("Confirm:", !harmful).value_or(false);
    // An edit cleared to nothing leaves nothing to run: that counts as declining.
    if (!accepted || command.empty()) {
        return {Choice::Kind::declined, command};
    }
    return {Choice::Kind::run, command};
}

void ZelController::explain(const std::string& command, const std::string& model) {
    logger_.info("[cmd] explain cmd: " + command);
    console_.start_spinning();
    bool mid_line = false;  // part of the explanation is on the line a failure would share
    const bool answered = survive_failure(
        [&] {
            static_cast<void>(
                show_streamed_reply([&](const auto& on_piece, const auto& on_read_end) {
                    model_.get_side_answer(
                        explanation_request(command), model,
                        [&](const clients::ChatPiece& piece) {
                            mid_line = true;
                            on_piece(piece);
                        },
                        on_read_end);
                }));
        },
        mid_line);
    console_.stop_spinning();
    if (answered) {
        console_.print("\n");
    }
    static_cast<void>(warn_of_harm(command));
}

void ZelController::revise(const std::string& sentence, std::vector<RevisionStep>& steps,
                           std::string& suggestion, const std::string& model) {
    const auto instruction = console_.revise_command();
    if (!instruction || utils::trim(*instruction).empty()) {
        return;
    }
    steps.push_back({suggestion, std::string(utils::trim(*instruction))});
    const std::string request =
        revision_request(sentence, steps, terminal::TerminalTools::kPipedInputLimit);
    std::string answer;
    console_.start_spinning();
    const bool answered =
        survive_failure([&] { answer = model_.get_cmd_response(request, model); }, false);
    console_.stop_spinning();
    if (!answered || answer.empty()) {
        // A step that led nowhere is not part of the chain the next one carries.
        steps.pop_back();
        if (answered) {
            console_.print_failure(std::string(conf_.exec_name()) +
                                   ": no command found; the suggestion stays as it was\n");
        }
        return;
    }
    logger_.info("[cmd] revised cmd: " + answer);
    suggestion = std::move(answer);
}

bool ZelController::survive_failure(const std::function<void()>& request, const bool& mid_line) {
    const auto say = [&](const std::string& key) {
        logger_.error("request ai provider get excepiton", base::describe_current_exception());
        console_.stop_spinning();
        if (mid_line) {
            console_.print("");
        }
        console_.print_failure(config::ZelAgentConfig::error_msg(key) + "\n");
    };
    try {
        request();
        return true;
    } catch (const base::HttpStatusError& e) {
        say("AI_SERVICE_" + std::to_string(e.status()));
    } catch (const base::RequestError&) {
        say("NETWORK_ERROR");
    } catch (const base::ReplyFormatError&) {
        say("UNKNOWN_ERROR");
    } catch (const base::Interrupt&) {
        // Ctrl+C stops this request only; the menu is still waiting.
        base::clear_interrupt();
        console_.stop_spinning();
        console_.print("");
    }
    return false;
}

bool ZelController::warn_of_harm(const std::string& command) {
    const std::string exec(conf_.exec_name());
    const auto findings = shell_.judge(command);
    for (const auto& finding : findings) {
        console_.warn(exec + ": warning: " + finding.reason);
        logger_.warning("[cmd] " + std::string(safety::to_string(finding.kind)) + " (" +
                        finding.reason + "): " + command);
    }
    return !findings.empty();
}

bool ZelController::warn_before_running(const std::string& command) {
    const std::string exec(conf_.exec_name());
    const bool harmful = warn_of_harm(command);
    for (const auto& program : shell_.missing_programs(command)) {
        console_.note(exec + ": note: '" + program + "' is not installed");
        logger_.warning("[cmd] not-installed (" + program + "): " + command);
    }
    return harmful;
}

void ZelController::execute(const std::string& command) {
    const std::string exec(conf_.exec_name());
    logger_.info("[cmd] try to exec cmd: " + command);
    const ShellResult result = shell_.run(command);
    if (!result.capture_error.empty()) {
        logger_.info("[cmd] output of the command not captured: " + result.capture_error);
    }
    if (!result.history_error.empty()) {
        logger_.warning("[cmd] command not left for the shell's history: " + result.history_error);
    }
    const int status = result.status;
    if (status == 0) {
        logger_.info(exec + " command `" + command + "` execute success");
        return;
    }
    const std::string message =
        exec + ": command ends with non-zero return code: " + std::to_string(status);
    console_.print(message);
    // Only the sizes of what was captured: the text itself can hold secrets.
    logger_.error(
        message, "CommandFailed: /bin/sh -c '" + command + "' returned non-zero exit status " +
                     std::to_string(status) + ".\nCaptured: stderr " +
                     captured_size(result.stderr_text.size(), result.stderr_written) + ", stdout " +
                     captured_size(result.stdout_text.size(), result.stdout_written));
    if (console_.confirm("Would you like to resolve this error using AI chat?", true)
            .value_or(false)) {
        chat("命令行: " + command + " 执行后返回: " + std::to_string(status) + " 以及错误输出: " +
             result.stderr_text + " 和标准输出: " + result.stdout_text + "，请你告诉我是为什么?");
    }
}

}  // namespace nolu::app
