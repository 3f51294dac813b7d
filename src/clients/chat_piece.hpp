#pragma once

// One piece of a streamed chat reply: reasoning (shown dimmed) or answer text.

#include <string>

namespace nolu::clients {

struct ChatPiece {
    std::string content;
    bool reasoning;

    bool operator==(const ChatPiece&) const = default;
};

}  // namespace nolu::clients
