#include "net/http.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>
#include <utility>

#include "base/errors.hpp"
#include "base/interrupt.hpp"
#include "support/fake_service.hpp"
#include "support/temp_env.hpp"

namespace nolu::net {
namespace {

using nlohmann::json;
using nolu::testing::FakeService;
using nolu::testing::FakeServiceOptions;
using nolu::testing::ScopedEnv;
using nolu::testing::TempDir;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Lines with the delay before each; a negative delay holds the line back
// until FakeService::release().
json sse_reply(const std::vector<std::pair<std::string, int>>& lines, json extra = json::object()) {
    json sse = json::array();
    for (const auto& [line, delay] : lines) {
        if (delay < 0) {
            sse.push_back({{"line", line}, {"after_release", true}});
        } else {
            sse.push_back({{"line", line}, {"delay_ms", delay}});
        }
    }
    extra["sse"] = sse;
    return extra;
}

// A TCP socket bound to 127.0.0.1; listening when asked. Closed on scope exit.
class LocalSocket {
  public:
    explicit LocalSocket(bool listening) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||  // NOLINT
            (listening && listen(fd_, 4) != 0) ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {  // NOLINT
            throw std::runtime_error("cannot set up a local socket");
        }
        port_ = ntohs(addr.sin_port);
    }
    ~LocalSocket() { close(fd_); }
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;
    [[nodiscard]] int port() const { return port_; }

  private:
    int fd_;
    int port_ = 0;
};

class HttpTest : public ::testing::Test {
  protected:
    [[nodiscard]] Request post(const std::string& path, std::string body = "{}") const {
        Request request;
        request.url = service_.base_url() + path;
        request.body = std::move(body);
        request.headers = {{"Content-Type", "application/json"}};
        return request;
    }

    static Limits short_timeouts() {
        Limits options;
        options.connect_timeout = milliseconds(500);
        options.idle_timeout = milliseconds(400);
        return options;
    }

    nolu::testing::DirectLoopback direct_;
    FakeService service_;
};

TEST(ResolveUrl, ResolvesAsRfc3986) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://h.example", "https://h.example/api/v1/zel/cmd"},
        {"https://h.example/", "https://h.example/api/v1/zel/cmd"},
        {"https://h.example/prefix", "https://h.example/api/v1/zel/cmd"},
        {"https://h.example/prefix/deeper/", "https://h.example/api/v1/zel/cmd"},
        {"http://127.0.0.1:8080/p?q=1#f", "http://127.0.0.1:8080/api/v1/zel/cmd"},
    };
    for (const auto& [base, expected] : cases) {
        EXPECT_EQ(resolve_url(base, "/api/v1/zel/cmd"), expected) << base;
    }
}

TEST(ResolveUrl, RejectsABaseWithoutHttpScheme) {
    for (const char* base : {"", "example.com", "h.example/prefix", "localhost:8080",
                             "ftp://h.example", "file:///tmp", "//h.example"}) {
        EXPECT_THROW(static_cast<void>(resolve_url(base, "/api/v1/zel/cmd")), base::RequestError)
            << base;
    }
}

TEST_F(HttpTest, SendsMethodHeadersQueryAndBodyAsGiven) {
    service_.set_script({{"/echo", {{{"status", 201}, {"json", {{"ok", true}}}}}}});
    Request request = post("/echo", R"({"request":"héllo"})");
    request.method = "post";
    request.query = "timestamp=1700000000&q=a+b%2F";
    request.headers.emplace_back("Zel-Access-Key", "ak");

    const Response response = send_request(request);

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(json::parse(response.body), json({{"ok", true}}));
    const auto recorded = service_.requests();
    ASSERT_EQ(recorded.size(), 1U);
    const auto& r = recorded[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/echo");
    EXPECT_EQ(r.raw_query, "timestamp=1700000000&q=a+b%2F");
    EXPECT_EQ(r.body, R"({"request":"héllo"})");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("Zel-Access-Key"), "ak");
    EXPECT_FALSE(r.has_header("Expect"));
}

TEST_F(HttpTest, NoQueryMeansNoQuestionMark) {
    service_.set_script({{"/x", {{{"json", json::object()}}}}});
    static_cast<void>(send_request(post("/x")));
    EXPECT_EQ(service_.requests().at(0).raw_query, "");
}

TEST_F(HttpTest, HeaderWithLineBreakIsRefused) {
    Request request = post("/x");
    request.headers.emplace_back("Zel-Access-Key", "ak\r\nX-Injected: 1");
    EXPECT_THROW(static_cast<void>(send_request(request)), base::RequestError);
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(HttpTest, ErrorStatusesRaiseHttpStatusError) {
    for (const int status : {400, 401, 404, 429, 500, 503, 599}) {
        SCOPED_TRACE(status);
        service_.set_script(
            {{"/whole", {{{"status", status}, {"json", {{"error", "no"}}}}}},
             {"/stream",
              {sse_reply({{"event: [DATA]", 0}, {"data: {}", 0}}, {{"status", status}})}},
             {"/empty", {{{"status", status}}}}});
        try {
            static_cast<void>(send_request(post("/whole")));
            ADD_FAILURE() << "no exception";
        } catch (const base::HttpStatusError& e) {
            EXPECT_EQ(e.status(), status);
        }
        for (const char* path : {"/stream", "/empty"}) {
            bool handed_on = false;
            StreamHandler handler;
            handler.on_status = [&](int) { handed_on = true; };
            handler.on_data = [&](std::string_view) { handed_on = true; };
            try {
                stream_request(post(path), handler, short_timeouts());
                ADD_FAILURE() << "no exception for " << path;
            } catch (const base::HttpStatusError& e) {
                EXPECT_EQ(e.status(), status) << path;
            }
            EXPECT_FALSE(handed_on) << path;
        }
    }
}

TEST_F(HttpTest, StatusesOutsideTheErrorRangeAreReplies) {
    for (const int status : {200, 204, 299, 600}) {
        service_.set_script({{"/x", {{{"status", status}, {"body", "text"}}}}});
        EXPECT_EQ(send_request(post("/x")).status, status);
    }
}

// A redirect is never followed: it fails like a network fault, with the
// status and the target (without its user information) in the message.
TEST_F(HttpTest, RedirectIsARequestErrorNamingItsTarget) {
    for (const int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        service_.set_script(
            {{"/x",
              {{{"status", status},
                {"headers", json::object({{"Location", "http://user:pw@elsewhere.example/login"}})},
                {"body", "<html>moved</html>"}}}}});
        const std::string expected = "HTTP " + std::to_string(status) + " from " +
                                     service_.base_url() +
                                     "/x: redirect to http://elsewhere.example/login not followed";
        bool handed_on = false;
        StreamHandler handler;
        handler.on_status = [&](int) { handed_on = true; };
        handler.on_data = [&](std::string_view) { handed_on = true; };
        for (const bool streamed : {false, true}) {
            try {
                if (streamed) {
                    stream_request(post("/x"), handler, short_timeouts());
                } else {
                    static_cast<void>(send_request(post("/x")));
                }
                ADD_FAILURE() << "no exception";
            } catch (const base::HttpStatusError& e) {
                ADD_FAILURE() << "a status error: " << e.what();
            } catch (const base::RequestError& e) {
                EXPECT_EQ(std::string(e.what()), expected);
            }
        }
        EXPECT_FALSE(handed_on);
    }
}

TEST(RedactUrl, RemovesUserInformationOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://user:password@host/v1", "http://host/v1"},
        {"https://user@host:8443/v1?q=a@b", "https://host:8443/v1?q=a@b"},
        {"https://a:b@c@host", "https://host"},
        {"http://host/path@x", "http://host/path@x"},
        {"http://host", "http://host"},
        {"user:password@host/v1", "host/v1"},
        {"host/a@b", "host/a@b"},
        {"", ""},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(redact_url(url), expected) << url;
    }
}

TEST(IsEventStream, MediaTypeWithoutCaseOrParameters) {
    for (const char* yes : {"text/event-stream", "text/event-stream; charset=utf-8",
                            " Text/Event-Stream ;x=y", "TEXT/EVENT-STREAM"}) {
        EXPECT_TRUE(is_event_stream(yes)) << yes;
    }
    for (const char* no : {"", "text/html", "text/event-streams", "application/json",
                           "text/plain; x=text/event-stream"}) {
        EXPECT_FALSE(is_event_stream(no)) << no;
    }
}

TEST_F(HttpTest, ConnectionRefusedIsARequestError) {
    int port = 0;
    {
        const LocalSocket unused(false);
        port = unused.port();
    }
    Request request = post("/x");
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/x";
    EXPECT_THROW(static_cast<void>(send_request(request)), base::RequestError);
    StreamHandler handler;
    handler.on_data = [](std::string_view) {};
    EXPECT_THROW(stream_request(request, handler, short_timeouts()), base::RequestError);
}

TEST_F(HttpTest, StreamHandsOnDataBeforeTheReplyEnds) {
    service_.set_script({{"/s", {sse_reply({{"one", 0}, {"two", 0}, {"three", -1}})}}});
    std::string received;
    int lines_sent_at_first_chunk = -1;
    int status_seen = 0;
    StreamHandler handler;
    handler.on_status = [&](int status) {
        status_seen = status;
        EXPECT_TRUE(received.empty());
    };
    handler.on_data = [&](std::string_view chunk) {
        if (received.empty()) {
            lines_sent_at_first_chunk = service_.sse_lines_sent();
            service_.release();  // "three" waits until the first data has arrived
        }
        received += chunk;
    };
    Limits patient;
    patient.idle_timeout = milliseconds(5000);
    EXPECT_EQ(stream_request(post("/s"), handler, patient).status, 200);
    EXPECT_EQ(status_seen, 200);
    EXPECT_EQ(received, "one\ntwo\nthree\n");
    EXPECT_GE(lines_sent_at_first_chunk, 1);
    EXPECT_LT(lines_sent_at_first_chunk, 3);
}

TEST_F(HttpTest, StreamCutOffMidwayIsARequestError) {
    service_.set_script({{"/s", {sse_reply({{"one", 0}}, {{"close_mid_stream", true}})}}});
    std::string received;
    StreamHandler handler;
    handler.on_data = [&](std::string_view chunk) { received += chunk; };
    EXPECT_THROW(stream_request(post("/s"), handler, short_timeouts()), base::RequestError);
    EXPECT_EQ(received, "one\n");
}

TEST_F(HttpTest, SilentStreamEndsAfterTheIdleTimeOut) {
    // Silent before the first line, and silent after it.
    for (const json& reply :
         {sse_reply({{"late", 10000}}), sse_reply({{"one", 0}}, {{"stall_ms", 10000}})}) {
        service_.set_script({{"/s", {reply}}});
        StreamHandler handler;
        handler.on_data = [](std::string_view) {};
        const auto start = Clock::now();
        EXPECT_THROW(stream_request(post("/s"), handler, short_timeouts()), base::RequestError);
        const auto elapsed = Clock::now() - start;
        EXPECT_GE(elapsed, milliseconds(400));
        // The progress callback runs about once a second while nothing moves.
        EXPECT_LT(elapsed, milliseconds(3000));
    }
}

TEST_F(HttpTest, DataKeepsTheIdleTimeOutAway) {
    std::vector<std::pair<std::string, int>> lines;
    lines.reserve(6);
    for (int i = 0; i < 6; ++i) {
        lines.emplace_back("line", 300);  // 1.8 s in all, never 1 s silent
    }
    service_.set_script({{"/s", {sse_reply(lines)}}});
    std::string received;
    StreamHandler handler;
    handler.on_data = [&](std::string_view chunk) { received += chunk; };
    Limits options;
    options.idle_timeout = milliseconds(1000);
    EXPECT_EQ(stream_request(post("/s"), handler, options).status, 200);
    // However the network cuts the lines into reads, all of them arrive.
    EXPECT_EQ(received, "line\nline\nline\nline\nline\nline\n");
}

TEST_F(HttpTest, ConnectTimeOutCoversTheTlsHandshake) {
    const LocalSocket silent(true);  // accepts TCP through the backlog, never speaks TLS
    Request request = post("/x");
    request.url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/x";
    StreamHandler handler;
    handler.on_data = [](std::string_view) {};
    const auto start = Clock::now();
    EXPECT_THROW(stream_request(request, handler, short_timeouts()), base::RequestError);
    EXPECT_LT(Clock::now() - start, milliseconds(3000));
}

TEST_F(HttpTest, HandlerFailureEndsTheTransferUnchanged) {
    service_.set_script({{"/s", {sse_reply({{"one", 0}}, {{"stall_ms", 10000}})}}});
    StreamHandler handler;
    handler.on_data = [](std::string_view) { throw std::logic_error("handler gave up"); };
    const auto start = Clock::now();
    EXPECT_THROW(stream_request(post("/s"), handler, short_timeouts()), std::logic_error);
    EXPECT_LT(Clock::now() - start, milliseconds(2000));
}

// Ctrl+C while waiting for the service: the SIGINT flag is seen by the
// progress callback and the request ends with Interrupt, not a RequestError.
TEST_F(HttpTest, CtrlCDuringATransferRaisesInterrupt) {
    service_.set_script({{"/whole", {{{"delay_ms", 10000}, {"json", json::object()}}}},
                         {"/stream", {sse_reply({{"one", 0}}, {{"stall_ms", 10000}})}}});
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "whole");
        const base::SigintWatch watch;
        base::clear_interrupt();
        const pthread_t waiting = pthread_self();
        const std::size_t requests_before = service_.requests().size();
        std::atomic<Clock::time_point> pressed{Clock::time_point::max()};
        // Pressed once the request has reached the service: the transfer is
        // then surely under way, whatever the machine's load.
        std::thread presser([&, waiting] {
            const auto give_up = Clock::now() + std::chrono::seconds(10);
            while (service_.requests().size() == requests_before && Clock::now() < give_up) {
                std::this_thread::sleep_for(milliseconds(5));
            }
            pressed = Clock::now();
            pthread_kill(waiting, SIGINT);
        });
        Limits long_waits;  // the 300 s defaults: only Ctrl+C can end this
        StreamHandler handler;
        handler.on_data = [](std::string_view) {};
        try {
            if (streamed) {
                stream_request(post("/stream"), handler, long_waits);
            } else {
                static_cast<void>(send_request(post("/whole")));
            }
            ADD_FAILURE() << "no exception";
        } catch (const base::Interrupt&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "wrong exception: " << e.what();
        }
        const auto ended = Clock::now();
        presser.join();
        EXPECT_LT(ended - pressed.load(), milliseconds(1500));
        base::clear_interrupt();
    }
}

class HttpsTest : public ::testing::Test {
  protected:
    HttpsTest() : service_(options(certs_)) {}

    static FakeServiceOptions options(const TempDir& dir) {
        FakeServiceOptions o;
        o.tls = true;
        o.cert_dir = dir.path();
        return o;
    }

    nolu::testing::DirectLoopback direct_;
    TempDir certs_;
    FakeService service_;
};

TEST_F(HttpsTest, UntrustedCertificateFailsUntilSslCertFileNamesIt) {
    service_.set_script({{"/x", {{{"json", {{"ok", true}}}}}}});
    Request request;
    request.url = service_.base_url() + "/x";
    {
        const ScopedEnv no_file("SSL_CERT_FILE", std::nullopt);
        const ScopedEnv no_dir("SSL_CERT_DIR", std::nullopt);
        EXPECT_THROW(static_cast<void>(send_request(request)), base::RequestError);
    }
    {
        const ScopedEnv file("SSL_CERT_FILE", service_.cert_file());
        const ScopedEnv no_dir("SSL_CERT_DIR", std::nullopt);
        const Response response = send_request(request);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(json::parse(response.body), json({{"ok", true}}));
    }
    // The name in the certificate is checked too.
    {
        const ScopedEnv file("SSL_CERT_FILE", service_.cert_file());
        request.url = "https://127.0.0.2:" + std::to_string(service_.port()) + "/x";
        EXPECT_THROW(static_cast<void>(send_request(request)), base::RequestError);
    }
}

// libcurl reads the usual proxy variables itself. Nothing listens at the
// target, so only a request sent through the proxy can succeed.
TEST(HttpProxy, ProxyVariablesAreHonoured) {
    FakeService proxy;
    proxy.set_script({{"/api/v1/zel/cmd", {{{"json", {{"via", "proxy"}}}}}}});
    int closed_port = 0;
    {
        const LocalSocket unused(false);
        closed_port = unused.port();
    }
    const std::string target_host = "127.0.0.1:" + std::to_string(closed_port);
    Request request;
    request.url = "http://" + target_host + "/api/v1/zel/cmd";
    request.query = "timestamp=1";
    for (const char* variable : {"http_proxy", "ALL_PROXY", "all_proxy"}) {
        SCOPED_TRACE(variable);
        const ScopedEnv no_lower("no_proxy", std::nullopt);
        const ScopedEnv no_upper("NO_PROXY", std::nullopt);
        const ScopedEnv proxy_variable(variable, proxy.base_url());
        const Response response = send_request(request);
        EXPECT_EQ(json::parse(response.body), json({{"via", "proxy"}}));
    }
    const auto recorded = proxy.requests();
    ASSERT_EQ(recorded.size(), 3U);
    EXPECT_EQ(recorded[0].header("Host"), target_host);
    EXPECT_EQ(recorded[0].raw_query, "timestamp=1");
    // A host named in no_proxy is reached directly.
    FakeService target;
    target.set_script({{"/direct", {{{"json", {{"via", "direct"}}}}}}});
    const ScopedEnv proxy_variable("http_proxy", proxy.base_url());
    const ScopedEnv no_proxy("no_proxy", "127.0.0.1");
    request.url = target.base_url() + "/direct";
    EXPECT_EQ(json::parse(send_request(request).body), json({{"via", "direct"}}));
    EXPECT_EQ(proxy.requests().size(), 3U);
    EXPECT_EQ(target.requests().size(), 1U);
}

// ---- limits of requests read whole ------------------------------------------

TEST_F(HttpTest, WholeReplyHasTheConnectAndIdleTimeOuts) {
    service_.set_script({{"/late", {{{"delay_ms", 10000}, {"json", json::object()}}}}});
    const LocalSocket silent(true);  // accepts through the backlog, never answers
    Request plain = post("/x");
    plain.url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/x";
    Request tls = plain;
    tls.url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/x";
    for (const Request& request : {post("/late"), plain, tls}) {
        SCOPED_TRACE(request.url);
        const auto start = Clock::now();
        EXPECT_THROW(static_cast<void>(send_request(request, short_timeouts())),
                     base::RequestError);
        EXPECT_LT(Clock::now() - start, milliseconds(3000));
    }
}

// A server that trickles never lets the idle limit fire; a reply read whole
// still ends at its total limit, while a stream goes on as long as data comes.
TEST_F(HttpTest, TricklingWholeReplyEndsAtTheTotalTimeOutButAStreamGoesOn) {
    const std::vector<std::pair<std::string, int>> lines(8, {"drip", 250});  // 2 s in all
    service_.set_script({{"/s", {sse_reply(lines)}}});
    Limits limits;
    limits.idle_timeout = milliseconds(1000);
    limits.total_timeout = milliseconds(1000);
    const auto start = Clock::now();
    try {
        static_cast<void>(send_request(post("/s"), limits));
        ADD_FAILURE() << "the trickle was read to its end";
    } catch (const base::RequestError& e) {
        EXPECT_NE(std::string(e.what()).find("no whole reply from"), std::string::npos) << e.what();
    }
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(1000));
    EXPECT_LT(elapsed, milliseconds(1900));

    std::string received;
    StreamHandler handler;
    handler.on_data = [&](std::string_view chunk) { received += chunk; };
    EXPECT_EQ(stream_request(post("/s"), handler, limits).status, 200);
    EXPECT_EQ(received.size(), 8 * std::string("drip\n").size());
}

TEST_F(HttpTest, WholeReplyPastTheSizeCapFails) {
    Limits limits = short_timeouts();
    limits.max_body_bytes = 1000;
    service_.set_script({{"/fits", {{{"body", std::string(1000, 'x')}}}},
                         {"/over", {{{"body", std::string(1001, 'x')}}}},
                         {"/endless", {{{"endless", "endless "}}}}});
    EXPECT_EQ(send_request(post("/fits"), limits).body.size(), 1000U);
    for (const char* path : {"/over", "/endless"}) {
        SCOPED_TRACE(path);
        try {
            static_cast<void>(send_request(post(path), limits));
            ADD_FAILURE() << "no exception";
        } catch (const base::ReplyFormatError& e) {
            EXPECT_NE(std::string(e.what()).find("larger than 1000 bytes"), std::string::npos);
        }
    }
}

// ---- network reads ----------------------------------------------------------------

// A loopback HTTP/1.1 server run by hand, so a test decides what one send()
// carries and when a connection closes. Each request gets the next reply
// (the last one repeating), written with one send(). Serves one connection
// at a time.
class HandServer {
  public:
    HandServer(std::vector<std::string> replies, bool close_after_reply)
        : listener_(socket(AF_INET, SOCK_STREAM, 0)),
          replies_(std::move(replies)),
          close_after_reply_(close_after_reply) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 ||
            bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||  // NOLINT
            listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {  // NOLINT
            throw std::runtime_error("cannot set up a local server");
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~HandServer() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    HandServer(const HandServer&) = delete;
    HandServer& operator=(const HandServer&) = delete;

    [[nodiscard]] std::string url() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/x";
    }
    [[nodiscard]] int accepted() const { return accepted_; }
    [[nodiscard]] int closed() const { return closed_; }

  private:
    static bool readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 20) > 0;
    }

    // Reads one request (headers and a Content-Length body); false at EOF.
    bool read_request(int fd) {
        std::string data;
        std::array<char, 4096> buffer{};
        std::size_t body_wanted = std::string::npos;
        std::size_t header_end = std::string::npos;
        while (!stop_) {
            if (header_end != std::string::npos && data.size() >= header_end + body_wanted) {
                return true;
            }
            if (!readable(fd)) {
                continue;
            }
            const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                return false;
            }
            data.append(buffer.data(), static_cast<std::size_t>(n));
            if (header_end == std::string::npos &&
                (header_end = data.find("\r\n\r\n")) != std::string::npos) {
                header_end += 4;
                const std::size_t length = data.find("Content-Length: ");
                body_wanted = length < header_end ? std::stoul(data.substr(length + 16)) : 0;
            }
        }
        return false;
    }

    void run() {
        std::size_t served = 0;
        while (!stop_) {
            if (!readable(listener_)) {
                continue;
            }
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            ++accepted_;
            while (read_request(fd)) {
                const std::string& reply = replies_[std::min(served++, replies_.size() - 1)];
                static_cast<void>(send(fd, reply.data(), reply.size(), MSG_NOSIGNAL));
                if (close_after_reply_) {
                    break;
                }
            }
            close(fd);
            ++closed_;
        }
    }

    int listener_;
    int port_ = 0;
    std::vector<std::string> replies_;
    bool close_after_reply_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> closed_{0};
    std::thread thread_;
};

std::string chunked_reply(const std::vector<std::string>& chunks) {
    std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (const auto& chunk : chunks) {
        std::ostringstream size;
        size << std::hex << chunk.size();
        reply += size.str() + "\r\n" + chunk + "\r\n";
    }
    return reply + "0\r\n\r\n";
}

// Everything one network read brings is handed on piece by piece (here 50
// chunks of one send()), then closed by one on_read_end; the end of every
// read is reported, the last one included.
TEST(HttpReads, ReadEndFollowsTheDataOfEachRead) {
    const std::vector<std::string> chunks(50, "data: piece\n\n");
    const HandServer server({chunked_reply(chunks)}, false);
    Session session;
    std::vector<std::string> events;
    std::size_t data_calls = 0;
    StreamHandler handler;
    handler.on_data = [&](std::string_view chunk) {
        ++data_calls;
        if (events.empty() || events.back() == "end") {
            events.emplace_back("data");
        }
        EXPECT_EQ(chunk, "data: piece\n\n");
    };
    handler.on_read_end = [&] {
        EXPECT_FALSE(events.empty() || events.back() == "end") << "a read end without data";
        events.emplace_back("end");
    };
    Request request;
    request.url = server.url();
    const Response response = session.stream(request, handler);
    EXPECT_EQ(response.content_type, "text/event-stream");
    EXPECT_EQ(data_calls, 50U);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "end");
    // One read, or a few when the kernel splits the send: never one per piece.
    EXPECT_LE(events.size(), 6U);
}

TEST_F(HttpTest, ReadEndComesBeforeAFailureLeaves) {
    service_.set_script({{"/s", {sse_reply({{"one", 0}}, {{"close_mid_stream", true}})}}});
    std::string shown;
    std::string received;
    StreamHandler handler;
    handler.on_data = [&](std::string_view chunk) { received += chunk; };
    handler.on_read_end = [&] { shown += std::exchange(received, ""); };
    EXPECT_THROW(stream_request(post("/s"), handler, short_timeouts()), base::RequestError);
    EXPECT_EQ(shown, "one\n");
}

// ---- one connection for many requests ----------------------------------------

class KeptAliveTest : public ::testing::Test {
  protected:
    KeptAliveTest() : service_(options()) {}

    static FakeServiceOptions options() {
        FakeServiceOptions o;
        o.keep_alive_seconds = 2;
        return o;
    }

    [[nodiscard]] Request post(const std::string& path) const {
        Request request;
        request.url = service_.base_url() + path;
        request.body = "{}";
        return request;
    }

    nolu::testing::DirectLoopback direct_;
    FakeService service_;
    Session session_;  // declared last: closes its connections before the service stops
};

TEST_F(KeptAliveTest, RequestsOfBothKindsShareOneConnection) {
    service_.set_script({{"/cmd", {{{"json", {{"ok", true}}}}}},
                         {"/chat", {sse_reply({{"event: [DATA]", 0}, {"data: {}", 0}})}}});
    StreamHandler handler;
    handler.on_data = [](std::string_view) {};
    EXPECT_EQ(session_.send(post("/cmd")).status, 200);
    for (int turn = 0; turn < 3; ++turn) {
        EXPECT_EQ(session_.stream(post("/chat"), handler).status, 200);
    }
    EXPECT_EQ(service_.requests().size(), 4U);
    EXPECT_EQ(service_.connections(), 1U);
}

TEST_F(KeptAliveTest, TimeOutsStillHoldOnAReusedConnection) {
    service_.set_script({{"/ok", {{{"json", json::object()}}}},
                         {"/late", {{{"delay_ms", 10000}, {"json", json::object()}}}},
                         {"/stall", {sse_reply({{"one", 0}}, {{"stall_ms", 10000}})}}});
    Limits limits;
    limits.idle_timeout = milliseconds(400);
    StreamHandler handler;
    handler.on_data = [](std::string_view) {};
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "whole");
        const std::size_t before = service_.requests().size();
        EXPECT_EQ(session_.send(post("/ok"), limits).status, 200);
        const auto start = Clock::now();
        if (streamed) {
            EXPECT_THROW(session_.stream(post("/stall"), handler, limits), base::RequestError);
        } else {
            EXPECT_THROW(static_cast<void>(session_.send(post("/late"), limits)),
                         base::RequestError);
        }
        EXPECT_LT(Clock::now() - start, milliseconds(3000));
        const auto requests = service_.requests();
        ASSERT_EQ(requests.size(), before + 2);
        EXPECT_EQ(requests[before].remote_port, requests[before + 1].remote_port)
            << "the second request did not reuse the connection";
    }
}

// The server closed the kept connection while it was idle: the next request
// goes out on a fresh connection and succeeds.
TEST(HttpReuse, ServerClosingAnIdleConnectionIsSurvived) {
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    const HandServer server({reply}, true);
    Session session;
    Request request;
    request.url = server.url();
    EXPECT_EQ(session.send(request).body, "ok");
    // The server closes the idle connection; a bounded wait for it, so a
    // regression fails here instead of hanging the suite.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.closed() < 1) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the server never closed";
        std::this_thread::sleep_for(milliseconds(1));
    }
    StreamHandler handler;
    std::string streamed;
    handler.on_data = [&](std::string_view chunk) { streamed += chunk; };
    EXPECT_EQ(session.stream(request, handler).status, 200);
    EXPECT_EQ(streamed, "ok");
    EXPECT_EQ(session.send(request).body, "ok");
    EXPECT_EQ(server.accepted(), 3);
}

// Once the handler has the whole reply the rest of the body is read, so the
// connection can be kept; a server that then closes it, after the body's end
// or before it, costs the next request a fresh connection and nothing else.
TEST(HttpReuse, ServerClosingAfterACompleteReplyIsSurvived) {
    const std::string whole = chunked_reply({"part\n", "END\n"});
    const std::string cut = whole.substr(0, whole.size() - std::string_view("0\r\n\r\n").size());
    for (const std::string& reply : {whole, cut}) {
        SCOPED_TRACE(reply == whole ? "whole body" : "closed before the body's end");
        const HandServer server({reply}, true);
        Session session;
        Request request;
        request.url = server.url();
        for (int turn = 1; turn <= 3; ++turn) {
            std::string received;
            StreamHandler handler;
            handler.on_data = [&](std::string_view chunk) { received += chunk; };
            handler.reply_complete = [&] { return received.ends_with("END\n"); };
            EXPECT_EQ(session.stream(request, handler).status, 200);
            EXPECT_EQ(received, "part\nEND\n");
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (server.closed() < turn) {
                ASSERT_LT(Clock::now(), deadline) << "the server never closed";
                std::this_thread::sleep_for(milliseconds(1));
            }
        }
        EXPECT_EQ(server.accepted(), 3);
    }
}

}  // namespace
}  // namespace nolu::net
