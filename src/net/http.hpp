#pragma once

// The program's HTTP client: POST (or any method) with a body, headers and a
// query string given byte for byte, over libcurl. Two ways to read the reply:
// whole, or streamed as it arrives. Both run under connect and idle
// time-outs; a reply read whole also under a total one, and capped in size.
//
// Failures are exceptions: HttpStatusError for a status from 400 to 599,
// RequestError when no usable response could be had (a redirect included:
// none is followed), ReplyFormatError for a reply past the size cap,
// Interrupt on Ctrl+C. libcurl is loaded on the first request, so a run that
// sends none does not pay for it.
//
// Requests go through a Session, which keeps the connections it opened (and
// their TLS sessions and DNS answers) for the next request to the same
// server. The program sends every request through one process-wide session
// (send_request, stream_request), so a chat's later turns, and the chat that
// follows a failed command, reuse the open connection.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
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
    // The Content-Type header's value, "" when the reply has none.
    std::string content_type;
    // The whole body for a request read whole; empty for a streamed one,
    // whose body went to the handler.
    std::string body;
};

// The largest reply body read whole: past it the request fails.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{8} << 20U;

struct Limits {
    // Connecting, TLS included (a reused connection has nothing to wait for).
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(300)};
    // Longest wait for more data once connected, the wait for the first byte
    // of the reply included; zero waits for ever.
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(300)};
    // Requests read whole only; a larger reply raises ReplyFormatError.
    std::size_t max_body_bytes = kMaxBodyBytes;
    // Requests read whole only: the longest the whole exchange may take,
    // connecting included, however steadily a slow server trickles; zero has
    // no limit. A stream has none: a long answer takes its time while data
    // keeps coming, and the idle limit ends a silent one.
    std::chrono::milliseconds total_timeout{std::chrono::seconds(300)};
    // Streams only: how long the end of the body is waited for once the
    // handler has the whole reply (see StreamHandler::reply_complete), never
    // longer than the idle limit. libcurl looks in about once a second while
    // a connection is silent, so a server that stalls there holds the reply
    // up to a second more.
    std::chrono::milliseconds trailing_timeout{std::chrono::milliseconds(500)};
};

// The most body read, and not handed on, after the handler has the whole
// reply: a server that keeps sending past it loses the connection instead.
inline constexpr std::size_t kMaxTrailingBytes = std::size_t{64} << 10U;

struct StreamHandler {
    // Once, as soon as the status is known and is neither an error nor a
    // redirect, before any on_data. May be empty.
    std::function<void(int status)> on_status;
    // Each piece of the body as it arrives.
    std::function<void(std::string_view chunk)> on_data;
    // After the on_data calls for everything one network read brought (and
    // once more at the end of the transfer, when data came since), so output
    // can be written once per read instead of once per piece. Also called
    // before a failure leaves stream(), for the data that came before it.
    // May be empty.
    std::function<void()> on_read_end;
    // Asked after each on_data: true once the handler has the whole reply
    // (an end marker inside the body). The rest of the body is then read but
    // not handed on, so that libcurl can keep the connection for the next
    // request; when the body does not end within kMaxTrailingBytes and the
    // trailing time-out, or the connection fails there, the transfer ends
    // without a failure and that connection is dropped. Empty: the body is
    // read to its end.
    std::function<bool()> reply_complete;
};

// One libcurl handle with the connections, TLS sessions and DNS answers it
// keeps between requests. Each request starts from a clean set of options;
// only what the cache holds carries over. libcurl is loaded on the first
// request. Not for use by two threads at once.
class Session {
  public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Sends `request` and reads the whole reply.
    [[nodiscard]] Response send(const Request& request, const Limits& limits = {});

    // Sends `request` and hands the body to `handler` while it arrives. An
    // error status raises HttpStatusError and a redirect RequestError, before
    // any on_data. An exception thrown by a handler ends the transfer and
    // leaves this function unchanged. The returned body is empty.
    Response stream(const Request& request, const StreamHandler& handler,
                    const Limits& limits = {});

  private:
    struct Handle;
    // The easy handle, made on the first request (loading libcurl with it).
    Handle& handle();
    std::unique_ptr<Handle> handle_;
};

// The process's one session: the program sends every request through it.
[[nodiscard]] Session& shared_session();

// shared_session().send / .stream.
[[nodiscard]] Response send_request(const Request& request, const Limits& limits = {});
Response stream_request(const Request& request, const StreamHandler& handler,
                        const Limits& limits = {});

// Resolves `reference` against `base` as RFC 3986 does (a reference starting
// with "/" replaces the base's path). Throws RequestError when `base` is not
// an absolute http or https URL; a bare host name has no scheme and fails.
[[nodiscard]] std::string resolve_url(std::string_view base, std::string_view reference);

// `url` without the user information of its authority, for logs and
// messages: "http://user:password@host/v1" gives "http://host/v1". Text that
// is not of the form "scheme://authority..." is returned unchanged.
[[nodiscard]] std::string redact_url(std::string_view url);

// Whether a Content-Type value declares an event stream
// ("text/event-stream", in any case, parameters allowed).
[[nodiscard]] bool is_event_stream(std::string_view content_type);

// A streamed reply that brought no event must at least have been declared an
// event stream; a web page or an error document is not a reply. Throws
// ReplyFormatError naming `reply` ("the chat reply") otherwise.
void require_events_or_event_stream(bool saw_event, std::string_view content_type,
                                    std::string_view reply);

}  // namespace nolu::net
