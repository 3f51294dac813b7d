#include "terminal/menu.hpp"

#include "base/interrupt.hpp"
#include "terminal/mode_guard.hpp"
#include "terminal/text_width.hpp"

namespace nolu::terminal {
namespace {

constexpr unsigned char kCtrlC = 0x03;
constexpr unsigned char kCtrlD = 0x04;
constexpr unsigned char kEscape = 0x1b;

constexpr std::string_view kHighlight = "\x1b[1;36m";
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kEraseLine = "\r\x1b[2K";

// One menu line: a marker and the item, cut so that it never wraps (a wrapped
// line would throw off the count of lines to move up on a redraw).
std::string menu_line(const std::string& item, bool current, int columns) {
    const std::string text = fit_to_width(item, columns - 3);
    if (current) {
        return std::string(kHighlight) + "> " + text + std::string(kReset);
    }
    return "  " + text;
}

std::string draw_items(const std::vector<std::string>& items, std::size_t current, int columns) {
    std::string frame;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            frame += "\r\n";
        }
        frame += kEraseLine;
        frame += menu_line(items[i], i == current, columns);
    }
    return frame;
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
            if (byte == '[' || byte == 'O') {
                state_ = State::sequence;
                return MenuKey::none;
            }
            state_ = State::plain;
            break;  // the escape stood alone; read this byte afresh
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
            return MenuKey::cancel;
        default:
            return MenuKey::none;
    }
}

std::optional<std::size_t> choose(const Keyboard& keyboard, const std::string& title,
                                  const std::vector<std::string>& items) {
    keyboard.require_usable();
    TerminalModeGuard guard(keyboard.in_fd(), keyboard.out_fd());
    guard.enter_raw();
    guard.hide_cursor();

    std::size_t current = 0;
    keyboard.write(std::string(kEraseLine) + fit_to_width(title, keyboard.columns() - 1) + "\r\n" +
                   draw_items(items, current, keyboard.columns()));

    MenuKeyDecoder decoder;
    std::optional<std::size_t> picked;
    bool cancelled = false;
    while (!picked && !cancelled) {
        const int byte = read_key_byte(keyboard.in_fd());
        if (byte < 0) {
            cancelled = true;
            break;
        }
        switch (decoder.feed(static_cast<unsigned char>(byte))) {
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
                       draw_items(items, current, keyboard.columns()));
    }
    if (cancelled) {
        // The Ctrl+C has been answered; it must not also end what follows.
        base::clear_interrupt();
    }

    // Collapse the menu to its title line, naming the choice.
    const std::string head = picked ? title + " " + items[*picked] : title;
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
