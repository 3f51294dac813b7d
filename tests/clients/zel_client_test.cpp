/*
 * Exercises ZelClient against an in-process FakeService. Each test scripts the service's replies
 * per endpoint path with set_script, builds a client through the fixture's client() helper and
 * calls one of the get_*_response methods. It then inspects the requests the service recorded and
 * the text the client's Logger wrote to access.log. Chat calls take a callback that collects
 * ChatPiece values in arrival order, and the session id the client carries from call to call is
 * read back through session_id(). The last test builds its own keep-alive service so that it can
 * count connections.
 */
#include "clients/zel_client.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "base/errors.hpp"
#include "base/logger.hpp"
#include "support/fake_service.hpp"
#include "support/temp_env.hpp"
#include "support/zel_stream_lines.hpp"

namespace nolu::clients {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using nolu::testing::FakeService;
using nolu::testing::FakeServiceOptions;
using nolu::testing::TempDir;
using std::chrono::milliseconds;

// The same access key and secret go to both the client and the fake service, so a request's
// signature_ok shows whether the client signed with this key pair.
constexpr const char* kAccessKey = "AK-test-0001";
// The secret mixes ASCII and multibyte characters, so a verified signature shows that signing
// handles non-ASCII key bytes. The fragment "very-secret" is what the leak test searches for.
constexpr const char* kSecretKey = "SK-very-secret-密钥-2b7e1516";

// Turns each line into a {"line": ...} entry of an "sse" array and merges it into extra, so
// options such as status, eol, close_mid_stream or stall_ms travel with the lines. For example,
// sse_reply({"x"}, {{"status", 500}}) gives {"status":500,"sse":[{"line":"x"}]}. An "sse" key
// already in extra is overwritten.
json sse_reply(const std::vector<std::string>& lines, json extra = json::object()) {
    json sse = json::array();
    for (const auto& line : lines) {
        sse.push_back({{"line", line}});
    }
    extra["sse"] = sse;
    return extra;
}

using nolu::testing::six_lines;

// Members are built in declaration order (direct_, home_, logger_, service_), so the temporary
// home exists before the constructor body opens the log file inside it. Each test gets a fresh log
// and a fresh request record.
class ZelClientTest : public ::testing::Test {
  protected:
    // The log is opened before any request is made, so log_text() can read every line the client
    // writes during the test.
    ZelClientTest() : service_(service_options()) { logger_.open(home_.file("access.log")); }

    // The service is given the same secret as the client so that it can verify signatures and fill
    // in signature_ok on each recorded request.
    static FakeServiceOptions service_options() {
        FakeServiceOptions o;
        o.secret_key = kSecretKey;
        return o;
    }

    // The idle timeout defaults to 500 ms, so a stalled stream fails quickly. Tests that must wait
    // longer pass their own value. The suffix is appended to the service's base URL to try
    // different URL forms, and enable_aksk=false gives an unsigned client.
    [[nodiscard]] ZelClient client(bool enable_aksk = true, const std::string& suffix = "",
                                   milliseconds idle_timeout = milliseconds(500)) {
        net::Limits options;
        options.connect_timeout = milliseconds(1000);
        options.idle_timeout = idle_timeout;
        return {service_.base_url() + suffix,
                enable_aksk,
                "203.0.113.9",
                kAccessKey,
                kSecretKey,
                logger_,
                options};
    }

    // Re-reads the whole file on every call, so it returns everything logged up to that moment.
    [[nodiscard]] std::string log_text() const { return TempDir::read(home_.file("access.log")); }

    // Always asks for model "AUTO" and keeps pieces in arrival order. It catches nothing, so a
    // RequestError or ReplyFormatError from get_chat_response reaches the test's EXPECT_THROW.
    std::vector<ChatPiece> chat(ZelClient& zel, std::string_view query = "hi") {
        std::vector<ChatPiece> pieces;
        zel.get_chat_response(query, "AUTO", [&](const ChatPiece& p) { pieces.push_back(p); });
        return pieces;
    }

    nolu::testing::DirectLoopback direct_;
    TempDir home_;
    base::Logger logger_;
    FakeService service_;
};

// The body is compared as dumped text, so the order of the seven keys matters as well as their
// values. stream is false unless the third argument is true, and session_id starts empty.
TEST_F(ZelClientTest, RequestBodyHasTheSevenFieldsInOrder) {
    const ZelClient zel = client();
    EXPECT_EQ(zel._get_req("how to list files", "AUTO").dump(),
              R"({"request":"how to list files","request_user":"terminal_user","client":"shell",)"
              R"("session_id":"","request_ip":"203.0.113.9","stream":false,"model":"AUTO"})");
    EXPECT_EQ(zel._get_req("q", "m", true).at("stream"), true);
}

// All five suffixes, including one that adds a path prefix, must be recorded at the same path with
// a verified signature. The path the client signs must therefore match the one the service sees,
// whatever the base URL ends with.
TEST_F(ZelClientTest, BaseUrlFormsReachTheSameEndpoint) {
    service_.set_script({{"/api/v1/zel/cmd", {{{"json", {{"data", {{"response", "ls"}}}}}}}}});
    for (const char* suffix : {"", "/", "//", "/prefix", "/prefix/"}) {
        ZelClient zel = client(true, suffix);
        EXPECT_EQ(zel.get_cmd_response("q", "AUTO"), "ls") << suffix;
    }
    const auto recorded = service_.requests();
    // One request per suffix: five in all, each answered from the script for the cmd path.
    ASSERT_EQ(recorded.size(), 5U);
    for (const auto& r : recorded) {
        EXPECT_EQ(r.path, "/api/v1/zel/cmd");
        EXPECT_EQ(r.signature_ok, true);
    }
}

// Exactly one trailing slash is removed. "//" keeps one slash, "/" becomes nothing, and a URL with
// no trailing slash is kept unchanged.
TEST_F(ZelClientTest, ClientKeepsTheUrlLessOneTrailingSlash) {
    EXPECT_EQ(ZelClient("https://h.example//", true, "", "a", "s", logger_).url(),
              "https://h.example/");
    EXPECT_EQ(ZelClient("https://h.example/", true, "", "a", "s", logger_).url(),
              "https://h.example");
    EXPECT_EQ(ZelClient("https://h.example", true, "", "a", "s", logger_).url(),
              "https://h.example");
}

// Three URLs without a scheme are tried: host:port, a bare host name and an empty string. Both the
// plain and the streaming request must throw RequestError.
TEST_F(ZelClientTest, UrlWithoutSchemeFailsEveryRequest) {
    const std::string bare = "127.0.0.1:" + std::to_string(service_.port());
    for (const std::string& url : {bare, std::string("nolu-agent.example.com"), std::string("")}) {
        ZelClient zel(url, true, "", kAccessKey, kSecretKey, logger_);
        EXPECT_THROW(static_cast<void>(zel.get_cmd_response("q", "AUTO")), base::RequestError)
            << url;
        EXPECT_THROW(zel.get_chat_response("q", "AUTO", [](const ChatPiece&) {}),
                     base::RequestError)
            << url;
    }
    // No request reached the service, so these failures happen before anything is sent to it.
    EXPECT_TRUE(service_.requests().empty());
}

// A command answer that trickles in a byte at a time never goes idle; its
// total limit ends it.
TEST_F(ZelClientTest, TricklingCommandAnswerEndsAtTheTotalLimit) {
    json trickle = json::array();
    for (const char* piece : {R"({"data":)", R"( {"response":)", R"( "ls")", "}", "}"}) {
        trickle.push_back({{"line", piece}, {"delay_ms", 300}});
    }
    service_.set_script({{"/api/v1/zel/cmd", {{{"sse", trickle}}}}});
    net::Limits limits;
    limits.idle_timeout = milliseconds(1000);
    limits.total_timeout = milliseconds(800);
    ZelClient zel(service_.base_url(), true, "203.0.113.9", kAccessKey, kSecretKey, logger_,
                  limits);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(static_cast<void>(zel.get_cmd_response("q", "AUTO")), base::RequestError);
    // The call must give up well before the 1500 ms the whole answer needs. The bound leaves room
    // for the 800 ms limit plus scheduling slack.
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1400));
    // The same answer within the limit is read whole.
    limits.total_timeout = milliseconds(5000);
    ZelClient patient(service_.base_url(), true, "203.0.113.9", kAccessKey, kSecretKey, logger_,
                      limits);
    // The fragments join into {"data": {"response": "ls"}}, so the answer is read only once they
    // have all been put together.
    EXPECT_EQ(patient.get_cmd_response("q", "AUTO"), "ls");
}

// Checks the signed request in full: the access key header, and a timestamp header in whole
// seconds that equals the only query parameter. It also checks a signature the service verified, a
// JSON content type without an event-stream Accept, and the exact body that _get_req produces.
TEST_F(ZelClientTest, SignedRequestCarriesHeadersAndTheTimestampQuery) {
    service_.set_script({{"/api/v1/zel/code", {{{"json", {{"data", {{"response", "x"}}}}}}}}});
    ZelClient zel = client();
    const auto before = std::chrono::system_clock::now();
    EXPECT_EQ(zel.get_code_response("q", "AUTO"), "x");
    const auto after = std::chrono::system_clock::now();

    const auto r = service_.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Zel-Access-Key"), kAccessKey);
    const std::string timestamp = r.header("Zel-Timestamp");
    EXPECT_EQ(r.raw_query, "timestamp=" + timestamp);
    const long long seconds = std::stoll(timestamp);
    // The round trip through stoll and to_string rejects leading zeros, a plus sign or a
    // fractional part in the timestamp.
    EXPECT_EQ(std::to_string(seconds), timestamp);
    // The timestamp must fall between the clock readings taken just before and just after the
    // call.
    EXPECT_GE(seconds,
              std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count());
    EXPECT_LE(seconds,
              std::chrono::duration_cast<std::chrono::seconds>(after.time_since_epoch()).count());
    EXPECT_EQ(r.header("Zel-Signature").size(), 44U);
    EXPECT_EQ(r.signature_ok, true);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_FALSE(r.has_header("Accept") && r.header("Accept") == "text/event-stream");
    EXPECT_EQ(r.body,
              R"({"request":"q","request_user":"terminal_user","client":"shell","session_id":"",)"
              R"("request_ip":"203.0.113.9","stream":false,"model":"AUTO"})");
}

// The method is passed in lower case, yet the service's check, which uses the method it received,
// still succeeds. The method therefore enters the signed text in upper case.
TEST_F(ZelClientTest, LowerCaseMethodIsSignedInUpperCase) {
    service_.set_script({{"/api/v1/zel/cmd", {{{"json", json::object()}}}}});
    ZelClient zel = client();
    static_cast<void>(zel.make_request("post", ZelClient::kCmdPath, zel._get_req("q", "AUTO")));
    EXPECT_EQ(service_.requests().at(0).signature_ok, true);
}

// When params are given, they form the whole query: raw_query holds only k, with no timestamp
// parameter. The space is encoded as '+'.
TEST_F(ZelClientTest, GivenParamsAreSentAndSignedAsGiven) {
    service_.set_script({{"/api/v1/zel/cmd", {{{"json", json::object()}}}}});
    ZelClient zel = client();
    static_cast<void>(
        zel.make_request("POST", ZelClient::kCmdPath, zel._get_req("q", "AUTO"), {{"k", "a b"}}));
    const auto r = service_.requests().at(0);
    EXPECT_EQ(r.raw_query, "k=a+b");
    // The signed text is method, path, timestamp and encoded query, joined by newlines. Here that
    // is "POST\n/api/v1/zel/cmd\n<timestamp>\nk=a+b", and the header must equal its HMAC in base64
    // computed independently.
    const std::string canonical = "POST\n/api/v1/zel/cmd\n" + r.header("Zel-Timestamp") + "\nk=a+b";
    EXPECT_EQ(r.header("Zel-Signature"),
              nolu::testing::reference_hmac_base64(kSecretKey, canonical));
}

// With signing off, neither the JSON request nor the event-stream request carries any of the three
// Zel headers or a query. signature_ok stays nullopt because the service had nothing to verify.
TEST_F(ZelClientTest, UnsignedRequestHasNoSignatureHeadersAndNoQuery) {
    service_.set_script({{"/api/v1/zel/cmd", {{{"json", {{"data", {{"response", "ls"}}}}}}}},
                         {"/api/v1/zel/chat/sse", {sse_reply(six_lines())}}});
    ZelClient zel = client(false);
    EXPECT_EQ(zel.get_cmd_response("q", "AUTO"), "ls");
    static_cast<void>(chat(zel));
    for (const auto& r : service_.requests()) {
        EXPECT_FALSE(r.has_header("Zel-Access-Key")) << r.path;
        EXPECT_FALSE(r.has_header("Zel-Signature")) << r.path;
        EXPECT_FALSE(r.has_header("Zel-Timestamp")) << r.path;
        EXPECT_EQ(r.raw_query, "") << r.path;
        EXPECT_EQ(r.signature_ok, std::nullopt) << r.path;
    }
}

// The answer is read from data.response. A missing data member, a missing response, or a null
// response all give an empty string. Other members are ignored, and multibyte text comes back as
// sent. The cmd and code endpoints follow the same rule.
TEST_F(ZelClientTest, AnswerIsReadFromDataResponse) {
    struct Case {
        json reply;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{{"data", {{"response", "ls -l"}}}}, "ls -l"},
        {{{"data", {{"response", "多字节"}, {"other", 1}}}, {"code", 0}}, "多字节"},
        {{{"data", json::object()}}, ""},
        {json::object(), ""},
        {{{"data", {{"response", nullptr}}}}, ""},
        {{{"data", {{"response", ""}}}}, ""},
    };
    for (const auto& c : cases) {
        service_.set_script({{"/api/v1/zel/cmd", {{{"json", c.reply}}}},
                             {"/api/v1/zel/code", {{{"json", c.reply}}}}});
        ZelClient zel = client();
        EXPECT_EQ(zel.get_cmd_response("q", "AUTO"), c.expected) << c.reply;
        EXPECT_EQ(zel.get_code_response("q", "AUTO"), c.expected) << c.reply;
    }
}

// Replies that arrived but make no sense are not network failures.
TEST_F(ZelClientTest, MisshapenReplyIsAReplyFormatError) {
    const std::vector<json> replies = {
        {{"body", "<html>gateway</html>"}},
        {{"body", ""}},
        {{"json", json::array({1, 2})}},
        {{"json", "text"}},
        {{"json", {{"data", "text"}}}},
        {{"json", {{"data", nullptr}}}},
        {{"json", {{"data", {{"response", 5}}}}}},
        {{"json", {{"data", {{"response", {{"a", 1}}}}}}}},
        {{"body", "{\"data\": {\"response\": \"ls\", \"x\": " + std::string(100'000, '[') +
                      std::string(100'000, ']') + "}}"}},
    };
    for (const auto& reply : replies) {
        service_.set_script({{"/api/v1/zel/cmd", {reply}}, {"/api/v1/zel/code", {reply}}});
        ZelClient zel = client();
        EXPECT_THROW(static_cast<void>(zel.get_cmd_response("q", "AUTO")), base::ReplyFormatError)
            << reply;
        EXPECT_THROW(static_cast<void>(zel.get_code_response("q", "AUTO")), base::ReplyFormatError)
            << reply;
    }
}

// Each endpoint throws HttpStatusError carrying the scripted status, whether the body is JSON,
// plain text or a full event stream. The chat callback is never called, and no session id is kept.
TEST_F(ZelClientTest, ErrorStatusesSurfaceWithTheirStatus) {
    for (const int status : {401, 404, 429, 500}) {
        SCOPED_TRACE(status);
        service_.set_script(
            {{"/api/v1/zel/cmd", {{{"status", status}, {"json", {{"error", "x"}}}}}},
             {"/api/v1/zel/code", {{{"status", status}, {"body", "nope"}}}},
             {"/api/v1/zel/chat/sse", {sse_reply(six_lines(), {{"status", status}})}}});
        ZelClient zel = client();
        // Fails the test when the call returns normally. Exceptions of any other type are not
        // caught here and fail the test on their own.
        const auto expect_status = [status](const std::function<void()>& call) {
            try {
                call();
                ADD_FAILURE() << "no exception";
            } catch (const base::HttpStatusError& e) {
                EXPECT_EQ(e.status(), status);
            }
        };
        expect_status([&] { static_cast<void>(zel.get_cmd_response("q", "AUTO")); });
        expect_status([&] { static_cast<void>(zel.get_code_response("q", "AUTO")); });
        expect_status([&] { EXPECT_TRUE(chat(zel).empty()); });
        EXPECT_EQ(zel.session_id(), "");
    }
    // Neither the event-stream processing line nor the success line appears in the log. The status
    // is therefore checked before the body is read or success is logged.
    EXPECT_EQ(log_text().find("start process sse response"), std::string::npos);
    EXPECT_EQ(log_text().find("end request zel succeed"), std::string::npos);
}

// The stream uses CR LF line ends. The first turn yields reasoning "a", then answer "b", and keeps
// the id "s1" from the end payload. The cmd path is scripted so that a later plain request can
// show that it also carries the id.
TEST_F(ZelClientTest, ChatStreamsPiecesAndKeepsTheSessionId) {
    service_.set_script({{"/api/v1/zel/chat/sse", {sse_reply(six_lines(), {{"eol", "\r\n"}})}},
                         {"/api/v1/zel/cmd", {{{"json", {{"data", {{"response", "ls"}}}}}}}}});
    ZelClient zel = client();
    EXPECT_EQ(chat(zel, "first"), (std::vector<ChatPiece>{{"a", true}, {"b", false}}));
    EXPECT_EQ(zel.session_id(), "s1");
    // The id goes back with the next request, on any endpoint.
    static_cast<void>(chat(zel, "second"));
    EXPECT_EQ(zel.get_cmd_response("third", "AUTO"), "ls");

    const auto recorded = service_.requests();
    ASSERT_EQ(recorded.size(), 3U);
    // Only the first request goes out with an empty id. Both the second chat and the following cmd
    // call send "s1". Streaming requests set stream to true and ask for text/event-stream.
    EXPECT_EQ(recorded[0].json_body().at("session_id"), "");
    EXPECT_EQ(recorded[0].json_body().at("stream"), true);
    EXPECT_EQ(recorded[0].header("Accept"), "text/event-stream");
    EXPECT_EQ(recorded[0].signature_ok, true);
    EXPECT_EQ(recorded[1].json_body().at("session_id"), "s1");
    EXPECT_EQ(recorded[2].json_body().at("session_id"), "s1");
    EXPECT_EQ(recorded[2].json_body().at("stream"), false);

    // The log lines are compared word for word, including their INFO prefix and the dumped JSON.
    // Any change to the log wording breaks these checks.
    const std::string log = log_text();
    EXPECT_NE(
        log.find(
            "INFO - start request zel with url: /api/v1/zel/chat/sse, data: "
            R"({"request":"first","request_user":"terminal_user","client":"shell","session_id":"",)"
            R"("request_ip":"203.0.113.9","stream":true,"model":"AUTO"})"
            "\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("INFO - start process sse response, 200\n"), std::string::npos) << log;
    EXPECT_NE(log.find(R"(INFO - end process sse chat, final msg: {"session_id":"s1"})"
                       "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(
        log.find(
            R"(INFO - end request zel succeed with: /api/v1/zel/cmd, reult: {"data":{"response":"ls"}})"
            "\n"),
        std::string::npos)
        << log;
}

// A question asked beside the conversation neither joins it nor starts it.
TEST_F(ZelClientTest, SideChatSendsNoSessionIdAndKeepsNone) {
    service_.set_script({{"/api/v1/zel/chat/sse", {sse_reply(six_lines())}}});
    ZelClient zel = client();
    std::vector<ChatPiece> pieces;
    zel.get_side_chat_response("explain ls", "AUTO",
                               [&](const ChatPiece& p) { pieces.push_back(p); });
    EXPECT_EQ(pieces, (std::vector<ChatPiece>{{"a", true}, {"b", false}}));
    EXPECT_EQ(zel.session_id(), "");
    static_cast<void>(chat(zel, "first"));
    zel.get_side_chat_response("explain ls", "AUTO", [](const ChatPiece&) {});
    EXPECT_EQ(zel.session_id(), "s1");
    static_cast<void>(chat(zel, "second"));

    const auto recorded = service_.requests();
    ASSERT_EQ(recorded.size(), 4U);
    const std::vector<std::string> sent_ids{
        recorded[0].json_body().at("session_id"), recorded[1].json_body().at("session_id"),
        recorded[2].json_body().at("session_id"), recorded[3].json_body().at("session_id")};
    // The four requests, in order, are: side chat, first chat, side chat, then second chat. Only
    // the last one carries the stored id.
    EXPECT_EQ(sent_ids, (std::vector<std::string>{"", "", "", "s1"}));
    EXPECT_EQ(recorded[0].json_body().at("stream"), true);
    EXPECT_EQ(recorded[0].json_body().at("request"), "explain ls");
}

// The three scripted streams are served one per call, in order. The second ends with the end
// payload {}, which has no session_id and so resets the stored id to "". The third has no end
// event at all.
TEST_F(ZelClientTest, EndPayloadWithoutSessionIdClearsIt) {
    service_.set_script(
        {{"/api/v1/zel/chat/sse",
          {sse_reply(six_lines()),
           sse_reply({"event: [DATA]", R"(data: {"data": "c"})", "event: [FIN]", "data: {}"}),
           sse_reply({"event: [DATA]", R"(data: {"data": "d"})"})}}});
    ZelClient zel = client();
    static_cast<void>(chat(zel));
    EXPECT_EQ(zel.session_id(), "s1");
    EXPECT_EQ(chat(zel), (std::vector<ChatPiece>{{"c", false}}));
    EXPECT_EQ(zel.session_id(), "");
    // A stream without an end event leaves the id as it was.
    EXPECT_EQ(chat(zel), (std::vector<ChatPiece>{{"d", false}}));
    EXPECT_EQ(zel.session_id(), "");
}

// Lines marked after_release are held back by the service until release() is called, and only the
// callback calls it. If the client waited for more lines before delivering the first piece,
// neither side would move until the 5000 ms idle limit failed the call.
TEST_F(ZelClientTest, PiecesArriveWhileTheStreamIsStillOpen) {
    json lines = json::array({{{"line", "event: [DATA]"}},
                              {{"line", R"(data: {"reasoning": "thinking"})"}},
                              {{"line", "event: [DATA]"}, {"after_release", true}},
                              {{"line", R"(data: {"data": "x"})"}},
                              {{"line", "event: [FIN]"}},
                              {{"line", R"(data: {"session_id": "s9"})"}}});
    service_.set_script({{"/api/v1/zel/chat/sse", {{{"sse", lines}}}}});
    ZelClient zel = client(true, "", milliseconds(5000));
    std::vector<int> lines_sent;
    // Records how many lines the service had sent when each piece arrived, then lets the held
    // lines go.
    zel.get_chat_response("q", "AUTO", [&](const ChatPiece&) {
        lines_sent.push_back(service_.sse_lines_sent());
        service_.release();  // the second piece's lines wait for the first piece
    });
    ASSERT_EQ(lines_sent.size(), 2U);
    // Fewer than three lines were sent when the reasoning piece "thinking" arrived, so it was
    // delivered while its own event was still the newest one on the wire.
    EXPECT_LT(lines_sent[0], 3) << "the first piece waited for later lines";
    EXPECT_EQ(zel.session_id(), "s9");
}

// Three ways a stream can fail after one good piece: the connection closes mid-stream, the service
// stalls for 10000 ms against a 500 ms idle limit, or a later payload is broken JSON. The first
// two throw RequestError and the third throws ReplyFormatError. In each case the piece already
// delivered stays delivered.
TEST_F(ZelClientTest, StreamFailuresAfterSomePieces) {
    ZelClient zel = client();
    std::vector<ChatPiece> pieces;
    const auto on_piece = [&](const ChatPiece& p) { pieces.push_back(p); };
    const std::vector<std::string> first = {"event: [DATA]", R"(data: {"data": "part"})"};

    service_.set_script(
        {{"/api/v1/zel/chat/sse", {sse_reply(first, {{"close_mid_stream", true}})}}});
    EXPECT_THROW(zel.get_chat_response("q", "AUTO", on_piece), base::RequestError);
    EXPECT_EQ(pieces, (std::vector<ChatPiece>{{"part", false}}));

    pieces.clear();
    service_.set_script({{"/api/v1/zel/chat/sse", {sse_reply(first, {{"stall_ms", 10000}})}}});
    EXPECT_THROW(zel.get_chat_response("q", "AUTO", on_piece),
                 base::RequestError);  // idle time-out
    EXPECT_EQ(pieces, (std::vector<ChatPiece>{{"part", false}}));

    pieces.clear();
    service_.set_script({{"/api/v1/zel/chat/sse",
                          {sse_reply({"event: [DATA]", R"(data: {"data": "ok"})", "event: [DATA]",
                                      "data: {broken"})}}});
    EXPECT_THROW(zel.get_chat_response("q", "AUTO", on_piece), base::ReplyFormatError);
    EXPECT_EQ(pieces, (std::vector<ChatPiece>{{"ok", false}}));
    // None of the failed streams reached an end event, so no session id was stored.
    EXPECT_EQ(zel.session_id(), "");
}

// The body ends without a line end after the last data line. That payload must still be read as
// the end event, which sets the id to "tail".
TEST_F(ZelClientTest, LastLineWithoutLineEndStillCounts) {
    service_.set_script({{"/api/v1/zel/chat/sse",
                          {{{"body", "event: [FIN]\ndata: {\"session_id\": \"tail\"}"},
                            {"content_type", "text/event-stream"}}}}});
    ZelClient zel = client();
    static_cast<void>(chat(zel));
    EXPECT_EQ(zel.session_id(), "tail");
}

// Covers a successful plain call, a 401 error and a chat stream. The secret, whole or in part,
// must not appear in the log or in any recorded request. The first check makes sure the log is not
// simply empty.
TEST_F(ZelClientTest, SecretKeyIsNeverSentOrLogged) {
    service_.set_script({{"/api/v1/zel/cmd", {{{"json", {{"data", {{"response", "ls"}}}}}}}},
                         {"/api/v1/zel/code", {{{"status", 401}, {"json", json::object()}}}},
                         {"/api/v1/zel/chat/sse", {sse_reply(six_lines())}}});
    ZelClient zel = client();
    EXPECT_EQ(zel.get_cmd_response("q", "AUTO"), "ls");
    EXPECT_THROW(static_cast<void>(zel.get_code_response("q", "AUTO")), base::HttpStatusError);
    static_cast<void>(chat(zel));

    const std::string log = log_text();
    EXPECT_NE(log.find("start request zel"), std::string::npos);
    EXPECT_EQ(log.find(kSecretKey), std::string::npos);
    EXPECT_EQ(log.find("very-secret"), std::string::npos);
    for (const auto& r : service_.requests()) {
        EXPECT_EQ(r.to_json().dump().find("very-secret"), std::string::npos);
        EXPECT_EQ(r.body.find("very-secret"), std::string::npos);
    }
}

// A page that is not an event stream fails instead of showing a blank
// answer; events are read whatever the declared type.
TEST_F(ZelClientTest, ChatReplyWithoutEventsMustBeAnEventStream) {
    const std::string events = "event: [DATA]\ndata: {\"data\": \"x\"}\n";
    service_.set_script(
        {{"/api/v1/zel/chat/sse",
          {{{"body", "<html><body>sign in</body></html>"}, {"content_type", "text/html"}},
           {{"body", ""}, {"content_type", "text/event-stream"}},
           {{"body", events}, {"content_type", "text/html"}}}}});
    ZelClient zel = client();
    EXPECT_THROW(chat(zel), base::ReplyFormatError);
    EXPECT_TRUE(chat(zel).empty());
    EXPECT_EQ(chat(zel), (std::vector<ChatPiece>{{"x", false}}));
}

// A command and the chat turns that follow it go over one kept-alive
// connection, and the end of every network read is reported after its pieces.
TEST(ZelClientConnections, CommandAndThreeChatTurnsShareOneConnection) {
    const nolu::testing::DirectLoopback direct;
    const TempDir home;
    base::Logger logger;
    logger.open(home.file("access.log"));
    FakeServiceOptions options;
    options.keep_alive_seconds = 2;
    FakeService service(options);
    service.set_script({{"/api/v1/zel/cmd", {{{"json", {{"data", {{"response", "false"}}}}}}}},
                        {"/api/v1/zel/chat/sse", {sse_reply(six_lines())}}});
    ZelClient zel(service.base_url(), false, "203.0.113.9", kAccessKey, kSecretKey, logger);
    EXPECT_EQ(zel.get_cmd_response("q", "AUTO"), "false");
    for (int turn = 0; turn < 3; ++turn) {
        std::vector<std::string> events;
        zel.get_chat_response(
            "q", "AUTO", [&](const ChatPiece& p) { events.push_back(p.content); },
            [&] { events.emplace_back("|"); });
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "|");
        EXPECT_NE(events.front(), "|");
    }
    // One plain request and three chat turns give four requests. The service must have seen them
    // all on a single connection.
    EXPECT_EQ(service.requests().size(), 4U);
    EXPECT_EQ(service.connections(), 1U);
}

}  // namespace
}  // namespace nolu::clients
