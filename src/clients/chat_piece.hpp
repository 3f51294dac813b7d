#pragma once

// One piece of a streamed chat reply: reasoning (shown dimmed) or answer text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nolu::clients {

struct ChatPiece {
    std::string content;
    bool reasoning;
    // Empty for one piece. Otherwise `content` is several answer pieces that
    // one network read brought, joined, none of them holding a control
    // character, and these are where each ends: a reader that treats each
    // piece on its own (a colour around each) still can, and one for which
    // the pieces read the same whole takes them in one go, instead of paying
    // a call per piece of a few bytes.
    std::vector<std::size_t> ends = {};

    bool operator==(const ChatPiece&) const = default;
};

// Calls `on_part(std::string_view)` for each piece `piece` holds, in order.
template <typename OnPart>
void for_each_part(const ChatPiece& piece, OnPart&& on_part) {
    const std::string_view content = piece.content;
    if (piece.ends.empty()) {
        on_part(content);
        return;
    }
    std::size_t from = 0;
    for (const std::size_t end : piece.ends) {
        on_part(content.substr(from, end - from));
        from = end;
    }
}

}  // namespace nolu::clients
