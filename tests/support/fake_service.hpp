#pragma once

// A local stand-in for the AI service, for tests: an HTTP or HTTPS server on
// 127.0.0.1 (ephemeral port) that records every request, checks the request
// signature with its own HMAC code, and answers from a script.
//
// The script is a JSON object mapping a path to a list of responses, used in
// order, the last one repeating. Each response is an object:
//   "status":   HTTP status (default 200)
//   "json":     any JSON, sent as the body with application/json, or
//   "body":     raw text (content type "content_type", default text/plain), or
//   "sse":      [{"line": "text without line end", "delay_ms": 0}, ...],
//               sent chunked, each line ended by "eol" (default "\n"); a
//               line with "after_release": true is held back until the test
//               calls release(), so "the client had line N before line N+1
//               was sent" needs no sleep
//   "headers":  {"Name": "value", ...} added to the reply
//   "delay_ms": wait before replying
//   "close_mid_stream": true drops the connection after the sse lines
//   "stall_ms": stay silent with the connection open after the sse lines
//   "trailing": text sent again and again after the sse lines (16 MiB in
//               all, then the body ends): a server that keeps talking
//   "endless":  text sent again and again (chunked, content type
//               "content_type") until the client goes away
// A path without a script gets 404. When the script changes, every path
// starts again at its first response.

#include <atomic>
#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nolu::testing {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string path;       // origin form, even when a proxy request named the host
    std::string raw_query;  // the query string byte for byte, without "?"
    Pairs query;            // decoded, in order
    Pairs headers;          // real headers only
    std::string body;
    // The client's port: requests with the same port came over one connection.
    int remote_port = 0;
    // Null when the request carries none of the three signature headers (or
    // the service was given no secret); otherwise whether it verifies.
    std::optional<bool> signature_ok;

    // The header's value ("" when absent); names compare without case.
    [[nodiscard]] std::string header(std::string_view name) const;
    [[nodiscard]] bool has_header(std::string_view name) const;
    // The body parsed as JSON (throws when it is not JSON).
    [[nodiscard]] nlohmann::json json_body() const;
    // The record-file form: method, path, query, headers, body, signature_ok.
    [[nodiscard]] nlohmann::ordered_json to_json() const;
};

struct FakeServiceOptions {
    // HTTPS with a self-signed certificate written to cert_dir/cert.pem and
    // cert_dir/key.pem (the directory is created).
    bool tls = false;
    std::string cert_dir;
    // The secret key signatures are checked against; "" checks nothing.
    std::string secret_key;
    // When set, the script is read from this file on every request, so it can
    // be rewritten between requests (write a temporary file and rename it).
    std::string script_path;
    // When set, one compact JSON line per request is appended and flushed.
    std::string record_path;
    // Keep connections open between requests (HTTP keep-alive) for up to
    // this many seconds of idleness; 0 answers every request with
    // "Connection: close". A service stopped while a client keeps a
    // connection open waits out this time.
    int keep_alive_seconds = 0;
};

class FakeService {
  public:
    explicit FakeService(FakeServiceOptions options = {});
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    [[nodiscard]] int port() const;
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
    [[nodiscard]] std::string base_url() const;
    // The certificate clients must trust, for a TLS service.
    [[nodiscard]] std::string cert_file() const;

    // The script used when no script_path was given.
    void set_script(nlohmann::json script);
    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    // How many connections the recorded requests came over.
    [[nodiscard]] std::size_t connections() const;
    // Event-stream lines sent so far, over all requests (a line counts from
    // the moment its write begins).
    [[nodiscard]] int sse_lines_sent() const;
    // Lets the next held-back line (see "after_release") go.
    void release();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes a self-signed certificate for 127.0.0.1 and localhost, with its key,
// as dir/cert.pem and dir/key.pem.
void write_self_signed_certificate(const std::string& dir);

// Base64 of HMAC-SHA256(key, message), computed with OpenSSL's EVP_MAC
// interface, independently of the program's own signing code.
[[nodiscard]] std::string reference_hmac_base64(std::string_view key, std::string_view message);

}  // namespace nolu::testing
