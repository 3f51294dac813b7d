#include "terminal/menu.hpp"

#include <poll.h>

#include <cerrno>

#include "base/interrupt.hpp"
#include "terminal/ansicolor.hpp"
#include "terminal/mode_guard.hpp"
#include "terminal/text_width.hpp"

namespace nolu::terminal {
namespace {

constexpr unsigned char kCtrlC = 0x03;
constexpr unsigned char kCtrlD = 0x04;
constexpr unsigned char kEscape = 0x1b;
constexpr unsigned char kBackspace = 0x7f;

// How long after an ESC the rest of an arrow key's sequence may take.
constexpr int kEscapeWaitMs = 50;

// One menu line: a marker and the item, cut so that it never wraps (a wrapped
// line would throw off the count of lines to move up on a redraw).
std::string menu_line(const std::string& item, bool current, int columns, bool colour) {
    const std::string text = fit_to_width(visible_text(item), columns - 3);
    if (!current) {
        return "  " + text;
    }
    if (!colour) {
        return "> " + text;
    }
    return std::string(ANSICOLOR::HIGHLIGHT) + "> " + text + std::string(ANSICOLOR::RESET);
}

std::string draw_items(const std::vector<std::string>& items, std::size_t current, int columns,
                       bool colour) {
    std::string frame;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            frame += "\r\n";
        }
        frame += kEraseLine;
        frame += menu_line(items[i], i == current, columns, colour);
    }
    return frame;
}

// True when `fd` has input within `ms` milliseconds.
bool input_within(int fd, int ms) {
    pollfd watch{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&watch, 1, ms);
        if (ready >= 0 || errno != EINTR) {
            return ready > 0;
        }
    }
}

// The action bound to `byte` (its key or, in the numbered list, its letter).
std::optional<std::size_t> action_for(int byte, const std::vector<MenuAction>& actions,
                                      bool numbered) {
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (byte == static_cast<unsigned char>(actions[i].key) ||
            (numbered && byte == static_cast<unsigned char>(actions[i].letter))) {
            return i;
        }
    }
    return std::nullopt;
}

// "? explain · r revise": the one line under the items that names the actions.
std::string action_hint(const std::vector<MenuAction>& actions) {
    std::string hint;
    for (const auto& action : actions) {
        if (!hint.empty()) {
            hint += " · ";
        }
        hint += std::string(1, action.key) + " " + action.name;
    }
    return hint;
}

// The menu for a terminal that cannot move the cursor: a numbered list, and
// the number typed (Enter alone takes the first), or an action's letter.
std::optional<MenuOutcome> choose_by_number(const Keyboard& keyboard, const std::string& title,
                                            const std::vector<std::string>& items,
                                            const std::vector<MenuAction>& actions) {
    const int columns = keyboard.columns();
    std::string list = title + "\r\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string number = std::to_string(i + 1) + ") ";
        list +=
            number +
            fit_to_width(visible_text(items[i]), columns - 1 - static_cast<int>(number.size())) +
            "\r\n";
    }
    // The actions follow the numbered items as lettered lines of their own.
    for (const auto& action : actions) {
        list += std::string(1, action.letter) + ") " + action.name + "\r\n";
    }
    list += "Type a number (1-" + std::to_string(items.size()) + "): ";
    keyboard.write(list);

    MenuKeyDecoder decoder;
    std::optional<MenuOutcome> outcome;
    for (;;) {
        if (decoder.awaiting_sequence() && !input_within(keyboard.in_fd(), kEscapeWaitMs)) {
            break;  // Esc
        }
        const int byte = read_key_byte(keyboard.in_fd());
        if (byte < 0) {
            break;
        }
        if (decoder.between_keys() && byte >= '1' &&
            static_cast<std::size_t>(byte - '0') <= items.size()) {
            outcome = MenuOutcome{static_cast<std::size_t>(byte - '1'), std::nullopt};
            break;
        }
        if (decoder.between_keys()) {
            if (const auto action = action_for(byte, actions, true)) {
                outcome = MenuOutcome{0, action};
                break;
            }
        }
        const MenuKey key = decoder.feed(static_cast<unsigned char>(byte));
        if (key == MenuKey::enter) {
            outcome = MenuOutcome{0, std::nullopt};
            break;
        }
        if (key == MenuKey::cancel) {
            break;
        }
    }
    std::string echo = "\r\n";
    if (outcome) {
        echo = (outcome->action ? std::string(1, actions[*outcome->action].letter)
                                : std::to_string(outcome->highlight + 1)) +
               echo;
    }
    keyboard.write(echo);
    return outcome;
}

// Moves the cursor from the last item line up by `lines`.
std::string cursor_up(std::size_t lines) {
    if (lines == 0) {
        return "\r";
    }
    return "\r\x1b[" + std::to_string(lines) + "A";
}

}  // namespace

MenuKey MenuKeyDecoder::feed(unsigned char byte) {
    switch (state_) {
        case State::escape:
            state_ = State::plain;
            if (byte == '[' || byte == 'O') {
                state_ = State::sequence;
                return MenuKey::none;
            }
            if (byte == kEscape) {
                state_ = State::escape;  // the second may start a sequence
            }
            return MenuKey::cancel;  // the Esc key, followed by another key
        case State::sequence:
            // Parameters and intermediates (digits, ';') continue a sequence.
            if (byte >= 0x20 && byte <= 0x3f) {
                return MenuKey::none;
            }
            state_ = State::plain;
            if (byte == 'A') {
                return MenuKey::up;
            }
            if (byte == 'B') {
                return MenuKey::down;
            }
            return MenuKey::none;
        case State::plain:
            break;
    }
    switch (byte) {
        case kEscape:
            state_ = State::escape;
            return MenuKey::none;
        case '\r':
        case '\n':
            return MenuKey::enter;
        case kCtrlC:
        case kCtrlD:
        case 'q':
            return MenuKey::cancel;
        default:
            return MenuKey::none;
    }
}

MenuKey MenuKeyDecoder::escape_alone() {
    if (state_ != State::escape) {
        return MenuKey::none;
    }
    state_ = State::plain;
    return MenuKey::cancel;
}

std::optional<std::size_t> choose(const Keyboard& keyboard, const std::string& title,
                                  const std::vector<std::string>& items) {
    const auto outcome = choose_or_act(keyboard, title, items, {}, 0);
    if (!outcome) {
        return std::nullopt;
    }
    return outcome->highlight;
}

std::optional<MenuOutcome> choose_or_act(const Keyboard& keyboard, const std::string& title,
                                         const std::vector<std::string>& items,
                                         const std::vector<MenuAction>& actions,
                                         std::size_t highlight) {
    keyboard.require_usable();
    TerminalModeGuard guard(keyboard.in_fd(), keyboard.out_fd());
    guard.enter_raw();
    keyboard.discard_typeahead();
    if (keyboard.dumb()) {
        auto outcome = choose_by_number(keyboard, title, items, actions);
        if (!outcome) {
            base::clear_interrupt();
        }
        return outcome;
    }
    guard.hide_cursor();

    const bool colour = keyboard.colour();
    std::size_t current = highlight < items.size() ? highlight : 0;
    // The hint sits under the items; redraws start from its line.
    std::string hint;
    if (!actions.empty()) {
        const std::string text = fit_to_width(action_hint(actions), keyboard.columns() - 1);
        hint =
            "\r\n" + std::string(kEraseLine) +
            (colour ? std::string(ANSICOLOR::WEAKEN) + text + std::string(ANSICOLOR::RESET) : text);
    }
    const std::size_t lines_below_title = items.size() + (hint.empty() ? 0 : 1);
    keyboard.write(std::string(kEraseLine) + fit_to_width(title, keyboard.columns() - 1) + "\r\n" +
                   draw_items(items, current, keyboard.columns(), colour) + hint);

    MenuKeyDecoder decoder;
    std::optional<std::size_t> picked;
    std::optional<std::size_t> action;
    bool cancelled = false;
    while (!picked && !action && !cancelled) {
        std::optional<MenuKey> key;
        if (decoder.awaiting_sequence() && !input_within(keyboard.in_fd(), kEscapeWaitMs)) {
            key = decoder.escape_alone();
        } else {
            const int byte = read_key_byte(keyboard.in_fd());
            if (byte < 0) {
                cancelled = true;
                break;
            }
            if (decoder.between_keys()) {
                action = action_for(byte, actions, false);
                if (action) {
                    break;
                }
            }
            key = decoder.feed(static_cast<unsigned char>(byte));
        }
        switch (*key) {
            case MenuKey::up:
                current = (current + items.size() - 1) % items.size();
                break;
            case MenuKey::down:
                current = (current + 1) % items.size();
                break;
            case MenuKey::enter:
                picked = current;
                continue;
            case MenuKey::cancel:
                cancelled = true;
                continue;
            case MenuKey::none:
                continue;
        }
        keyboard.write(cursor_up(lines_below_title - 1) +
                       draw_items(items, current, keyboard.columns(), colour) + hint);
    }
    if (cancelled) {
        // The Ctrl+C has been answered; it must not also end what follows.
        base::clear_interrupt();
    }
    if (action) {
        // The menu stays on screen as it was; what the action shows goes under it.
        keyboard.write("\r\n");
        return MenuOutcome{current, action};
    }

    // Collapse the menu to its title line, naming the choice.
    const std::string head = picked ? title + " " + visible_text(items[*picked]) : title;
    std::string summary = cursor_up(lines_below_title) + std::string(kEraseLine) +
                          fit_to_width(head, keyboard.columns() - 1);
    summary += "\x1b[J\r\n";
    keyboard.write(summary);
    if (!picked) {
        return std::nullopt;
    }
    return MenuOutcome{*picked, std::nullopt};
}

std::optional<bool> ask_yes_no(const Keyboard& keyboard, const std::string& message,
                               bool default_answer, AnswerEnd end) {
    keyboard.require_usable();
    TerminalModeGuard guard(keyboard.in_fd(), keyboard.out_fd());
    guard.enter_raw();
    keyboard.discard_typeahead();
    keyboard.write(message + (default_answer ? " (Y/n) " : " (y/N) "));

    std::optional<bool> answer;
    // AnswerEnd::line: the 'y' or 'n' shown and not yet taken, 0 while none
    // is (a char, not an optional: GCC's -O2 flow analysis misreads the latter).
    char typed = 0;
    for (;;) {
        const int byte = read_key_byte(keyboard.in_fd());
        if (byte < 0 || byte == kCtrlC || byte == kCtrlD) {
            base::clear_interrupt();
            break;
        }
        const bool yes = byte == 'y' || byte == 'Y';
        const bool no = byte == 'n' || byte == 'N';
        const bool enter = byte == '\r' || byte == '\n';
        if (end == AnswerEnd::key || enter) {
            if (yes || no) {
                answer = yes;
            } else if (enter) {
                answer = typed == 0 ? default_answer : typed == 'y';
            } else {
                continue;
            }
            break;
        }
        if (yes || no) {
            keyboard.write(std::string(typed != 0 ? "\b" : "") + (yes ? "y" : "n"));
            typed = yes ? 'y' : 'n';
        } else if ((byte == kBackspace || byte == '\b') && typed != 0) {
            keyboard.write("\b \b");
            typed = 0;
        }
    }
    if (typed != 0) {
        keyboard.write("\b \b");
    }
    if (answer) {
        keyboard.write(*answer ? "Yes\r\n" : "No\r\n");
    } else {
        keyboard.write("\r\n");
    }
    return answer;
}

}  // namespace nolu::terminal
