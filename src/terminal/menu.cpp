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

// The next menu key, with a lone Esc told apart from the start of an arrow
// key by the pause after it. Nothing at end of input or on Ctrl+C.
std::optional<MenuKey> next_key(int fd, MenuKeyDecoder& decoder) {
    if (decoder.awaiting_sequence() && !input_within(fd, kEscapeWaitMs)) {
        return decoder.escape_alone();
    }
    const int byte = read_key_byte(fd);
    if (byte < 0) {
        return std::nullopt;
    }
    return decoder.feed(static_cast<unsigned char>(byte));
}

// The menu for a terminal that cannot move the cursor: a numbered list, and
// the number typed (Enter alone takes the first).
std::optional<std::size_t> choose_by_number(const Keyboard& keyboard, const std::string& title,
                                            const std::vector<std::string>& items) {
    const int columns = keyboard.columns();
    std::string list = title + "\r\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string number = std::to_string(i + 1) + ") ";
        list +=
            number +
            fit_to_width(visible_text(items[i]), columns - 1 - static_cast<int>(number.size())) +
            "\r\n";
    }
    list += "Type a number (1-" + std::to_string(items.size()) + "): ";
    keyboard.write(list);

    MenuKeyDecoder decoder;
    std::optional<std::size_t> picked;
    for (;;) {
        if (decoder.awaiting_sequence() && !input_within(keyboard.in_fd(), kEscapeWaitMs)) {
            break;  // Esc
        }
        const int byte = read_key_byte(keyboard.in_fd());
        if (byte < 0) {
            break;
        }
        if (!decoder.awaiting_sequence() && byte >= '1' &&
            static_cast<std::size_t>(byte - '0') <= items.size()) {
            picked = static_cast<std::size_t>(byte - '1');
            break;
        }
        const MenuKey key = decoder.feed(static_cast<unsigned char>(byte));
        if (key == MenuKey::enter) {
            picked = 0;
            break;
        }
        if (key == MenuKey::cancel) {
            break;
        }
    }
    keyboard.write(picked ? std::to_string(*picked + 1) + "\r\n" : std::string("\r\n"));
    return picked;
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
    keyboard.require_usable();
    TerminalModeGuard guard(keyboard.in_fd(), keyboard.out_fd());
    guard.enter_raw();
    keyboard.discard_typeahead();
    std::optional<std::size_t> picked;
    if (keyboard.dumb()) {
        picked = choose_by_number(keyboard, title, items);
        if (!picked) {
            base::clear_interrupt();
        }
        return picked;
    }
    guard.hide_cursor();

    const bool colour = keyboard.colour();
    std::size_t current = 0;
    keyboard.write(std::string(kEraseLine) + fit_to_width(title, keyboard.columns() - 1) + "\r\n" +
                   draw_items(items, current, keyboard.columns(), colour));

    MenuKeyDecoder decoder;
    bool cancelled = false;
    while (!picked && !cancelled) {
        const auto key = next_key(keyboard.in_fd(), decoder);
        if (!key) {
            cancelled = true;
            break;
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
        keyboard.write(cursor_up(items.size() - 1) +
                       draw_items(items, current, keyboard.columns(), colour));
    }
    if (cancelled) {
        // The Ctrl+C has been answered; it must not also end what follows.
        base::clear_interrupt();
    }

    // Collapse the menu to its title line, naming the choice.
    const std::string head = picked ? title + " " + visible_text(items[*picked]) : title;
    std::string summary = cursor_up(items.size()) + std::string(kEraseLine) +
                          fit_to_width(head, keyboard.columns() - 1);
    summary += "\x1b[J\r\n";
    keyboard.write(summary);
    return picked;
}

std::optional<bool> ask_yes_no(const Keyboard& keyboard, const std::string& message,
                               bool default_answer) {
    keyboard.require_usable();
    TerminalModeGuard guard(keyboard.in_fd(), keyboard.out_fd());
    guard.enter_raw();
    keyboard.discard_typeahead();
    keyboard.write(message + (default_answer ? " (Y/n) " : " (y/N) "));

    std::optional<bool> answer;
    for (;;) {
        const int byte = read_key_byte(keyboard.in_fd());
        if (byte < 0 || byte == kCtrlC || byte == kCtrlD) {
            base::clear_interrupt();
            break;
        }
        if (byte == 'y' || byte == 'Y') {
            answer = true;
        } else if (byte == 'n' || byte == 'N') {
            answer = false;
        } else if (byte == '\r' || byte == '\n') {
            answer = default_answer;
        } else {
            continue;
        }
        break;
    }
    if (answer) {
        keyboard.write(*answer ? "Yes\r\n" : "No\r\n");
    } else {
        keyboard.write("\r\n");
    }
    return answer;
}

}  // namespace nolu::terminal
