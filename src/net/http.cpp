#include "net/http.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

#include "base/errors.hpp"
#include "base/interrupt.hpp"

namespace nolu::net {
namespace {

// libcurl and the thirty-odd libraries it pulls in take several milliseconds
// to map and relocate, so it is loaded with the first request rather than at
// start-up: `help`, `version` and every prompt run without it.
struct CurlApi {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_strerror) url_strerror = nullptr;
    decltype(&::curl_free) free = nullptr;
};

template <typename Fn>
void bind_symbol(void* library, Fn& fn, const char* name) {
    void* symbol = ::dlsym(library, name);
    if (symbol == nullptr) {
        throw base::RequestError(std::string("libcurl lacks ") + name);
    }
    fn = reinterpret_cast<Fn>(symbol);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

CurlApi load_curl() {
    // Never closed: libcurl stays loaded for the rest of the process.
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        throw base::RequestError(std::string("cannot load libcurl: ") +
                                 (why != nullptr ? why : "unknown"));
    }
    CurlApi api;
    bind_symbol(library, api.global_init, "curl_global_init");
    bind_symbol(library, api.easy_init, "curl_easy_init");
    bind_symbol(library, api.easy_cleanup, "curl_easy_cleanup");
    bind_symbol(library, api.easy_setopt, "curl_easy_setopt");
    bind_symbol(library, api.easy_getinfo, "curl_easy_getinfo");
    bind_symbol(library, api.easy_perform, "curl_easy_perform");
    bind_symbol(library, api.easy_strerror, "curl_easy_strerror");
    bind_symbol(library, api.slist_append, "curl_slist_append");
    bind_symbol(library, api.slist_free_all, "curl_slist_free_all");
    bind_symbol(library, api.url, "curl_url");
    bind_symbol(library, api.url_set, "curl_url_set");
    bind_symbol(library, api.url_get, "curl_url_get");
    bind_symbol(library, api.url_cleanup, "curl_url_cleanup");
    bind_symbol(library, api.url_strerror, "curl_url_strerror");
    bind_symbol(library, api.free, "curl_free");
    return api;
}

const CurlApi& curl() {
    static const CurlApi api = load_curl();
    return api;
}

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl().easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl().slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl().url_cleanup(url); }
};
struct CurlFree {
    void operator()(char* text) const noexcept { curl().free(text); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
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

// What one transfer shares with libcurl's callbacks.
struct Transfer {
    enum class Abort { none, interrupted, idle };

    CURL* easy = nullptr;
    std::string url;
    const StreamHandler* handler = nullptr;  // null: collect the whole body
    std::string body;
    bool status_seen = false;
    std::exception_ptr failure;  // thrown inside a callback, rethrown after the transfer
    Abort abort = Abort::none;
    // Idle detection: libcurl's own low-speed check averages over a window
    // and fires seconds late, so the time of the last byte is kept here and
    // compared in the progress callback.
    std::chrono::milliseconds idle_timeout{0};  // zero: no idle limit
    bool connected = false;
    Clock::time_point last_activity{};
    curl_off_t last_uploaded = 0;

    [[nodiscard]] long response_code() const {
        long status = 0;
        curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    // Streams check the status before the first byte of the body is handed
    // on, so a caller never sees the body of an error reply.
    void on_status_known() {
        status_seen = true;
        const long status = response_code();
        if (is_error_status(status)) {
            throw base::HttpStatusError(static_cast<int>(status),
                                        "HTTP " + std::to_string(status) + " from " + url);
        }
        if (handler != nullptr && handler->on_status) {
            handler->on_status(static_cast<int>(status));
        }
    }
};

extern "C" size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    transfer.last_activity = Clock::now();
    try {
        if (transfer.handler == nullptr) {
            transfer.body.append(data, length);
            return length;
        }
        if (!transfer.status_seen) {
            transfer.on_status_known();
        }
        transfer.handler->on_data(std::string_view(data, length));
        return length;
    } catch (...) {
        transfer.failure = std::current_exception();
        return 0;  // anything but `length` makes libcurl stop with CURLE_WRITE_ERROR
    }
}

extern "C" size_t on_header(char* /*data*/, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->last_activity = Clock::now();
    return size * count;
}

extern "C" int on_progress(void* user, curl_off_t /*dltotal*/, curl_off_t /*dlnow*/,
                           curl_off_t /*ultotal*/, curl_off_t ulnow) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (base::interrupt_requested()) {
        transfer.abort = Transfer::Abort::interrupted;
        return 1;
    }
    if (transfer.idle_timeout.count() <= 0) {
        return 0;
    }
    const auto now = Clock::now();
    if (!transfer.connected) {
        // Until the connection (and TLS) is up, the connect time-out rules.
        curl_off_t pretransfer = 0;
        curl().easy_getinfo(transfer.easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        if (pretransfer > 0) {
            transfer.connected = true;
            transfer.last_activity = now;
        }
        return 0;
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

const char* env_or_null(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? value : nullptr;
}

// Runs one transfer. `handler` null collects the body; otherwise the body is
// streamed to it under the time-outs in `stream_options`.
Response perform(const Request& request, const StreamHandler* handler,
                 const StreamOptions* stream_options) {
    ensure_global_init();
    const EasyHandle easy_owner(curl().easy_init());
    if (!easy_owner) {
        throw base::RequestError("cannot create an HTTP transfer");
    }
    CURL* easy = easy_owner.get();

    Transfer transfer;
    transfer.easy = easy;
    transfer.url = request.query.empty() ? request.url : request.url + "?" + request.query;
    transfer.handler = handler;

    std::array<char, CURL_ERROR_SIZE> error_text{};
    set_option(easy, CURLOPT_ERRORBUFFER, error_text.data());
    set_option(easy, CURLOPT_URL, transfer.url.c_str());
    set_option(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Signals are ours (Ctrl+C); libcurl must not install handlers.
    set_option(easy, CURLOPT_NOSIGNAL, 1L);
    set_option(easy, CURLOPT_WRITEFUNCTION, on_write);
    set_option(easy, CURLOPT_WRITEDATA, &transfer);
    set_option(easy, CURLOPT_HEADERFUNCTION, on_header);
    set_option(easy, CURLOPT_HEADERDATA, &transfer);
    set_option(easy, CURLOPT_NOPROGRESS, 0L);
    set_option(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    set_option(easy, CURLOPT_XFERINFODATA, &transfer);

    // Trust store as other clients on the host use it: libcurl's built-in
    // system bundle, unless the usual OpenSSL variables name another. Proxy
    // variables (http_proxy, https_proxy, ALL_PROXY, no_proxy) are read by
    // libcurl itself.
    if (const char* file = env_or_null("SSL_CERT_FILE")) {
        set_option(easy, CURLOPT_CAINFO, file);
    }
    if (const char* dir = env_or_null("SSL_CERT_DIR")) {
        set_option(easy, CURLOPT_CAPATH, dir);
    }

    if (stream_options != nullptr) {
        set_option(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(stream_options->connect_timeout.count()));
        transfer.idle_timeout = stream_options->idle_timeout;
    } else {
        // Zero would mean libcurl's default of 300 s; the longest it accepts
        // (about 24 days) is as good as none.
        set_option(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
    }

    const std::string method = upper_ascii(request.method);
    if (method == "POST") {
        set_option(easy, CURLOPT_POST, 1L);
    } else if (method != "GET" || !request.body.empty()) {
        set_option(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (method == "POST" || !request.body.empty()) {
        set_option(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        set_option(easy, CURLOPT_POSTFIELDS, request.body.data());
    }

    // No "Expect: 100-continue" round trip for larger bodies.
    HeaderList headers(curl().slist_append(nullptr, "Expect:"));
    for (const auto& [name, value] : request.headers) {
        curl_slist* grown = curl().slist_append(headers.get(), header_line(name, value).c_str());
        if (grown == nullptr) {
            throw base::RequestError("cannot build the HTTP headers");
        }
        static_cast<void>(headers.release());
        headers.reset(grown);
    }
    set_option(easy, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode rc = curl().easy_perform(easy);
    if (transfer.failure) {
        std::rethrow_exception(transfer.failure);
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK && transfer.abort == Transfer::Abort::interrupted) {
        throw base::Interrupt();
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK && transfer.abort == Transfer::Abort::idle) {
        throw base::RequestError("no data from " + transfer.url + " for " +
                                 std::to_string(transfer.idle_timeout.count()) + " ms");
    }
    if (rc != CURLE_OK) {
        const std::string detail =
            error_text[0] != '\0' ? error_text.data() : curl().easy_strerror(rc);
        throw base::RequestError("request to " + transfer.url + " failed (libcurl " +
                                 std::to_string(rc) + "): " + detail);
    }

    Response response;
    response.status = static_cast<int>(transfer.response_code());
    if (handler != nullptr) {
        if (!transfer.status_seen) {  // a reply without a body
            transfer.on_status_known();
        }
        return response;
    }
    if (is_error_status(response.status)) {
        static constexpr std::size_t kExcerpt = 200;
        std::string what = "HTTP " + std::to_string(response.status) + " from " + transfer.url;
        if (!transfer.body.empty()) {
            what += ": " + transfer.body.substr(0, kExcerpt);
        }
        throw base::HttpStatusError(response.status, what);
    }
    response.body = std::move(transfer.body);
    return response;
}

}  // namespace

Response send_request(const Request& request) { return perform(request, nullptr, nullptr); }

int stream_request(const Request& request, const StreamHandler& handler,
                   const StreamOptions& options) {
    return perform(request, &handler, &options).status;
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
        throw base::RequestError("invalid service URL \"" + base_text +
                                 "\": " + curl().url_strerror(rc));
    }
    char* scheme_raw = nullptr;
    rc = curl().url_get(url.get(), CURLUPART_SCHEME, &scheme_raw, 0);
    const CurlText scheme(scheme_raw);
    if (rc != CURLUE_OK || scheme == nullptr ||
        (std::string_view(scheme.get()) != "http" && std::string_view(scheme.get()) != "https")) {
        throw base::RequestError("invalid service URL \"" + base_text +
                                 "\": only http and https are supported");
    }
    const std::string reference_text(reference);
    rc = curl().url_set(url.get(), CURLUPART_URL, reference_text.c_str(), 0);
    if (rc != CURLUE_OK) {
        throw base::RequestError("cannot resolve \"" + reference_text + "\" against \"" +
                                 base_text + "\": " + curl().url_strerror(rc));
    }
    char* resolved_raw = nullptr;
    rc = curl().url_get(url.get(), CURLUPART_URL, &resolved_raw, 0);
    const CurlText resolved(resolved_raw);
    if (rc != CURLUE_OK || resolved == nullptr) {
        throw base::RequestError("cannot resolve \"" + reference_text + "\" against \"" +
                                 base_text + "\"");
    }
    return resolved.get();
}

}  // namespace nolu::net
