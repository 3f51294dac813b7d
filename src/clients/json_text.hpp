#pragma once

// The one way the clients turn JSON into text, for request bodies and log
// records alike.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace nolu::clients {

// Compact JSON. Text that is not UTF-8 (piped binary input) comes out with
// U+FFFD in place of the bad bytes rather than failing the request.
[[nodiscard]] std::string render_json(const nlohmann::ordered_json& value);

// The first bytes of a reply, for a failure's description.
[[nodiscard]] std::string excerpt(std::string_view text);

// Parses a reply or event from an AI service (`what` names it, such as "the
// service's reply"). Text that is not JSON, or is nested too deeply, raises
// ReplyFormatError.
[[nodiscard]] nlohmann::ordered_json parse_reply_json(std::string_view text, std::string_view what);

}  // namespace nolu::clients
