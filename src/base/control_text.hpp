#pragma once

// Text from outside (the AI service, files, commands) made harmless for a
// terminal or for a log someone may `cat`: nothing in it can act as a control
// sequence any more.

#include <string>
#include <string_view>

namespace nolu::base {

// Shows every control character as visible text and keeps the rest byte for
// byte: ESC and the other C0 controls as caret notation (`^[`, `^G`), DEL as
// `^?`, C1 controls as `<U+009B>`, bytes that are not UTF-8 as `<0xFF>`. Line
// feeds and tabs stay; a carriage return stays only right before a line feed,
// so a lone one can never send the cursor back over text already shown.
[[nodiscard]] std::string escape_controls(std::string_view text);

}  // namespace nolu::base
