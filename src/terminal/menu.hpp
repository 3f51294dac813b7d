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
// ESC O A/B, Enter as CR or LF, Ctrl+C (0x03) and Ctrl+D (0x04) cancel.
// Bytes that mean nothing to the menu give MenuKey::none.
class MenuKeyDecoder {
  public:
    MenuKey feed(unsigned char byte);

  private:
    enum class State { plain, escape, sequence };
    State state_ = State::plain;
};

// Shows `title` and `items` below it, the current one highlighted, and lets
// the user move with the arrow keys and pick with Enter. The menu is redrawn
// in place and, once done, collapses to one line naming the choice. Returns
// the index picked, or nothing when the user cancels (or the input ends).
[[nodiscard]] std::optional<std::size_t> choose(const Keyboard& keyboard, const std::string& title,
                                                const std::vector<std::string>& items);

// Asks `message` followed by "(Y/n)" or "(y/N)": y or n answers, Enter takes
// the default. Returns nothing on Ctrl+C, Ctrl+D or end of input.
[[nodiscard]] std::optional<bool> ask_yes_no(const Keyboard& keyboard, const std::string& message,
                                             bool default_answer);

}  // namespace nolu::terminal
