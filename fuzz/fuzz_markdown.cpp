// Any answer, sanitised as the terminal code sanitises it, through the
// Markdown renderer in pieces: no crash, the same bytes as in one piece, an
// output no more than a small multiple of the input, and no escape sequence
// but the program's own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/control_text.hpp"
#include "chunked_input.hpp"
#include "terminal/ansicolor.hpp"
#include "terminal/markdown.hpp"

namespace {

void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// True when every ESC in `out` starts one of the sequences the renderer uses.
bool only_own_sequences(std::string_view out) {
    namespace colour = nolu::terminal::ANSICOLOR;
    const std::string_view own[] = {colour::GREEN,  colour::CODE,   colour::BOLD,
                                    colour::ITALIC, colour::WEAKEN, colour::RESET};
    for (std::size_t at = out.find('\x1b'); at != std::string_view::npos;
         at = out.find('\x1b', at + 1)) {
        bool known = false;
        for (const std::string_view sequence : own) {
            known = known || out.substr(at, sequence.size()) == sequence;
        }
        if (!known) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ChunkedInput input = chunked_input(data, size);
    const std::string answer = nolu::base::escape_controls(input.stream);

    nolu::terminal::MarkdownStream whole;
    std::string expected;
    whole.feed(answer, expected);
    whole.finish(expected);

    nolu::terminal::MarkdownStream pieces;
    std::string out;
    feed_in_pieces(answer, input.cuts, [&](std::string_view piece) { pieces.feed(piece, out); });
    pieces.finish(out);

    require(out == expected);
    require(out.size() <= 32 * answer.size() + 128);
    require(only_own_sequences(out));
    return 0;
}
