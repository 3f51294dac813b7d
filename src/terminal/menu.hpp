#pragma once

// The two prompts drawn by hand in raw terminal mode: a single-choice menu
// and a yes/no question.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "terminal/keyboard.hpp"

namespace nolu::terminal {

// What a menu key press means.
enum class MenuKey { none, up, down, enter, cancel };

// Turns the bytes of key presses into menu keys: arrows come as ESC [ A/B or
// ESC O A/B, Enter as CR or LF; Ctrl+C (0x03), Ctrl+D (0x04), q and Esc
// cancel. Bytes that mean nothing to the menu give MenuKey::none.
class MenuKeyDecoder {
  public:
    MenuKey feed(unsigned char byte);
    // True right after an ESC: the next byte decides whether it starts an
    // arrow key or was the Esc key itself.
    [[nodiscard]] bool awaiting_sequence() const { return state_ == State::escape; }
    // No further byte came soon after the ESC: it was the Esc key.
    MenuKey escape_alone();
    // True between keys: a byte now is a key of its own, not part of an
    // escape sequence (where '?' and letters also occur).
    [[nodiscard]] bool between_keys() const { return state_ == State::plain; }

  private:
    enum class State { plain, escape, sequence };
    State state_ = State::plain;
};

// Shows `title` and `items` below it, the current one highlighted, and lets
// the user move with the arrow keys and pick with Enter. The menu is redrawn
// in place and, once done, collapses to one line naming the choice. On a
// terminal that cannot move the cursor (TERM=dumb) it is a numbered list
// instead, answered by typing the number. Items are shown with invisible
// content made visible. Keys typed before the menu opened are dropped.
// Returns the index picked, or nothing when the user cancels (or the input
// ends).
[[nodiscard]] std::optional<std::size_t> choose(const Keyboard& keyboard, const std::string& title,
                                                const std::vector<std::string>& items);

// A key that acts on the menu as a whole, wherever the highlight is: `key`
// in the drawn menu, `letter` in the numbered list (where a key like '?'
// reads as punctuation rather than a choice), `name` in the hint line.
struct MenuAction {
    char key;
    char letter;
    std::string name;
};

// How a menu with actions ended: an item picked, or an action pressed while
// `highlight` was current (so the menu can be drawn again as it was).
struct MenuOutcome {
    std::size_t highlight = 0;
    std::optional<std::size_t> action;  // index into the actions; none when an item was picked
};

// choose() with `actions` named in one dim line under the items ("? explain
// · r revise") and offered as letters in the numbered list, starting with
// `highlight` current. An action leaves the menu drawn as it is, with the
// cursor on the line below it. Nothing when the user cancels.
[[nodiscard]] std::optional<MenuOutcome> choose_or_act(const Keyboard& keyboard,
                                                       const std::string& title,
                                                       const std::vector<std::string>& items,
                                                       const std::vector<MenuAction>& actions,
                                                       std::size_t highlight);

// How a yes/no answer ends.
enum class AnswerEnd {
    key,   // y or n answers at once
    line,  // y or n is only shown (Backspace takes it back); Enter answers
};

// Asks `message` followed by "(Y/n)" or "(y/N)": y or n answers, Enter takes
// the default. Keys typed before the question opened are dropped. Returns
// nothing on Ctrl+C, Ctrl+D or end of input. With AnswerEnd::line the
// question reads up to and including the Enter, so nothing of the answer is
// left for a command that reads the terminal next, while keys typed after
// it are.
[[nodiscard]] std::optional<bool> ask_yes_no(const Keyboard& keyboard, const std::string& message,
                                             bool default_answer, AnswerEnd end = AnswerEnd::key);

}  // namespace nolu::terminal
