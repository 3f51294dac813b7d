#pragma once

// Text from outside (the AI service, files, commands) made harmless for a
// terminal or for a log someone may `cat`: nothing in it can act as a control
// sequence any more.

#include <string>
#include <string_view>

namespace nolu::base {

// Whether line feeds and tabs stay as they are (text shown as lines) or are
// shown too (text meant for one line, such as a line to edit).
enum class LineEnds { kept, shown };

// The one sanitiser for text from outside on its way to a terminal. Shows
// every character that could act on the terminal or hide what is shown as
// visible text, and keeps the rest byte for byte: ESC and the other C0
// controls as caret notation (`^[`, `^G`), DEL as `^?`, C1 controls, the
// bidirectional embeddings, overrides and isolates (U+202A..U+202E,
// U+2066..U+2069) and the other invisible format characters (zero-width
// space, direction marks, word joiner, byte-order mark, tag characters, line
// and paragraph separators) as `<U+202E>`, bytes that are not UTF-8 as
// `<0xFF>`. Right-to-left letters are ordinary text and stay; so do the
// zero-width joiner and non-joiner, which emoji sequences and several
// scripts need to be spelt right. With LineEnds::kept, line feeds and tabs
// stay, and a carriage return stays only right before a line feed, so a lone
// one can never send the cursor back over text already shown; with
// LineEnds::shown they are caret notation too.
[[nodiscard]] std::string escape_controls(std::string_view text,
                                          LineEnds line_ends = LineEnds::kept);

// escape_controls(text) appended to `out`: the same bytes, with no string of
// its own in between. Runs of text kept as they are go in with one append,
// so a streamed answer with nothing to escape costs one scan and one copy.
void append_escaped(std::string& out, std::string_view text, LineEnds line_ends = LineEnds::kept);

// True when escape_controls() would show some of `text` differently: one
// scan, nothing copied.
[[nodiscard]] bool needs_escaping(std::string_view text, LineEnds line_ends = LineEnds::kept);

}  // namespace nolu::base
