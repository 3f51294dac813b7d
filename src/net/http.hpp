#pragma once

// The program's HTTP client: POST (or any method) with a body, headers and a
// query string given byte for byte, over libcurl. Two ways to read the reply:
// whole (no time-out at all), or streamed as it arrives (connect and idle
// time-outs). Failures are exceptions: HttpStatusError for a status from 400
// to 599, RequestError when no response could be had, Interrupt on Ctrl+C.
// libcurl is initialised on the first request, so a run that sends none does
// not pay for TLS start-up.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nolu::net {

// Header name and value, sent in this order. An empty value is sent as an
// empty header, not dropped.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method = "POST";
    // Absolute http or https URL without a query (see resolve_url).
    std::string url;
    // Sent after "?" exactly as given; "" sends no "?".
    std::string query;
    Headers headers;
    std::string body;
};

struct Response {
    int status = 0;
    // The whole body for send_request; empty for stream_request, whose body
    // went to the handler.
    std::string body;
};

struct StreamOptions {
    // Connecting, TLS included.
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(300)};
    // Longest wait for more data once connected, the wait for the first byte
    // of the reply included.
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(300)};
};

struct StreamHandler {
    // Once, as soon as the status is known and is not an error, before any
    // on_data. May be empty.
    std::function<void(int status)> on_status;
    // Each piece of the body in the network read that brought it.
    std::function<void(std::string_view chunk)> on_data;
};

// Sends `request` and reads the whole reply. No time-out applies.
[[nodiscard]] Response send_request(const Request& request);

// Sends `request` and hands the body to `handler` while it arrives. An error
// status raises HttpStatusError before any on_data. An exception thrown by a
// handler ends the transfer and leaves this function unchanged. Returns the
// status.
int stream_request(const Request& request, const StreamHandler& handler,
                   const StreamOptions& options = {});

// Resolves `reference` against `base` as RFC 3986 does (a reference starting
// with "/" replaces the base's path). Throws RequestError when `base` is not
// an absolute http or https URL; a bare host name has no scheme and fails.
[[nodiscard]] std::string resolve_url(std::string_view base, std::string_view reference);

}  // namespace nolu::net
