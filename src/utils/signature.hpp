#pragma once

// The request signature the AI service checks: HMAC-SHA256 over the method,
// the endpoint path, the timestamp and the form-urlencoded parameters.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nolu::utils {

// Query parameters in the order they are sent and signed.
using QueryParams = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: key=value pairs in order, joined by "&";
// letters, digits and "-._~" stay, a space becomes "+", every other byte is
// %XX with upper-case hex.
[[nodiscard]] std::string form_urlencode(const QueryParams& params);

// Base64 (standard alphabet, with padding) of the HMAC-SHA256 of
// "METHOD\npath\ntimestamp\nform-urlencoded params", keyed with `secret_key`.
[[nodiscard]] std::string generate_signature(std::string_view secret_key, std::string_view method,
                                             std::string_view path, std::string_view timestamp,
                                             const QueryParams& params);

}  // namespace nolu::utils
