#include "support/fake_service.hpp"

#include <httplib.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace nolu::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Compares header names without regard to case, checking lengths first. Each char is cast to
// unsigned char before std::tolower, since a negative char value is undefined there.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// httplib adds the peer's and its own address as pseudo-headers.
bool is_pseudo_header(std::string_view name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

// Returns -1 for any non-hex character, so form_decode can tell a bad escape from a digit.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Form decoding: "+" is a space, %XX a byte.
std::string form_decode(std::string_view text) {
    std::string out;
    // A '%' without two hex digits after it is kept as written: "%zz" stays "%zz", while "%41"
    // becomes 4*16+1 = 65, 'A'.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits on '&' and skips empty items, as in "a=1&&b=2". The name is the text before the first '='
// and the value the rest, or empty when there is no '='. Both are form-decoded, and order and
// repeats are kept.
Pairs parse_query(std::string_view raw) {
    Pairs out;
    while (!raw.empty()) {
        const std::size_t amp = raw.find('&');
        const std::string_view item = raw.substr(0, amp);
        raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
        if (item.empty()) {
            continue;
        }
        const std::size_t eq = item.find('=');
        out.emplace_back(form_decode(item.substr(0, eq)), eq == std::string_view::npos
                                                              ? std::string()
                                                              : form_decode(item.substr(eq + 1)));
    }
    return out;
}

template <typename Json>
std::string dump(const Json& value) {
    // Compact output with no indent and no ASCII escaping. Invalid UTF-8 is replaced rather than
    // thrown on, so recording a request with raw bytes cannot fail.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// ---- OpenSSL helpers ------------------------------------------------------

template <typename T, void (*Free)(T*)>
struct OsslDeleter {
    void operator()(T* p) const noexcept { Free(p); }
};
template <typename T, void (*Free)(T*)>
using Ossl = std::unique_ptr<T, OsslDeleter<T, Free>>;

// Each OpenSSL step ends in check, so any failure becomes a runtime_error that names the step.
void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("certificate generation failed: ") + what);
    }
}

void add_extension(X509* cert, int nid, const char* value) {
    // The certificate is both issuer and subject, which is what a self-signed certificate needs.
    // With no config database, value is parsed as plain extension text such as "critical,CA:TRUE".
    X509V3_CTX ctx{};
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    const Ossl<X509_EXTENSION, X509_EXTENSION_free> ext(
        X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value));
    check(ext != nullptr, value);
    // The -1 appends the extension after any already added.
    check(X509_add_ext(cert, ext.get(), -1) == 1, "add extension");
}

// OpenSSL's PEM writers return 1 on success, hence the == 1 test. BIO_free_all closes the file
// when bio leaves scope.
void write_pem(const fs::path& path, const std::function<int(BIO*)>& writer) {
    const Ossl<BIO, BIO_free_all> bio(BIO_new_file(path.c_str(), "w"));
    check(bio != nullptr, "open PEM file");
    check(writer(bio.get()) == 1, "write PEM");
}

// ---- the script -------------------------------------------------------------

// How much "trailing" text follows the lines of a stream: far more than a
// client should read after the end of its reply, and still a body that ends,
// so a client that does read it all finishes instead of hanging its test.
constexpr std::size_t kTrailingBytes = std::size_t{16} << 20U;

// One line of a stream. It is sent with the reply's eol appended, after delay_ms, and after a
// release() call when after_release is set.
struct SseLine {
    std::string text;
    int delay_ms = 0;
    bool after_release = false;
};

// One parsed script entry. handle picks the body in the order json, body, endless, sse; with none
// of them set the response has only its status and headers.
struct Reply {
    int status = 200;
    std::optional<json> json_body;
    std::optional<std::string> text_body;
    std::string content_type = "text/plain; charset=utf-8";
    std::optional<std::vector<SseLine>> sse;
    std::string eol = "\n";
    int delay_ms = 0;
    bool close_mid_stream = false;
    int stall_ms = 0;
    std::optional<std::string> endless;
    std::optional<std::string> trailing;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Every key is optional: status defaults to 200, the content type to plain UTF-8 text and eol to
// "\n". A key of the wrong type makes nlohmann throw, which handle turns into a 500. Headers are
// added in the json object's key order.
Reply parse_reply(const json& entry) {
    Reply reply;
    reply.status = entry.value("status", 200);
    if (entry.contains("json")) {
        reply.json_body = entry.at("json");
    }
    if (entry.contains("body")) {
        reply.text_body = entry.at("body").get<std::string>();
    }
    reply.content_type = entry.value("content_type", reply.content_type);
    if (entry.contains("sse")) {
        std::vector<SseLine> lines;
        for (const auto& item : entry.at("sse")) {
            lines.push_back({item.at("line").get<std::string>(), item.value("delay_ms", 0),
                             item.value("after_release", false)});
        }
        reply.sse = std::move(lines);
    }
    reply.eol = entry.value("eol", reply.eol);
    reply.delay_ms = entry.value("delay_ms", 0);
    reply.close_mid_stream = entry.value("close_mid_stream", false);
    reply.stall_ms = entry.value("stall_ms", 0);
    if (entry.contains("headers")) {
        for (const auto& [name, value] : entry.at("headers").items()) {
            reply.headers.emplace_back(name, value.get<std::string>());
        }
    }
    if (entry.contains("endless")) {
        reply.endless = entry.at("endless").get<std::string>();
    }
    if (entry.contains("trailing")) {
        reply.trailing = entry.at("trailing").get<std::string>();
    }
    return reply;
}

}  // namespace

// ---- RecordedRequest ----------------------------------------------------------

std::string RecordedRequest::header(std::string_view name) const {
    // Returns the first match, or "" when absent, so an empty value and a missing header read the
    // same. has_header tells them apart.
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) {
            return value;
        }
    }
    return "";
}

bool RecordedRequest::has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return same_name(h.first, name); });
}

// json::parse throws when the body is not JSON.
json RecordedRequest::json_body() const { return json::parse(body); }

// ordered_json keeps keys in insertion order, so the record always lists method, path and so on in
// the same order. A repeated query name keeps its last value, while repeated headers are joined
// with ", ".
nlohmann::ordered_json RecordedRequest::to_json() const {
    using nlohmann::ordered_json;
    ordered_json out = ordered_json::object();
    out["method"] = method;
    out["path"] = path;
    ordered_json query_obj = ordered_json::object();
    for (const auto& [key, value] : query) {
        query_obj[key] = value;
    }
    out["query"] = std::move(query_obj);
    ordered_json headers_obj = ordered_json::object();
    for (const auto& [key, value] : headers) {
        if (headers_obj.contains(key)) {
            headers_obj[key] = headers_obj[key].get<std::string>() + ", " + value;
        } else {
            headers_obj[key] = value;
        }
    }
    out["headers"] = std::move(headers_obj);
    // Parsing without exceptions lets a non-JSON body be stored as a plain string instead of
    // failing the record.
    const ordered_json parsed = ordered_json::parse(body, nullptr, false);
    out["body"] = parsed.is_discarded() ? ordered_json(body) : parsed;
    out["signature_ok"] = signature_ok ? ordered_json(*signature_ok) : ordered_json(nullptr);
    out["remote_port"] = remote_port;
    return out;
}

// ---- certificate and HMAC -----------------------------------------------------

void write_self_signed_certificate(const std::string& dir) {
    fs::create_directories(dir);
    const Ossl<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    const Ossl<X509, X509_free> cert(X509_new());
    check(cert != nullptr, "X509_new");
    check(X509_set_version(cert.get(), 2) == 1, "version");
    check(ASN1_INTEGER_set(
              X509_get_serialNumber(cert.get()),
              static_cast<long>(std::chrono::system_clock::now().time_since_epoch().count() &
                                0x7fffffff)) == 1,
          "serial");
    static constexpr long kDay = 24L * 60 * 60;
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay) != nullptr, "notBefore");
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30 * kDay) != nullptr, "notAfter");
    check(X509_set_pubkey(cert.get(), key.get()) == 1, "pubkey");
    X509_NAME* name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("127.0.0.1"),  // NOLINT
                                     -1, -1, 0) == 1,
          "subject");
    check(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
    add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    add_extension(cert.get(), NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), NID_subject_key_identifier, "hash");
    add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

    write_pem(fs::path(dir) / "key.pem", [&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    write_pem(fs::path(dir) / "cert.pem",
              [&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); });
}

std::string reference_hmac_base64(std::string_view key, std::string_view message) {
    // HMAC-SHA256 through OpenSSL's EVP_MAC, computed apart from the program's own code, for
    // verify_signature to compare against.
    const Ossl<EVP_MAC, EVP_MAC_free> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    check(mac != nullptr, "EVP_MAC_fetch");
    const Ossl<EVP_MAC_CTX, EVP_MAC_CTX_free> ctx(EVP_MAC_CTX_new(mac.get()));
    check(ctx != nullptr, "EVP_MAC_CTX_new");
    std::string digest_name = "SHA256";
    const std::array<OSSL_PARAM, 2> params{
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name.data(), 0),
        OSSL_PARAM_construct_end(),
    };
    static constexpr unsigned char kNoKey = 0;
    const auto* key_bytes =
        key.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(key.data());  // NOLINT
    check(EVP_MAC_init(ctx.get(), key_bytes, key.size(), params.data()) == 1, "EVP_MAC_init");
    check(
        EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(message.data()),  // NOLINT
                       message.size()) == 1,
        "EVP_MAC_update");
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    // For SHA-256, out_len comes back as 32, which encodes to 44 base64 characters.
    std::size_t out_len = 0;
    check(EVP_MAC_final(ctx.get(), out.data(), &out_len, out.size()) == 1, "EVP_MAC_final");

    // Base64 through a BIO chain, again apart from the program's code.
    const Ossl<BIO, BIO_free_all> b64(BIO_new(BIO_f_base64()));
    BIO* sink = BIO_new(BIO_s_mem());
    // No newlines, so the text can be compared directly with a header value.
    BIO_set_flags(b64.get(), BIO_FLAGS_BASE64_NO_NL);
    // b64 now writes through into sink. BIO_free_all on b64 frees the whole chain, sink included,
    // which is why sink has no owner of its own.
    BIO_push(b64.get(), sink);
    check(BIO_write(b64.get(), out.data(), static_cast<int>(out_len)) == static_cast<int>(out_len),
          "base64");
    // The flush emits the last, padded group of base64 output.
    check(BIO_flush(b64.get()) == 1, "base64 flush");
    char* text = nullptr;
    // text points into sink's buffer. The returned string copies it before b64, and with it sink,
    // is freed.
    const long n = BIO_get_mem_data(sink, &text);
    return {text, static_cast<std::size_t>(n)};
}

// ---- the service ------------------------------------------------------------------

struct FakeService::Impl {
    // Copied once from the constructor's argument and only read afterwards.
    FakeServiceOptions options;
    std::unique_ptr<httplib::Server> server;
    int port = 0;
    std::thread thread;

    // Guards stopping, memory_script, last_script_text, served, recorded, record_file, releases
    // and release_waits.
    mutable std::mutex mutex;
    // Notified by release() and by the destructor, and waited on by pause and wait_for_release.
    std::condition_variable wake;
    // Set once by the destructor. Every sleeping or looping stream checks it so it can end.
    bool stopping = false;
    json memory_script = json::object();
    std::string last_script_text;
    std::map<std::string, std::size_t> served;  // per path, since the script last changed
    std::vector<RecordedRequest> recorded;
    std::ofstream record_file;
    // Atomic so that stream threads count lines and sse_lines_sent reads them without the mutex.
    std::atomic<int> sse_lines{0};
    int releases = 0;       // guarded by mutex
    int release_waits = 0;  // guarded by mutex

    // Waits for the next release() (one per waiting line, counted, so a
    // release that came first is not lost); false when the service stops.
    // A test that never releases fails on its own checks after 10 s rather
    // than hanging.
    bool wait_for_release() {
        std::unique_lock lock(mutex);
        // Each waiter takes a ticket. With two lines waiting, tickets 1 and 2, one release() lets
        // only the first go. A release that came before any waiter makes releases 1, so ticket 1
        // passes at once. After the 10 s timeout it returns true, and the line is sent without a
        // release.
        const int mine = ++release_waits;
        wake.wait_for(lock, std::chrono::seconds(10), [&] { return stopping || releases >= mine; });
        return !stopping;
    }

    // Sleeps unless the service is being stopped; false when it is.
    bool pause(int ms) {
        std::unique_lock lock(mutex);
        // wait_for returns true only when stopping became true, which also ends the sleep early.
        // So this is true after the full ms and false on stop.
        return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }

    std::optional<bool> verify_signature(const httplib::Request& req,
                                         const std::string& raw_query) const {
        // The result is nullopt when none of the three signature headers is present or no secret
        // is set, and false when only some of them are. The query must be exactly "timestamp="
        // plus the timestamp header. The signature is compared with the base64 HMAC of method,
        // path, timestamp and query, each ending in a newline except the last. It uses req.path as
        // received, not the path record() trims.
        const bool any = req.has_header("Zel-Access-Key") || req.has_header("Zel-Signature") ||
                         req.has_header("Zel-Timestamp");
        if (!any || options.secret_key.empty()) {
            return std::nullopt;
        }
        if (!req.has_header("Zel-Access-Key") || !req.has_header("Zel-Signature") ||
            !req.has_header("Zel-Timestamp")) {
            return false;
        }
        const std::string timestamp = req.get_header_value("Zel-Timestamp");
        if (raw_query != "timestamp=" + timestamp) {
            return false;
        }
        const std::string canonical =
            req.method + "\n" + req.path + "\n" + timestamp + "\n" + raw_query;
        return req.get_header_value("Zel-Signature") ==
               reference_hmac_base64(options.secret_key, canonical);
    }

    RecordedRequest record(const httplib::Request& req) const {
        RecordedRequest rec;
        rec.method = req.method;
        rec.path = req.path;
        // A proxy receives the absolute form "http://host/path".
        if (const auto scheme_end = rec.path.find("://"); scheme_end != std::string::npos) {
            const auto slash = rec.path.find('/', scheme_end + 3);
            rec.path = slash == std::string::npos ? "/" : rec.path.substr(slash);
        }
        // raw_query stays empty when the target has no '?'.
        if (const auto question = req.target.find('?'); question != std::string::npos) {
            rec.raw_query = req.target.substr(question + 1);
        }
        rec.query = parse_query(rec.raw_query);
        for (const auto& [key, value] : req.headers) {
            if (!is_pseudo_header(key)) {
                rec.headers.emplace_back(key, value);
            }
        }
        rec.body = req.body;
        rec.remote_port = req.remote_port;
        rec.signature_ok = verify_signature(req, rec.raw_query);
        return rec;
    }

    // Must run with the mutex held, as in next_reply, since it changes served and
    // last_script_text. The file is read again on every request, so a test may rewrite it between
    // requests, and any change in its text restarts every path's count. An unreadable file or
    // invalid JSON throws, which handle reports as a 500.
    json load_script() {
        if (options.script_path.empty()) {
            return memory_script;
        }
        std::ifstream in(options.script_path, std::ios::binary);
        if (!in) {
            throw std::runtime_error("cannot read the script " + options.script_path);
        }
        std::ostringstream text;
        text << in.rdbuf();
        if (text.str() != last_script_text) {
            last_script_text = text.str();
            served.clear();
        }
        return json::parse(last_script_text);
    }

    // Returns nullopt, which handle turns into a 404, when the path is missing or its entry is not
    // a non-empty array. The last entry repeats: with two entries, requests get 0, 1, 1, 1 and so
    // on. The key is the path without its query.
    std::optional<Reply> next_reply(const std::string& path) {
        std::lock_guard lock(mutex);
        const json script = load_script();
        if (!script.contains(path) || !script.at(path).is_array() || script.at(path).empty()) {
            return std::nullopt;
        }
        const json& list = script.at(path);
        std::size_t& count = served[path];
        const std::size_t index = std::min(count, list.size() - 1);
        ++count;
        return parse_reply(list.at(index));
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        // A request is recorded before its reply is looked up, so requests that get a 404 or 500
        // are recorded too. Each record-file line is flushed at once.
        RecordedRequest rec = record(req);
        const std::string path = rec.path;
        {
            std::lock_guard lock(mutex);
            if (record_file.is_open()) {
                record_file << dump(rec.to_json()) << '\n';
                record_file.flush();
            }
            recorded.push_back(std::move(rec));
        }
        std::optional<Reply> reply;
        // The lock above is released before next_reply, which takes the mutex itself.
        try {
            reply = next_reply(path);
        } catch (const std::exception& e) {
            res.status = 500;
            res.set_content(std::string("fake service script error: ") + e.what(), "text/plain");
            return;
        }
        if (!reply) {
            res.status = 404;
            res.set_content(R"({"error": "no script for this path"})", "application/json");
            return;
        }
        // When the service stops during the delay, this returns without setting a status or body.
        if (reply->delay_ms > 0 && !pause(reply->delay_ms)) {
            return;
        }
        res.status = reply->status;
        for (const auto& [name, value] : reply->headers) {
            res.set_header(name, value);
        }
        if (reply->json_body) {
            res.set_content(dump(*reply->json_body), "application/json");
        } else if (reply->text_body) {
            res.set_content(*reply->text_body, reply->content_type);
        } else if (reply->endless) {
            res.set_chunked_content_provider(
                reply->content_type,
                [this, text = *reply->endless](std::size_t /*offset*/, httplib::DataSink& sink) {
                    std::string block;
                    while (!text.empty() && block.size() < 65536) {
                        block += text;
                    }
                    bool running = true;
                    while (running && sink.write(block.data(), block.size())) {
                        std::lock_guard lock(mutex);
                        running = !stopping;
                    }
                    return false;
                });
        } else if (reply->sse) {
            // The shared_ptr keeps the lines alive for as long as the content provider exists,
            // after reply is gone.
            auto lines = std::make_shared<std::vector<SseLine>>(std::move(*reply->sse));
            res.set_chunked_content_provider(
                "text/event-stream",
                [this, lines, eol = reply->eol, close = reply->close_mid_stream,
                 stall = reply->stall_ms, trailing = reply->trailing.value_or("")](
                    std::size_t /*offset*/, httplib::DataSink& sink) {
                    // For each line: its delay, then its release gate, then the count and the
                    // write. A failed write, such as a closed client, ends the stream.
                    for (const auto& line : *lines) {
                        if (line.delay_ms > 0 && !pause(line.delay_ms)) {
                            return false;
                        }
                        if (line.after_release && !wait_for_release()) {
                            return false;
                        }
                        const std::string data = line.text + eol;
                        // Counted before the write, so a client that has the
                        // line always sees it counted.
                        ++sse_lines;
                        if (!sink.write(data.data(), data.size())) {
                            return false;
                        }
                    }
                    // The stall comes after the last line and before any trailing bytes.
                    if (stall > 0 && !pause(stall)) {
                        return false;
                    }
                    std::string block;
                    while (!trailing.empty() && block.size() < 65536) {
                        block += trailing;
                    }
                    // With trailing "x" the block is 65,536 bytes, so 256 writes reach
                    // kTrailingBytes. An empty trailing sends nothing.
                    for (std::size_t sent = 0; !block.empty() && sent < kTrailingBytes;
                         sent += block.size()) {
                        if (!sink.write(block.data(), block.size())) {
                            return false;
                        }
                    }
                    if (close) {
                        return false;  // no final chunk: the client sees the stream cut off
                    }
                    // done() sends the final chunk, so the client sees the body end normally.
                    sink.done();
                    return true;
                });
        }
    }
};

FakeService::FakeService(FakeServiceOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    Impl& impl = *impl_;
    if (impl.options.tls) {
        // A TLS service writes a new certificate and key into cert_dir on each construction, and
        // the server loads them from there.
        if (impl.options.cert_dir.empty()) {
            throw std::invalid_argument("a TLS fake service needs a certificate directory");
        }
        write_self_signed_certificate(impl.options.cert_dir);
        const std::string cert = (fs::path(impl.options.cert_dir) / "cert.pem").string();
        const std::string key = (fs::path(impl.options.cert_dir) / "key.pem").string();
        impl.server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    } else {
        impl.server = std::make_unique<httplib::Server>();
    }
    if (!impl.server->is_valid()) {
        throw std::runtime_error("the fake service could not be set up");
    }
    // With a timeout, one connection may carry up to 1000 requests. Otherwise each connection
    // serves one request, so each request needs a new connection.
    if (impl.options.keep_alive_seconds > 0) {
        impl.server->set_keep_alive_timeout(impl.options.keep_alive_seconds);
        impl.server->set_keep_alive_max_count(1000);
    } else {
        impl.server->set_keep_alive_max_count(1);
    }
    if (!impl.options.record_path.empty()) {
        // The record file is truncated, so it holds only this service's requests.
        impl.record_file.open(impl.options.record_path,
                              std::ios::out | std::ios::trunc | std::ios::binary);
        if (!impl.record_file) {
            throw std::runtime_error("cannot write " + impl.options.record_path);
        }
    }
    // The handler keeps a reference to impl. Impl lives on the heap under impl_, so its address
    // stays the same for the server's life.
    const auto handler = [&impl](const httplib::Request& req, httplib::Response& res) {
        impl.handle(req, res);
    };
    impl.server->Get(".*", handler);
    impl.server->Post(".*", handler);
    impl.server->Put(".*", handler);
    impl.server->Patch(".*", handler);
    impl.server->Delete(".*", handler);
    // Binding only to the loopback address, the server gets a free port from the system. A result
    // of zero or less means binding failed.
    impl.port = impl.server->bind_to_any_port("127.0.0.1");
    if (impl.port <= 0) {
        throw std::runtime_error("the fake service could not bind to 127.0.0.1");
    }
    impl.thread = std::thread([&impl] { impl.server->listen_after_bind(); });
    // httplib's stop() does nothing until the accept loop runs, so a service
    // stopped too early would never end: wait for it.
    while (!impl.server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FakeService::~FakeService() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    impl_->server->stop();
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

int FakeService::port() const { return impl_->port; }

std::string FakeService::base_url() const {
    return std::string(impl_->options.tls ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(impl_->port);
}

std::string FakeService::cert_file() const {
    // Names cert.pem in cert_dir, the file the constructor writes when TLS is set.
    return (fs::path(impl_->options.cert_dir) / "cert.pem").string();
}

// Resets every path's count so each starts at its first entry again. load_script uses this script
// only when script_path is empty.
void FakeService::set_script(json script) {
    std::lock_guard lock(impl_->mutex);
    impl_->memory_script = std::move(script);
    impl_->served.clear();
}

// Returns a copy taken under the lock, so the caller's vector does not change as more requests
// arrive.
std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

// Counts distinct client ports among the recorded requests. Requests from one connection share a
// port and count once.
std::size_t FakeService::connections() const {
    std::lock_guard lock(impl_->mutex);
    std::set<int> ports;
    for (const auto& request : impl_->recorded) {
        ports.insert(request.remote_port);
    }
    return ports.size();
}

// Counts lines handed to write, including one whose write then failed.
int FakeService::sse_lines_sent() const { return impl_->sse_lines.load(); }

// The increment under the lock followed by notify_all wakes every waiter, but only those whose
// ticket is now at most releases go on.
void FakeService::release() {
    {
        std::lock_guard lock(impl_->mutex);
        ++impl_->releases;
    }
    impl_->wake.notify_all();
}

}  // namespace nolu::testing
