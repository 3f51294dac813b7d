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
#include "base/shared_library.hpp"
#include "base/terminal_restore.hpp"
#include "terminal/ansicolor.hpp"
#include "terminal/mode_guard.hpp"
#include "terminal/text_width.hpp"

namespace nolu::terminal {
namespace {

// readline is loaded the first time a line is read, not linked: most runs (a
// streamed answer, a printed command, the shell hook's offer) never read one,
// and loading it with the terminal library it needs costs every start about
// a millisecond.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#define NOLU_READLINE_FUNCTIONS(X) \
    X(rl_redisplay)                \
    X(rl_on_new_line)              \
    X(rl_callback_handler_remove)  \
    X(rl_newline)                  \
    X(rl_initialize)               \
    X(rl_add_defun)                \
    X(rl_bind_key_in_map)          \
    X(using_history)               \
    X(rl_callback_handler_install) \
    X(rl_free_line_state)          \
    X(rl_callback_sigcleanup)      \
    X(rl_cleanup_after_signal)     \
    X(rl_reset_screen_size)        \
    X(rl_insert_text)              \
    X(rl_callback_read_char)       \
    X(add_history)
// readline's variables, reached through their addresses
#define NOLU_READLINE_VARIABLES(X) \
    X(rl_outstream)                \
    X(rl_instream)                 \
    X(rl_point)                    \
    X(rl_end)                      \
    X(rl_line_buffer)              \
    X(rl_readline_name)            \
    X(rl_catch_signals)            \
    X(rl_catch_sigwinch)           \
    X(rl_change_environment)

struct ReadlineApi {
// The argument names a member here, which parentheses would break.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define NOLU_READLINE_FIELD(name) decltype(&::name) name = nullptr;
    NOLU_READLINE_FUNCTIONS(NOLU_READLINE_FIELD)
    NOLU_READLINE_VARIABLES(NOLU_READLINE_FIELD)
#undef NOLU_READLINE_FIELD
    Keymap emacs_standard_keymap = nullptr;
    Keymap vi_insertion_keymap = nullptr;
    Keymap vi_movement_keymap = nullptr;
};

// Throws std::runtime_error naming what is missing when readline cannot be loaded.
const ReadlineApi& rl() {
    static const ReadlineApi api = [] {
        const base::SharedLibrary library(NOLU_SONAME("readline", RL_VERSION_MAJOR));
        ReadlineApi found;
#define NOLU_READLINE_BIND(name) found.name = library.function<decltype(found.name)>(#name);
        NOLU_READLINE_FUNCTIONS(NOLU_READLINE_BIND)
#undef NOLU_READLINE_BIND
#define NOLU_READLINE_BIND(name) \
    found.name = static_cast<decltype(found.name)>(library.symbol(#name));
        NOLU_READLINE_VARIABLES(NOLU_READLINE_BIND)
#undef NOLU_READLINE_BIND
        // A keymap is an array: its address is the map.
        found.emacs_standard_keymap = static_cast<Keymap>(library.symbol("emacs_standard_keymap"));
        found.vi_insertion_keymap = static_cast<Keymap>(library.symbol("vi_insertion_keymap"));
        found.vi_movement_keymap = static_cast<Keymap>(library.symbol("vi_movement_keymap"));
        return found;
    }();
    return api;
}
#undef NOLU_READLINE_VARIABLES
#undef NOLU_READLINE_FUNCTIONS
// NOLINTEND(cppcoreguidelines-macro-usage)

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
    std::fwrite(bytes.data(), 1, bytes.size(), *rl().rl_outstream);
    std::fflush(*rl().rl_outstream);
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
    *rl().rl_point = *rl().rl_end;
    rl().rl_redisplay();
    const Keyboard& keyboard = *session.keyboard;
    const std::string shown = fit_to_width(text, keyboard.columns() - 1);
    if (keyboard.dumb()) {
        // No cursor movement: the message goes on a line of its own and the
        // prompt is drawn again below it, with the text kept.
        emit("\n" + shown + "\n");
        rl().rl_on_new_line();
        rl().rl_redisplay();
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
    rl().rl_callback_handler_remove();
}

// Bound to Enter: runs the open prompt's validator before accepting.
extern "C" int accept_checked(int count, int key) {
    Session* session = g_session;
    if (session != nullptr && session->options->validator) {
        std::optional<std::string> refusal;
        try {
            const char* typed = *rl().rl_line_buffer;
            refusal = session->options->validator(typed != nullptr ? typed : "");
        } catch (...) {
            refusal.reset();  // nothing may unwind through readline's C frames
        }
        if (refusal) {
            show_refusal(*session, *refusal);
            return 0;
        }
    }
    return rl().rl_newline(count, key);
}

void initialise_readline() {
    static const bool initialised = [] {
        const ReadlineApi& api = rl();
        *api.rl_readline_name = "nolu-agent";
        // The program's own SIGINT flag and the guard's SIGTERM/SIGHUP
        // handlers do the signal work; readline must not install its own.
        *api.rl_catch_signals = 0;
        *api.rl_catch_sigwinch = 0;
        *api.rl_change_environment = 0;
        api.rl_initialize();
        api.rl_add_defun("nolu-accept-line", accept_checked, -1);
        for (Keymap map :
             {api.emacs_standard_keymap, api.vi_insertion_keymap, api.vi_movement_keymap}) {
            api.rl_bind_key_in_map('\r', accept_checked, map);
            api.rl_bind_key_in_map('\n', accept_checked, map);
        }
        api.using_history();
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
        rl().rl_callback_handler_install(prompt.c_str(), on_line);
        // readline switched bracketed paste on; a fatal signal switches it off.
        paste_off_.emplace(fileno(*rl().rl_outstream), kPasteOff);
    }
    ~CallbackScope() {
        if (!session_.done) {
            clear_refusal(session_);
            const ReadlineApi& api = rl();
            *api.rl_point = *api.rl_end;
            api.rl_redisplay();
            api.rl_free_line_state();
            api.rl_callback_sigcleanup();
            api.rl_cleanup_after_signal();
            api.rl_callback_handler_remove();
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
    *rl().rl_instream = keyboard.in_stream();
    *rl().rl_outstream = keyboard.out_stream();
    initialise_readline();
    rl().rl_reset_screen_size();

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
            rl().rl_insert_text(options.prefill.c_str());
            rl().rl_redisplay();
        }
        while (!session.done) {
            if (!wait_for_input(keyboard.in_fd())) {
                // The Ctrl+C is answered by cancelling this prompt.
                base::clear_interrupt();
                return std::nullopt;
            }
            clear_refusal(session);
            rl().rl_callback_read_char();
        }
    }
    if (!session.line && !guard.is_terminal()) {
        emit("\n");  // on a terminal readline itself ends the line at Ctrl+D
    }
    if (session.line && options.remember && !is_blank(*session.line)) {
        rl().add_history(session.line->c_str());
    }
    return session.line;
}

}  // namespace nolu::terminal
