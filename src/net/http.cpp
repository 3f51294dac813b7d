#include "net/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "base/env.hpp"
#include "base/errors.hpp"
#include "base/interrupt.hpp"
#include "base/shared_library.hpp"

namespace nolu::net {
namespace {

// The libcurl functions the program uses, each named once: the list makes
// both the table's fields (`easy_init` for curl_easy_init, typed from the
// header) and the lookups that fill them.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#define NOLU_CURL_FUNCTIONS(X) \
    X(global_init)             \
    X(easy_init)               \
    X(easy_cleanup)            \
    X(easy_reset)              \
    X(easy_setopt)             \
    X(easy_getinfo)            \
    X(easy_perform)            \
    X(easy_strerror)           \
    X(slist_append)            \
    X(slist_free_all)          \
    X(url)                     \
    X(url_set)                 \
    X(url_get)                 \
    X(url_cleanup)             \
    X(url_strerror)            \
    X(free)

struct CurlApi {
// The argument names a member here, which parentheses would break.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define NOLU_CURL_FIELD(name) decltype(&::curl_##name) name = nullptr;
    NOLU_CURL_FUNCTIONS(NOLU_CURL_FIELD)
#undef NOLU_CURL_FIELD
};

CurlApi load_curl() {
    try {
        const base::SharedLibrary library("libcurl.so.4");
        CurlApi api;
#define NOLU_CURL_BIND(name) api.name = library.function<decltype(api.name)>("curl_" #name);
        NOLU_CURL_FUNCTIONS(NOLU_CURL_BIND)
#undef NOLU_CURL_BIND
        return api;
    } catch (const std::runtime_error& e) {
        throw base::RequestError(e.what());
    }
}
#undef NOLU_CURL_FUNCTIONS
// NOLINTEND(cppcoreguidelines-macro-usage)

const CurlApi& curl() {
    static const CurlApi api = load_curl();
    return api;
}

using Clock = std::chrono::steady_clock;

struct SlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl().slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl().url_cleanup(url); }
};
struct CurlFree {
    void operator()(char* text) const noexcept { curl().free(text); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, CurlFree>;

void ensure_global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl().global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw base::RequestError("cannot initialise libcurl");
        }
    });
}

// Any option that fails to set is a fault in how we call libcurl, or a
// libcurl built without something we need; either way there is no request.
template <typename T>
void set_option(CURL* easy, CURLoption option, T value) {
    const CURLcode rc = curl().easy_setopt(easy, option, value);
    if (rc != CURLE_OK) {
        throw base::RequestError(std::string("cannot configure the HTTP request: ") +
                                 curl().easy_strerror(rc));
    }
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

bool is_error_status(long status) { return status >= 400 && status <= 599; }
bool is_redirect_status(long status) { return status >= 300 && status <= 399; }

std::string text_info(CURL* easy, CURLINFO info) {
    const char* text = nullptr;
    if (curl().easy_getinfo(easy, info, &text) != CURLE_OK || text == nullptr) {
        return "";
    }
    return text;
}

// What one transfer shares with libcurl's callbacks.
struct Transfer {
    enum class Abort { none, interrupted, idle, trailing };

    CURL* easy = nullptr;
    std::string url;                         // what is sent, query included
    std::string log_url;                     // the same without user information, for messages
    const StreamHandler* handler = nullptr;  // null: collect the whole body
    std::size_t max_body = 0;
    std::string body;
    std::string content_type;
    std::string location;  // the last Location header, as sent
    bool status_seen = false;
    bool read_pending = false;  // on_data calls not yet followed by on_read_end
    // Once the handler has the whole reply: what the body still brings is
    // counted, not handed on, and bounded in bytes and time.
    bool trailing = false;
    std::size_t trailing_bytes = 0;
    Clock::time_point trailing_since{};
    std::chrono::milliseconds trailing_timeout{0};
    std::exception_ptr failure;  // thrown inside a callback, rethrown after the transfer
    Abort abort = Abort::none;
    // Idle detection: libcurl's own low-speed check averages over a window
    // and fires seconds late, so the time of the last byte is kept here and
    // compared in the progress callback. Until the connection is ready (new
    // or reused, TLS included) only the connect time-out applies.
    std::chrono::milliseconds idle_timeout{0};
    std::chrono::milliseconds total_timeout{0};  // zero: none (streams)
    bool connected = false;
    Clock::time_point last_activity{};
    curl_off_t last_uploaded = 0;

    [[nodiscard]] long response_code() const {
        long status = 0;
        curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    // A redirect is not followed: the service is expected at the configured
    // address, and a blank answer would hide the fault.
    [[noreturn]] void throw_redirect(long status) const {
        throw base::RequestError(
            "HTTP " + std::to_string(status) + " from " + log_url + ": redirect to " +
            (location.empty() ? "(no location)" : redact_url(location)) + " not followed");
    }

    // Streams check the status before the first byte of the body is handed
    // on, so a caller never sees the body of an error reply.
    void on_status_known() {
        status_seen = true;
        const long status = response_code();
        content_type = text_info(easy, CURLINFO_CONTENT_TYPE);
        if (is_error_status(status)) {
            throw base::HttpStatusError(static_cast<int>(status),
                                        "HTTP " + std::to_string(status) + " from " + log_url);
        }
        if (is_redirect_status(status)) {
            throw_redirect(status);
        }
        if (handler->on_status) {
            handler->on_status(static_cast<int>(status));
        }
    }

    void end_read() {
        if (read_pending) {
            read_pending = false;
            if (handler->on_read_end) {
                handler->on_read_end();
            }
        }
    }

    void take_body(std::string_view data) {
        if (data.size() > max_body - body.size()) {
            throw base::ReplyFormatError("the reply from " + log_url + " is larger than " +
                                         std::to_string(max_body) + " bytes");
        }
        body.append(data);
    }
};

extern "C" size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    transfer.last_activity = Clock::now();
    try {
        if (transfer.handler == nullptr) {
            transfer.take_body(std::string_view(data, length));
            return length;
        }
        if (transfer.trailing) {
            transfer.trailing_bytes += length;
            if (transfer.trailing_bytes > kMaxTrailingBytes) {
                transfer.abort = Transfer::Abort::trailing;
                return 0;
            }
            return length;
        }
        if (!transfer.status_seen) {
            transfer.on_status_known();
        }
        transfer.read_pending = true;
        transfer.handler->on_data(std::string_view(data, length));
        if (transfer.handler->reply_complete && transfer.handler->reply_complete()) {
            transfer.trailing = true;
            transfer.trailing_since = transfer.last_activity;
        }
        return length;
    } catch (...) {
        transfer.failure = std::current_exception();
        return 0;  // anything but `length` makes libcurl stop with CURLE_WRITE_ERROR
    }
}

extern "C" size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.last_activity = Clock::now();
    const std::string_view line(data, size * count);
    static constexpr std::string_view kLocation = "location:";
    if (line.size() > kLocation.size() &&
        std::equal(kLocation.begin(), kLocation.end(), line.begin(), [](char a, char b) {
            return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
        })) {
        std::string_view value = line.substr(kLocation.size());
        const std::size_t first = value.find_first_not_of(" \t");
        const std::size_t last = value.find_last_not_of(" \t\r\n");
        transfer.location =
            first == std::string_view::npos ? "" : value.substr(first, last - first + 1);
    }
    return size * count;
}

// Called when the connection is ready, whether new or reused.
extern "C" int on_connected(void* user, char* /*conn_primary_ip*/, char* /*conn_local_ip*/,
                            int /*conn_primary_port*/, int /*conn_local_port*/) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.connected = true;
    transfer.last_activity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// libcurl calls this after each round of reading what the socket had ready
// (and at least once a second while waiting), which makes it the place to
// close a network read for the handler as well as to check Ctrl+C and the
// idle time-out.
extern "C" int on_progress(void* user, curl_off_t /*dltotal*/, curl_off_t /*dlnow*/,
                           curl_off_t /*ultotal*/, curl_off_t ulnow) {
    auto& transfer = *static_cast<Transfer*>(user);
    try {
        transfer.end_read();
    } catch (...) {
        transfer.failure = std::current_exception();
        return 1;
    }
    if (base::interrupt_requested()) {
        transfer.abort = Transfer::Abort::interrupted;
        return 1;
    }
    const auto now = Clock::now();
    if (transfer.trailing && now - transfer.trailing_since >= transfer.trailing_timeout) {
        transfer.abort = Transfer::Abort::trailing;
        return 1;
    }
    if (!transfer.connected || transfer.idle_timeout.count() <= 0) {
        return 0;  // zero: no idle limit
    }
    if (ulnow != transfer.last_uploaded) {  // sending the body is progress too
        transfer.last_uploaded = ulnow;
        transfer.last_activity = now;
    }
    if (now - transfer.last_activity >= transfer.idle_timeout) {
        transfer.abort = Transfer::Abort::idle;
        return 1;
    }
    return 0;
}

std::string header_line(const std::string& name, const std::string& value) {
    if (name.find_first_of("\r\n:") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
        throw base::RequestError("the HTTP header \"" + name + "\" holds a line break or a colon");
    }
    // "Name:" alone would tell libcurl to drop the header; "Name;" sends it empty.
    return value.empty() ? name + ";" : name + ": " + value;
}

// ---- the steps of one transfer ----------------------------------------------

void set_callbacks(CURL* easy, Transfer& transfer) {
    set_option(easy, CURLOPT_WRITEFUNCTION, on_write);
    set_option(easy, CURLOPT_WRITEDATA, &transfer);
    set_option(easy, CURLOPT_HEADERFUNCTION, on_header);
    set_option(easy, CURLOPT_HEADERDATA, &transfer);
    set_option(easy, CURLOPT_PREREQFUNCTION, on_connected);
    set_option(easy, CURLOPT_PREREQDATA, &transfer);
    set_option(easy, CURLOPT_NOPROGRESS, 0L);
    set_option(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    set_option(easy, CURLOPT_XFERINFODATA, &transfer);
}

void set_connection_options(CURL* easy, const Transfer& transfer, const Limits& limits) {
    set_option(easy, CURLOPT_URL, transfer.url.c_str());
    set_option(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Signals are ours (Ctrl+C); libcurl must not install handlers.
    set_option(easy, CURLOPT_NOSIGNAL, 1L);
    // A read takes what the socket holds, up to this much: a fast stream then
    // costs a few dozen reads, polls and terminal writes rather than hundreds
    // (libcurl's default is 16 KiB; curl's own tool uses the same 100 KiB).
    set_option(easy, CURLOPT_BUFFERSIZE, 100L * 1024L);
    set_option(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    if (transfer.total_timeout.count() > 0) {
        set_option(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(transfer.total_timeout.count()));
    }
    // Trust store as other clients on the host use it: libcurl's built-in
    // system bundle, unless the usual OpenSSL variables name another. Proxy
    // variables (http_proxy, https_proxy, ALL_PROXY, no_proxy) are read by
    // libcurl itself. A kept connection is reused only when these match.
    if (const auto file = base::env_value("SSL_CERT_FILE")) {
        set_option(easy, CURLOPT_CAINFO, file->c_str());
    }
    if (const auto dir = base::env_value("SSL_CERT_DIR")) {
        set_option(easy, CURLOPT_CAPATH, dir->c_str());
    }
}

void set_method_and_body(CURL* easy, const Request& request, const std::string& method) {
    if (method == "POST") {
        set_option(easy, CURLOPT_POST, 1L);
    } else if (method != "GET" || !request.body.empty()) {
        set_option(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (method == "POST" || !request.body.empty()) {
        set_option(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        set_option(easy, CURLOPT_POSTFIELDS, request.body.data());
    }
}

HeaderList build_headers(const Headers& headers) {
    // No "Expect: 100-continue" round trip for larger bodies.
    HeaderList list(curl().slist_append(nullptr, "Expect:"));
    for (const auto& [name, value] : headers) {
        curl_slist* grown = curl().slist_append(list.get(), header_line(name, value).c_str());
        if (grown == nullptr) {
            throw base::RequestError("cannot build the HTTP headers");
        }
        static_cast<void>(list.release());
        list.reset(grown);
    }
    return list;
}

// Turns the end of easy_perform into the failure it stands for, if any.
void raise_transfer_failure(const Transfer& transfer, CURLcode rc, const char* error_text) {
    if (transfer.failure) {
        std::rethrow_exception(transfer.failure);
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK && transfer.abort == Transfer::Abort::interrupted) {
        throw base::Interrupt();
    }
    if (transfer.trailing) {
        return;  // the reply was whole; only the connection is lost
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK && transfer.abort == Transfer::Abort::idle) {
        throw base::RequestError("no data from " + transfer.log_url + " for " +
                                 std::to_string(transfer.idle_timeout.count()) + " ms");
    }
    if (rc == CURLE_OPERATION_TIMEDOUT && transfer.connected &&
        transfer.total_timeout.count() > 0) {
        throw base::RequestError("no whole reply from " + transfer.log_url + " within " +
                                 std::to_string(transfer.total_timeout.count()) + " ms");
    }
    if (rc != CURLE_OK) {
        const std::string detail = error_text[0] != '\0' ? error_text : curl().easy_strerror(rc);
        throw base::RequestError("request to " + transfer.log_url + " failed (libcurl " +
                                 std::to_string(rc) + "): " + detail);
    }
}

// The reply of a completed transfer, or the failure its status stands for.
Response finish_reply(Transfer& transfer) {
    Response response;
    response.status = static_cast<int>(transfer.response_code());
    if (transfer.handler != nullptr) {
        if (!transfer.status_seen) {  // a reply without a body
            transfer.on_status_known();
        }
        response.content_type = std::move(transfer.content_type);
        return response;
    }
    if (is_error_status(response.status)) {
        static constexpr std::size_t kExcerpt = 200;
        std::string what = "HTTP " + std::to_string(response.status) + " from " + transfer.log_url;
        if (!transfer.body.empty()) {
            what += ": " + transfer.body.substr(0, kExcerpt);
        }
        throw base::HttpStatusError(response.status, what);
    }
    if (is_redirect_status(response.status)) {
        transfer.throw_redirect(response.status);
    }
    response.content_type = text_info(transfer.easy, CURLINFO_CONTENT_TYPE);
    response.body = std::move(transfer.body);
    return response;
}

// Clears a handle's options (and with them every pointer into a finished
// transfer) while keeping its connection cache.
class OptionsReset {
  public:
    explicit OptionsReset(CURL* easy) : easy_(easy) {}
    ~OptionsReset() { curl().easy_reset(easy_); }
    OptionsReset(const OptionsReset&) = delete;
    OptionsReset& operator=(const OptionsReset&) = delete;

  private:
    CURL* easy_;
};

}  // namespace

struct Session::Handle {
    CURL* easy = nullptr;

    Handle() {
        ensure_global_init();
        easy = curl().easy_init();
        if (easy == nullptr) {
            throw base::RequestError("cannot create an HTTP transfer");
        }
    }
    ~Handle() { curl().easy_cleanup(easy); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // Runs one transfer. `handler` null collects the body.
    Response perform(const Request& request, const StreamHandler* handler, const Limits& limits) {
        Transfer transfer;
        transfer.easy = easy;
        transfer.url = request.query.empty() ? request.url : request.url + "?" + request.query;
        transfer.log_url = redact_url(transfer.url);
        transfer.handler = handler;
        transfer.max_body = limits.max_body_bytes;
        transfer.idle_timeout = limits.idle_timeout;
        if (handler == nullptr) {
            transfer.total_timeout = limits.total_timeout;
        }
        transfer.trailing_timeout = limits.idle_timeout.count() > 0
                                        ? std::min(limits.trailing_timeout, limits.idle_timeout)
                                        : limits.trailing_timeout;

        const OptionsReset reset(easy);
        std::array<char, CURL_ERROR_SIZE> error_text{};
        set_option(easy, CURLOPT_ERRORBUFFER, error_text.data());
        set_callbacks(easy, transfer);
        set_connection_options(easy, transfer, limits);
        const std::string method = upper_ascii(request.method);
        set_method_and_body(easy, request, method);
        const HeaderList headers = build_headers(request.headers);
        set_option(easy, CURLOPT_HTTPHEADER, headers.get());

        const CURLcode rc = curl().easy_perform(easy);
        if (handler != nullptr && transfer.read_pending) {
            // What arrived before the end, or before a failure, is handed
            // on first; a failure here is reported unless one came before.
            try {
                transfer.end_read();
            } catch (...) {
                if (!transfer.failure) {
                    throw;
                }
            }
        }
        raise_transfer_failure(transfer, rc, error_text.data());
        return finish_reply(transfer);
    }
};

Session::Session() = default;
Session::~Session() = default;

Session::Handle& Session::handle() {
    if (!handle_) {
        handle_ = std::make_unique<Handle>();
    }
    return *handle_;
}

Response Session::send(const Request& request, const Limits& limits) {
    return handle().perform(request, nullptr, limits);
}

Response Session::stream(const Request& request, const StreamHandler& handler,
                         const Limits& limits) {
    return handle().perform(request, &handler, limits);
}

Session& shared_session() {
    // The one connection cache of the process. Only the main thread sends
    // requests; the object lives until the process ends.
    static Session session;
    return session;
}

Response send_request(const Request& request, const Limits& limits) {
    return shared_session().send(request, limits);
}

Response stream_request(const Request& request, const StreamHandler& handler,
                        const Limits& limits) {
    return shared_session().stream(request, handler, limits);
}

std::string resolve_url(std::string_view base, std::string_view reference) {
    const UrlHandle url(curl().url());
    if (!url) {
        throw base::RequestError("cannot parse URLs");
    }
    const std::string base_text(base);
    // Without CURLU_GUESS_SCHEME a bare host name is rejected instead of
    // being taken as http.
    CURLUcode rc = curl().url_set(url.get(), CURLUPART_URL, base_text.c_str(), 0);
    if (rc != CURLUE_OK) {
        throw base::InvalidUrlError("invalid service URL \"" + redact_url(base_text) +
                                    "\": " + curl().url_strerror(rc));
    }
    char* scheme_raw = nullptr;
    rc = curl().url_get(url.get(), CURLUPART_SCHEME, &scheme_raw, 0);
    const CurlText scheme(scheme_raw);
    if (rc != CURLUE_OK || scheme == nullptr ||
        (std::string_view(scheme.get()) != "http" && std::string_view(scheme.get()) != "https")) {
        throw base::InvalidUrlError("invalid service URL \"" + redact_url(base_text) +
                                    "\": only http and https are supported");
    }
    const std::string reference_text(reference);
    rc = curl().url_set(url.get(), CURLUPART_URL, reference_text.c_str(), 0);
    if (rc != CURLUE_OK) {
        throw base::RequestError("cannot resolve \"" + reference_text + "\" against \"" +
                                 redact_url(base_text) + "\": " + curl().url_strerror(rc));
    }
    char* resolved_raw = nullptr;
    rc = curl().url_get(url.get(), CURLUPART_URL, &resolved_raw, 0);
    const CurlText resolved(resolved_raw);
    if (rc != CURLUE_OK || resolved == nullptr) {
        throw base::RequestError("cannot resolve \"" + reference_text + "\" against \"" +
                                 redact_url(base_text) + "\"");
    }
    return resolved.get();
}

bool is_event_stream(std::string_view content_type) {
    static constexpr std::string_view kBlanks = " \t";
    std::string_view media_type = content_type.substr(0, content_type.find(';'));
    const std::size_t first = media_type.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return false;
    }
    media_type = media_type.substr(first, media_type.find_last_not_of(kBlanks) - first + 1);
    std::string lower(media_type);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower == "text/event-stream";
}

void require_events_or_event_stream(bool saw_event, std::string_view content_type,
                                    std::string_view reply) {
    if (saw_event || is_event_stream(content_type)) {
        return;
    }
    throw base::ReplyFormatError(
        std::string(reply) + " holds no event and is not an event stream (" +
        (content_type.empty() ? std::string("no content type") : std::string(content_type)) + ")");
}

std::string redact_url(std::string_view url) {
    std::size_t authority = 0;
    if (const std::size_t mark = url.find("://"); mark != std::string_view::npos) {
        const std::string_view scheme = url.substr(0, mark);
        const bool is_scheme =
            !scheme.empty() && scheme.find_first_not_of(
                                   "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                   "0123456789+-.") == std::string_view::npos;
        if (is_scheme) {
            authority = mark + 3;
        }
    }
    // Without a scheme the text may still begin with "user:password@host"
    // (a base URL missing its scheme), which must not reach a log either.
    const std::size_t authority_end = std::min(url.find_first_of("/?#", authority), url.size());
    const std::size_t at = url.substr(authority, authority_end - authority).rfind('@');
    if (at == std::string_view::npos) {
        return std::string(url);
    }
    std::string out(url.substr(0, authority));
    out.append(url.substr(authority + at + 1));
    return out;
}

}  // namespace nolu::net
