#include "terminal/line_prompt.hpp"

// readline's headers need FILE declared first.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
// clang-format off
#include <readline/readline.h>
#include <readline/history.h>
// clang-format on

#include "base/interrupt.hpp"
#include "base/terminal_restore.hpp"
#include "terminal/ansicolor.hpp"
#include "terminal/mode_guard.hpp"
#include "terminal/text_width.hpp"

namespace nolu::terminal {
namespace {

// The prompt being read. readline's callbacks carry no context, and readline
// itself is one per process, so the open prompt is reachable from here while
// (and only while) read_line runs.
struct Session {
    const LinePromptOptions* options = nullptr;
    const Keyboard* keyboard = nullptr;
    std::optional<std::string> line;
    bool done = false;
    bool refusal_shown = false;
};
Session* g_session = nullptr;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void emit(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), rl_outstream);
    std::fflush(rl_outstream);
}

// Escape sequences written in octal: a hex escape would swallow the letter.
constexpr std::string_view kSaveCursor = "\0337";
constexpr std::string_view kRestoreCursor = "\0338";
constexpr std::string_view kIndex = "\033D";  // down one line, scrolling at the bottom
constexpr std::string_view kUp = "\033[A";
constexpr std::string_view kDown = "\033[B";
constexpr std::string_view kPasteOff = "\033[?2004l";

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (const auto part : parts) {
        out.append(part);
    }
    return out;
}

// Shows the refusal on the line under the input and puts the cursor back at
// the end of the input. Index then cursor-up makes sure that line exists
// (scrolling at the bottom of the screen) without losing the column.
void show_refusal(Session& session, const std::string& text) {
    rl_point = rl_end;
    rl_redisplay();
    const Keyboard& keyboard = *session.keyboard;
    const std::string shown = fit_to_width(text, keyboard.columns() - 1);
    if (keyboard.dumb()) {
        // No cursor movement: the message goes on a line of its own and the
        // prompt is drawn again below it, with the text kept.
        emit("\n" + shown + "\n");
        rl_on_new_line();
        rl_redisplay();
        return;
    }
    const std::string_view colour = keyboard.colour() ? ANSICOLOR::RED : "";
    const std::string_view reset = keyboard.colour() ? ANSICOLOR::RESET : "";
    emit(joined(
        {kIndex, kUp, kSaveCursor, kDown, kEraseLine, colour, shown, reset, kRestoreCursor}));
    session.refusal_shown = true;
}

void clear_refusal(Session& session) {
    if (session.refusal_shown) {
        emit(joined({kSaveCursor, kDown, kEraseLine, kRestoreCursor}));
        session.refusal_shown = false;
    }
}

extern "C" void on_line(char* text) {
    if (g_session != nullptr) {
        if (text != nullptr) {
            g_session->line = std::string(text);
        }
        g_session->done = true;
    }
    std::free(text);  // NOLINT(cppcoreguidelines-no-malloc): readline allocates with malloc
    rl_callback_handler_remove();
}

// Bound to Enter: runs the open prompt's validator before accepting.
extern "C" int accept_checked(int count, int key) {
    Session* session = g_session;
    if (session != nullptr && session->options->validator) {
        std::optional<std::string> refusal;
        try {
            refusal = session->options->validator(rl_line_buffer != nullptr ? rl_line_buffer : "");
        } catch (...) {
            refusal.reset();  // nothing may unwind through readline's C frames
        }
        if (refusal) {
            show_refusal(*session, *refusal);
            return 0;
        }
    }
    return rl_newline(count, key);
}

void initialise_readline() {
    static const bool initialised = [] {
        rl_readline_name = "nolu-agent";
        // The program's own SIGINT flag and the guard's SIGTERM/SIGHUP
        // handlers do the signal work; readline must not install its own.
        rl_catch_signals = 0;
        rl_catch_sigwinch = 0;
        rl_change_environment = 0;
        rl_initialize();
        rl_add_defun("nolu-accept-line", accept_checked, -1);
        for (Keymap map : {emacs_standard_keymap, vi_insertion_keymap, vi_movement_keymap}) {
            rl_bind_key_in_map('\r', accept_checked, map);
            rl_bind_key_in_map('\n', accept_checked, map);
        }
        using_history();
        return true;
    }();
    (void)initialised;
}

// Installs the line handler for one prompt and, if the prompt ends any other
// way than by a finished line, takes readline's state down again.
class CallbackScope {
  public:
    CallbackScope(Session& session, const std::string& prompt) : session_(session) {
        previous_ = g_session;
        g_session = &session_;
        rl_callback_handler_install(prompt.c_str(), on_line);
        // readline switched bracketed paste on; a fatal signal switches it off.
        paste_off_.emplace(fileno(rl_outstream), kPasteOff);
    }
    ~CallbackScope() {
        if (!session_.done) {
            clear_refusal(session_);
            rl_point = rl_end;
            rl_redisplay();
            rl_free_line_state();
            rl_callback_sigcleanup();
            rl_cleanup_after_signal();
            rl_callback_handler_remove();
            emit("\n");
        }
        paste_off_.reset();
        g_session = previous_;
    }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

  private:
    Session& session_;
    Session* previous_ = nullptr;
    std::optional<base::RestoreSequence> paste_off_;
};

}  // namespace

std::optional<std::string> read_line(const Keyboard& keyboard, const std::string& message,
                                     const LinePromptOptions& options) {
    keyboard.require_usable();
    std::fflush(stdout);
    rl_instream = keyboard.in_stream();
    rl_outstream = keyboard.out_stream();
    initialise_readline();
    rl_reset_screen_size();

    // readline redraws only the prompt's last line; the lines above it are
    // printed once, here.
    const auto split = message.rfind('\n');
    const std::string head = split == std::string::npos ? "" : message.substr(0, split + 1);
    const std::string prompt = split == std::string::npos ? message : message.substr(split + 1);

    const TerminalModeGuard guard(keyboard.in_fd(), keyboard.out_fd());
    if (options.discard_typeahead) {
        keyboard.discard_typeahead();
    }
    // readline's terminal mode keeps Ctrl+C a signal: make sure it only sets
    // the flag (and cancels this prompt) even where nobody installed that yet.
    const base::SigintWatch sigint_watch;
    Session session;
    session.options = &options;
    session.keyboard = &keyboard;
    emit(head);
    {
        const CallbackScope scope(session, prompt);
        if (!options.prefill.empty()) {
            rl_insert_text(options.prefill.c_str());
            rl_redisplay();
        }
        while (!session.done) {
            if (!wait_for_input(keyboard.in_fd())) {
                // The Ctrl+C is answered by cancelling this prompt.
                base::clear_interrupt();
                return std::nullopt;
            }
            clear_refusal(session);
            rl_callback_read_char();
        }
    }
    if (!session.line && !guard.is_terminal()) {
        emit("\n");  // on a terminal readline itself ends the line at Ctrl+D
    }
    if (session.line && options.remember && !is_blank(*session.line)) {
        add_history(session.line->c_str());
    }
    return session.line;
}

}  // namespace nolu::terminal
