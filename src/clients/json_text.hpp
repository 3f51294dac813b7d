#pragma once

// The one way the clients turn JSON into text, for request bodies and log
// records alike.

#include <nlohmann/json.hpp>
#include <string>

namespace nolu::clients {

// Compact JSON. Text that is not UTF-8 (piped binary input) comes out with
// U+FFFD in place of the bad bytes rather than failing the request.
[[nodiscard]] std::string render_json(const nlohmann::ordered_json& value);

}  // namespace nolu::clients
