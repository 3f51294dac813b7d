#include "net/http.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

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

json sse_reply(const std::vector<std::pair<std::string, int>>& lines, json extra = json::object()) {
    json sse = json::array();
    for (const auto& [line, delay] : lines) {
        sse.push_back({{"line", line}, {"delay_ms", delay}});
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

    static StreamOptions short_timeouts() {
        StreamOptions options;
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
    for (const int status : {200, 302, 399, 600}) {
        service_.set_script({{"/x", {{{"status", status}, {"body", "text"}}}}});
        EXPECT_EQ(send_request(post("/x")).status, status);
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
    service_.set_script({{"/s", {sse_reply({{"one", 0}, {"two", 0}, {"three", 1500}})}}});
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
        }
        received += chunk;
    };
    StreamOptions patient;
    patient.idle_timeout = milliseconds(5000);
    EXPECT_EQ(stream_request(post("/s"), handler, patient), 200);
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
    int chunks = 0;
    StreamHandler handler;
    handler.on_data = [&](std::string_view) { ++chunks; };
    StreamOptions options;
    options.idle_timeout = milliseconds(1000);
    EXPECT_EQ(stream_request(post("/s"), handler, options), 200);
    EXPECT_EQ(chunks, 6);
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
        std::thread presser([waiting] {
            std::this_thread::sleep_for(milliseconds(300));
            pthread_kill(waiting, SIGINT);
        });
        const auto start = Clock::now();
        StreamOptions long_waits;  // the 300 s defaults: only Ctrl+C can end this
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
        EXPECT_LT(Clock::now() - start, milliseconds(1500));
        presser.join();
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

}  // namespace
}  // namespace nolu::net
