#include "clients/openai_clients.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "base/errors.hpp"
#include "base/logger.hpp"
#include "support/fake_service.hpp"
#include "support/temp_env.hpp"
#include "utils/secret_mask.hpp"

namespace nolu::clients {
namespace {

using nlohmann::json;
using nolu::testing::FakeService;
using nolu::testing::FakeServiceOptions;
using nolu::testing::TempDir;
using std::chrono::milliseconds;

constexpr const char* kApiKey = "sk-local-0123456789abcdef";
constexpr const char* kPath = "/v1/chat/completions";
constexpr const char* kOsName = "TestOS";
constexpr const char* kChatSystemText =
    "you are an AI assistant running on RPM-Based Linux system that can chat with humans.";

// The command system text for kOsName, byte for byte: the runs of 12 and 13
// spaces belong to it.
std::string cmd_system_text() {
    const std::string s12(12, ' ');
    const std::string s13(13, ' ');
    return "You are an expert at using Linux shell commands running on RPM-Based Linux system ." +
           s12 + "I need you to provide a response in the format" + s13 +
           "`{\"command\": \"your_shell_command_here\"}`. Only" + s12 +
           "provide a single executable line of shell code as" + s12 +
           "the value for the \"command\" key." + s13 +
           "Shell code would be executed on OS:" + kOsName + "." + s12 +
           "Never output any text outside the JSON structure. The command" + s12 +
           "will be directly executed in a shell. For example," + s13 +
           "if I ask to display the message 'Hello, World!'," + s13 +
           "you should respond with ```json\n{\"command\": \"echo 'Hello, World!'\"}```";
}

json completion(const json& content) {
    return {{"json",
             {{"id", "chatcmpl-1"},
              {"object", "chat.completion"},
              {"choices",
               {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}}}}};
}

std::string chunk(const std::string& field, const std::string& text) {
    return "data: " + json({{"choices", {{{"index", 0}, {"delta", {{field, text}}}}}}}).dump();
}

// Each event as its data line and the blank line that ends it.
json stream_reply(const std::vector<std::string>& events, json extra = json::object()) {
    json lines = json::array();
    for (const auto& event : events) {
        lines.push_back({{"line", event}});
        lines.push_back({{"line", ""}});
    }
    extra["sse"] = lines;
    return extra;
}

std::vector<std::string> roles_and_contents(const json& body) {
    std::vector<std::string> out;
    for (const auto& message : body.at("messages")) {
        out.push_back(message.at("role").get<std::string>() + ": " +
                      message.at("content").get<std::string>());
    }
    return out;
}

// What the configuration would hand over, pointed at the fake service.
struct Settings {
    std::optional<std::string> base_url;  // nothing: the fake service's /v1
    std::string api_key = kApiKey;
    std::size_t context_length = 7;
};

class OpenAIClientTest : public ::testing::Test {
  protected:
    OpenAIClientTest() { logger_.open(home_.file("access.log")); }

    [[nodiscard]] OpenAIClient client(const Settings& settings = {}) {
        net::Limits options;
        options.connect_timeout = milliseconds(1000);
        options.idle_timeout = milliseconds(500);
        return {"test-model-7b",
                settings.api_key,
                settings.base_url.value_or(service_.base_url() + "/v1"),
                settings.context_length,
                kOsName,
                logger_,
                options};
    }

    [[nodiscard]] std::vector<OpenAIDelta> chat(OpenAIClient& openai,
                                                std::string_view query = "hi") const {
        std::vector<OpenAIDelta> deltas;
        openai.get_chat_response(query, [&](const OpenAIDelta& d) { deltas.push_back(d); });
        return deltas;
    }

    [[nodiscard]] json body(std::size_t index) const {
        return service_.requests().at(index).json_body();
    }

    nolu::testing::DirectLoopback direct_;
    TempDir home_;
    base::Logger logger_;
    FakeService service_;
};

TEST_F(OpenAIClientTest, SystemTextsAreByteExact) {
    EXPECT_EQ(command_system_text(kOsName), cmd_system_text());
    EXPECT_EQ(OpenAIClient::kChatSystemText, kChatSystemText);
    EXPECT_EQ(client()._init_cmd_prompt("list files"),
              (OpenAIHistory{{"system", cmd_system_text()}, {"user", "list files"}}));
    const OpenAIHistory chat_opening{{"system", kChatSystemText}, {"user", "q"}};
    EXPECT_EQ(OpenAIClient::_init_chat_prompt("q"), chat_opening);
    EXPECT_EQ(OpenAIClient::_init_code_prompt("q"), chat_opening);
}

TEST(OpenAICommands, AreTakenFromFencedJsonBlocksOrTheWholeAnswer) {
    struct Case {
        const char* answer;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"```json\n{\"command\": \"ls -l\"}\n```", {"ls -l"}},
        {"First:\n```json\n{\"command\": \"ls\"}\n```\nor\n```json\n{\"command\": \"ls -a\"}\n```",
         {"ls", "ls -a"}},
        // Across line breaks inside the object; text around the fences does not matter.
        {"Sure! ```json\n{\n  \"command\":\n    \"df -h\"\n}``` done", {"df -h"}},
        // Unfenced: exactly one JSON object with only whitespace around it.
        {"{\"command\": \"pwd\"}", {"pwd"}},
        {"\n\t {\"command\": \"pwd\", \"why\": 1}  \n", {"pwd"}},
        {"Run {\"command\": \"pwd\"}", {}},
        {"{\"command\": \"pwd\"} is the one", {}},
        // An opening fence without its closing one.
        {"```json\n{\"command\": \"ls\"}", {}},
        {"```json\n{\"command\": \"a\"}\n```\n```json\n{\"command\": \"b\"}", {"a"}},
        // The tag must be json in lower case.
        {"```JSON\n{\"command\": \"ls\"}\n```", {}},
        {"```\n{\"command\": \"ls\"}\n```", {}},
        {"```bash\nls\n```", {}},
        // Blocks that do not parse are skipped, the others kept.
        {"```json\n{\"command\": \"ls\",}\n```\n```json\n{\"command\": \"id\"}\n```", {"id"}},
        {"```json\nnot json\n```", {}},
        // Absent, null, empty or non-text commands.
        {"```json\n{\"cmd\": \"ls\"}\n```", {}},
        {"```json\n{\"command\": null}\n```", {}},
        {"```json\n{\"command\": \"\"}\n```", {}},
        {"{\"command\": \"\"}", {}},
        {"```json\n{\"command\": 42}\n```\n```json\n{\"command\": [\"ls\"]}\n```", {}},
        // Valid JSON that is not an object.
        {"```json\n[{\"command\": \"ls\"}]\n```", {}},
        {"\"ls\"", {}},
        {"null", {}},
        {"", {}},
        // The backticks that close a block cannot also open the next one.
        {"```json {\"command\": \"x\"} ```json {\"command\": \"y\"}```", {"x"}},
        // Backticks inside a command end its block early.
        {"```json\n{\"command\": \"echo '```'\"}\n```", {}},
        // Escapes and multi-byte text come out decoded.
        {"```json\n{\"command\": \"printf '%s\\\\n' \\\"多字节\\\"\"}\n```",
         {"printf '%s\\n' \"多字节\""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extract_commands(c.answer), c.expected)
            << ::testing::PrintToString(std::string(c.answer));
    }
    // A block nested too deeply to be a command is skipped like one that does not parse.
    const std::string deep = "```json\n{\"command\": \"ls\", \"x\": " + std::string(100'000, '[') +
                             std::string(100'000, ']') +
                             "}\n```\n```json\n{\"command\": \"id\"}\n```";
    EXPECT_EQ(extract_commands(deep), std::vector<std::string>{"id"});
}

TEST_F(OpenAIClientTest, RequestCarriesModelHistoryTemperatureAndKey) {
    service_.set_script({{kPath, {completion("print('hi')")}}});
    OpenAIClient openai = client();
    EXPECT_EQ(openai.get_code_response("hello in python"), "print('hi')");

    const auto r = service_.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, kPath);
    EXPECT_EQ(r.raw_query, "");
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kApiKey);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_FALSE(r.has_header("Zel-Access-Key"));
    // Byte for byte: the keys in this order, 0.1 written as 0.1.
    EXPECT_EQ(r.body, std::string(R"({"model":"test-model-7b","messages":[{"role":"system",)") +
                          R"("content":")" + kChatSystemText + R"("},{"role":"user",)" +
                          R"("content":"hello in python"}],"temperature":0.1,"stream":false})");

    const std::string log = TempDir::read(home_.file("access.log"));
    EXPECT_NE(log.find("start request openai with url: " + service_.base_url() + kPath +
                       ", data: " + r.body),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(kApiKey), std::string::npos) << "the key reached the log";
}

TEST_F(OpenAIClientTest, NoAuthorizationHeaderWithoutAKey) {
    service_.set_script({{kPath, {completion("x")}}});
    Settings no_key;
    no_key.api_key = "";
    OpenAIClient openai = client(no_key);
    EXPECT_TRUE(openai.history().empty());
    static_cast<void>(openai.get_code_response("q"));
    ASSERT_EQ(service_.requests().size(), 1U);
    EXPECT_FALSE(service_.requests().at(0).has_header("Authorization"));
}

TEST_F(OpenAIClientTest, EndpointIsAppendedToTheBasePath) {
    struct Case {
        const char* base;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:11434/v1", "http://127.0.0.1:11434/v1/chat/completions"},
        {"http://127.0.0.1:11434/v1/", "http://127.0.0.1:11434/v1/chat/completions"},
        {"http://127.0.0.1:11434/v1//", "http://127.0.0.1:11434/v1/chat/completions"},
        {"http://127.0.0.1:11434", "http://127.0.0.1:11434/chat/completions"},
        {"https://gateway.example/openai/deployments/x/",
         "https://gateway.example/openai/deployments/x/chat/completions"},
    };
    for (const auto& c : cases) {
        Settings settings;
        settings.base_url = c.base;
        EXPECT_EQ(client(settings).endpoint(), c.expected) << c.base;
    }

    service_.set_script({{"/chat/completions", {completion("at the root")}}});
    Settings root;
    root.base_url = service_.base_url() + "/";
    OpenAIClient openai = client(root);
    EXPECT_EQ(openai.get_code_response("q"), "at the root");
}

TEST_F(OpenAIClientTest, BaseWithoutHttpSchemeFailsEveryRequest) {
    const std::string bare = "127.0.0.1:" + std::to_string(service_.port()) + "/v1";
    for (const std::string& base :
         {bare, std::string("localhost:11434/v1"), std::string("ftp://127.0.0.1/v1")}) {
        Settings settings;
        settings.base_url = base;
        OpenAIClient openai = client(settings);
        EXPECT_THROW(static_cast<void>(openai.get_cmd_response("q")), base::RequestError) << base;
        EXPECT_THROW(static_cast<void>(openai.get_code_response("q")), base::RequestError) << base;
        EXPECT_THROW(static_cast<void>(chat(openai)), base::RequestError) << base;
    }
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(OpenAIClientTest, CommandAnswerGivesItsCommands) {
    service_.set_script(
        {{kPath,
          {completion(
               "```json\n{\"command\": \"ls -l\"}\n```\n```json\n{\"command\": \"ls -la\"}\n```"),
           completion("I cannot help with that."), completion(nullptr)}}});
    OpenAIClient openai = client();
    EXPECT_EQ(openai.get_cmd_response("list files"), (std::vector<std::string>{"ls -l", "ls -la"}));
    const json sent = body(0);
    EXPECT_EQ(roles_and_contents(sent),
              (std::vector<std::string>{"system: " + cmd_system_text(), "user: list files"}));
    EXPECT_EQ(sent.at("stream"), false);

    OpenAIClient second = client();
    EXPECT_TRUE(second.get_cmd_response("q").empty());
    OpenAIClient third = client();
    EXPECT_TRUE(third.get_cmd_response("q").empty());  // content null
}

TEST_F(OpenAIClientTest, MisshapenRepliesAreReplyFormatErrors) {
    const std::vector<json> replies = {
        {{"body", "<html>bad gateway</html>"}},
        {{"body", ""}},
        {{"json", json::array()}},
        {{"json", {{"choices", json::array()}}}},
        {{"json", {{"choices", "x"}}}},
        {{"json", {{"choices", {"x"}}}}},
        {{"json", {{"choices", {{{"text", "legacy completion"}}}}}}},
        {{"json", {{"choices", {{{"message", "x"}}}}}}},
        {{"json", {{"choices", {{{"message", {{"role", "assistant"}}}}}}}}},
        completion(5),
        completion({{"parts", "x"}}),
        {{"json", {{"error", {{"message", "rate limited"}}}}}},
        {{"body", "{\"choices\": [{\"message\": {\"content\": \"x\"}}], \"x\": " +
                      std::string(100'000, '{') + "}"}},
    };
    for (const auto& reply : replies) {
        service_.set_script({{kPath, {reply}}});
        OpenAIClient openai = client();
        EXPECT_THROW(static_cast<void>(openai.get_code_response("q")), base::ReplyFormatError)
            << reply;
        OpenAIClient other = client();
        EXPECT_THROW(static_cast<void>(other.get_cmd_response("q")), base::ReplyFormatError)
            << reply;
    }
    service_.set_script({{kPath, {completion(nullptr)}}});
    OpenAIClient openai = client();
    EXPECT_EQ(openai.get_code_response("q"), "");
}

TEST_F(OpenAIClientTest, ErrorStatusesSurfaceWithTheirStatus) {
    for (const int status : {401, 404, 429, 500, 503}) {
        SCOPED_TRACE(status);
        service_.set_script(
            {{kPath, {{{"status", status}, {"json", {{"error", {{"message", "no"}}}}}}}}});
        const auto expect_status = [status](const std::function<void()>& call) {
            try {
                call();
                ADD_FAILURE() << "no exception";
            } catch (const base::HttpStatusError& e) {
                EXPECT_EQ(e.status(), status);
            }
        };
        OpenAIClient openai = client();
        expect_status([&] { static_cast<void>(openai.get_cmd_response("q")); });
        expect_status([&] { static_cast<void>(openai.get_code_response("q")); });
        expect_status([&] { EXPECT_TRUE(chat(openai).empty()); });
    }
}

TEST_F(OpenAIClientTest, ChatStreamsDeltasAsTheyArrive) {
    json reply = stream_reply({chunk("role", "assistant"), chunk("reasoning_content", "thinking"),
                               chunk("content", "Hel"), chunk("content", "lo"), "data: [DONE]"});
    // "lo" is held back until "Hel" has been handed on.
    reply["sse"][6]["after_release"] = true;
    service_.set_script({{kPath, {reply}}});
    OpenAIClient openai = client();
    std::vector<OpenAIDelta> deltas;
    std::vector<int> lines_sent;
    openai.get_chat_response("hello", [&](const OpenAIDelta& d) {
        deltas.push_back(d);
        lines_sent.push_back(service_.sse_lines_sent());
        if (d.content == "Hel") {
            service_.release();
        }
    });
    EXPECT_EQ(deltas,
              (std::vector<OpenAIDelta>{{"", ""}, {"", "thinking"}, {"Hel", ""}, {"lo", ""}}));
    ASSERT_EQ(lines_sent.size(), 4U);
    EXPECT_LE(lines_sent[2], 6) << "\"Hel\" waited for the later lines";

    const auto r = service_.requests().at(0);
    EXPECT_EQ(r.header("Accept"), "text/event-stream");
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kApiKey);
    EXPECT_EQ(r.json_body().at("stream"), true);
    EXPECT_EQ(r.json_body().at("temperature"), 0.1);
    EXPECT_EQ(roles_and_contents(r.json_body()),
              (std::vector<std::string>{std::string("system: ") + kChatSystemText, "user: hello"}));
}

TEST_F(OpenAIClientTest, DoneEndsTheChatEvenWhenTheServerKeepsTheConnection) {
    service_.set_script(
        {{kPath, {stream_reply({chunk("content", "ok"), "data: [DONE]"}, {{"stall_ms", 5000}})}}});
    // The real time-outs: only [DONE] can end this quickly.
    OpenAIClient openai("m", "", service_.base_url() + "/v1", 7, kOsName, logger_);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(chat(openai), (std::vector<OpenAIDelta>{{"ok", ""}}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// After [DONE] the rest of the body is read, so one kept-alive connection
// serves every turn; a server that keeps sending after [DONE] loses its
// connection instead of holding the turn, and the next turn opens another.
TEST(OpenAIClientConnections, TurnsShareOneConnectionUnlessTheServerKeepsTalking) {
    const nolu::testing::DirectLoopback direct;
    const TempDir home;
    base::Logger logger;
    logger.open(home.file("access.log"));
    FakeServiceOptions options;
    options.keep_alive_seconds = 2;
    FakeService service(options);
    const json reply = stream_reply({chunk("content", "ok"), "data: [DONE]"});
    json talking = reply;
    talking["trailing"] = chunk("content", "more") + "\n\n";
    service.set_script({{kPath, {reply, reply, reply, talking, reply}}});
    OpenAIClient openai("m", "", service.base_url() + "/v1", 7, kOsName, logger);
    for (int turn = 0; turn < 5; ++turn) {
        std::vector<OpenAIDelta> deltas;
        openai.get_chat_response("q", [&](const OpenAIDelta& d) { deltas.push_back(d); });
        EXPECT_EQ(deltas, (std::vector<OpenAIDelta>{{"ok", ""}})) << "turn " << turn;
    }
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 5U);
    for (std::size_t turn = 1; turn < 4; ++turn) {
        EXPECT_EQ(requests[turn].remote_port, requests[0].remote_port) << "turn " << turn;
    }
    EXPECT_NE(requests[4].remote_port, requests[3].remote_port)
        << "the connection that kept talking was read to its end and kept";
}

TEST_F(OpenAIClientTest, StreamFailures) {
    OpenAIClient openai = client();
    std::vector<OpenAIDelta> deltas;
    const auto on_delta = [&](const OpenAIDelta& d) { deltas.push_back(d); };
    const std::vector<std::string> part = {chunk("content", "part")};

    service_.set_script({{kPath, {stream_reply(part, {{"close_mid_stream", true}})}}});
    EXPECT_THROW(openai.get_chat_response("q", on_delta), base::RequestError);
    service_.set_script({{kPath, {stream_reply(part, {{"stall_ms", 10000}})}}});
    EXPECT_THROW(openai.get_chat_response("q", on_delta), base::RequestError);  // idle time-out
    service_.set_script({{kPath, {stream_reply({chunk("content", "part"), "data: {broken"})}}});
    EXPECT_THROW(openai.get_chat_response("q", on_delta), base::ReplyFormatError);
    EXPECT_EQ(deltas, (std::vector<OpenAIDelta>(3, {"part", ""})));

    // Without [DONE] the end of the stream ends the reply.
    service_.set_script({{kPath, {stream_reply({chunk("content", "tail")})}}});
    deltas.clear();
    openai.get_chat_response("q", on_delta);
    EXPECT_EQ(deltas, (std::vector<OpenAIDelta>{{"tail", ""}}));
}

TEST_F(OpenAIClientTest, LaterTurnsCarryTheConversation) {
    service_.set_script(
        {{kPath, {stream_reply({chunk("content", "first answer"), "data: [DONE]"})}}});
    OpenAIClient openai = client();
    static_cast<void>(chat(openai, "one"));
    openai.save_history("first answer");
    static_cast<void>(chat(openai, "two"));
    EXPECT_EQ(roles_and_contents(body(1)),
              (std::vector<std::string>{std::string("system: ") + kChatSystemText, "user: one",
                                        "assistant: first answer", "user: two"}));
}

// A chat offered after a failed command starts over: the command's JSON-only
// instructions would otherwise shape every chat answer.
TEST_F(OpenAIClientTest, ChatAfterACommandStartsItsOwnConversation) {
    service_.set_script({{kPath,
                          {completion("```json\n{\"command\": \"false\"}\n```"),
                           stream_reply({chunk("content", "it failed"), "data: [DONE]"})}}});
    OpenAIClient openai = client();
    EXPECT_EQ(openai.get_cmd_response("fail please"), std::vector<std::string>{"false"});
    static_cast<void>(chat(openai, "why did it fail?"));
    EXPECT_EQ(roles_and_contents(body(1)),
              (std::vector<std::string>{std::string("system: ") + kChatSystemText,
                                        "user: why did it fail?"}));
}

// A question asked beside the conversation travels alone and leaves the
// conversation as it was.
TEST_F(OpenAIClientTest, SideChatNeitherJoinsNorChangesTheConversation) {
    service_.set_script({{kPath, {stream_reply({chunk("content", "answer"), "data: [DONE]"})}}});
    OpenAIClient openai = client();
    static_cast<void>(chat(openai, "one"));
    openai.save_history("answer");
    const OpenAIHistory before = openai.history();
    std::vector<OpenAIDelta> deltas;
    openai.get_side_chat_response("explain ls", [&](const OpenAIDelta& d) { deltas.push_back(d); });
    EXPECT_EQ(deltas, (std::vector<OpenAIDelta>{{"answer", ""}}));
    EXPECT_EQ(openai.history(), before);
    EXPECT_EQ(
        roles_and_contents(body(1)),
        (std::vector<std::string>{std::string("system: ") + kChatSystemText, "user: explain ls"}));
    EXPECT_EQ(body(1).at("stream"), true);
}

// Every text of the user's leaves masked, whichever way it goes: the opening
// message, a later turn, a reply kept in the history, a side question; the
// notice hears each text sent, and the log holds what was sent.
TEST_F(OpenAIClientTest, MaskedTextIsAllThatLeaves) {
    service_.set_script({{kPath,
                          {completion("```json\n{\"command\": \"true\"}\n```"),
                           stream_reply({chunk("content", "ok"), "data: [DONE]"}),
                           stream_reply({chunk("content", "ok"), "data: [DONE]"}),
                           stream_reply({chunk("content", "ok"), "data: [DONE]"})}}});
    OpenAIClient openai = client();
    std::vector<std::vector<std::string_view>> notices;
    openai.set_masking(
        Masking(true, {{kApiKey, utils::kOwnApiKey}},
                [&](const std::vector<std::string_view>& kinds) { notices.push_back(kinds); }));
    static_cast<void>(openai.get_cmd_response("PGPASSWORD=hunter2 psql"));
    static_cast<void>(chat(openai, "key " + std::string(kApiKey)));
    openai.save_history("password: hunter2");
    EXPECT_EQ(openai.history().back().content, "password: [masked: password]");
    static_cast<void>(chat(openai, "nothing secret"));
    openai.get_side_chat_response("explain curl -u bob:pw1 x", [](const OpenAIDelta&) {});
    EXPECT_EQ(roles_and_contents(body(0)).back(), "user: PGPASSWORD=[masked: password] psql");
    EXPECT_EQ(roles_and_contents(body(2)),
              (std::vector<std::string>{
                  std::string("system: ") + kChatSystemText, "user: key [masked: api key]",
                  "assistant: password: [masked: password]", "user: nothing secret"}));
    EXPECT_EQ(roles_and_contents(body(3)).back(), "user: explain curl -u bob:[masked: password] x");
    EXPECT_EQ(notices, (std::vector<std::vector<std::string_view>>{
                           {"password"}, {"api key"}, {"password"}}));
    const std::string log = TempDir::read(home_.file("access.log"));
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_EQ(log.find(kApiKey), std::string::npos);
    EXPECT_NE(log.find("PGPASSWORD=[masked: password] psql"), std::string::npos);
}

TEST_F(OpenAIClientTest, SaveHistoryDropsTheOldestExchangeOverTheLimit) {
    service_.set_script({{kPath, {completion("a1")}}});
    OpenAIClient openai = client();
    static_cast<void>(openai.get_code_response("u1"));  // system, user
    for (int i = 1; i <= 5; ++i) {
        openai.save_history("a" + std::to_string(i));
        EXPECT_EQ(openai.history().size(), static_cast<std::size_t>(2 + i));
    }
    // The eighth message goes over the limit of 7.
    openai.save_history("a6");
    EXPECT_EQ(openai.history(), (OpenAIHistory{{"system", kChatSystemText},
                                               {"assistant", "a2"},
                                               {"assistant", "a3"},
                                               {"assistant", "a4"},
                                               {"assistant", "a5"},
                                               {"assistant", "a6"}}));
    openai.save_history("a7");
    EXPECT_EQ(openai.history().size(), 7U);

    // One call drops one exchange (the two oldest messages after the system
    // message) only, however far over the limit the history is.
    Settings three;
    three.context_length = 3;
    OpenAIClient short_memory = client(three);
    for (const char* question : {"u1", "u2", "u3", "u4"}) {
        static_cast<void>(short_memory.get_code_response(question));
    }
    short_memory.save_history("b1");
    EXPECT_EQ(
        short_memory.history(),
        (OpenAIHistory{
            {"system", kChatSystemText}, {"user", "u3"}, {"user", "u4"}, {"assistant", "b1"}}));
}

// Replies are masked when next sent, not when saved: however many are saved
// in a row, and however many the limit drops meanwhile, each one sent or
// read is masked and the system text is left as it is.
TEST_F(OpenAIClientTest, RepliesSavedInARowAreMaskedWhenNextSent) {
    service_.set_script({{kPath, {completion("a1")}}});
    Settings three;
    three.context_length = 3;
    OpenAIClient openai = client(three);
    openai.set_masking(Masking(true, {}, {}));
    static_cast<void>(openai.get_code_response("u1"));
    for (const char* reply : {"password: one", "password: two", "password: three"}) {
        openai.save_history(reply);
    }
    EXPECT_EQ(openai.history(), (OpenAIHistory{{"system", kChatSystemText},
                                               {"assistant", "password: [masked: password]"},
                                               {"assistant", "password: [masked: password]"}}));
    static_cast<void>(openai.get_code_response("u2"));
    EXPECT_EQ(roles_and_contents(body(1)),
              (std::vector<std::string>{std::string("system: ") + kChatSystemText,
                                        "assistant: password: [masked: password]",
                                        "assistant: password: [masked: password]", "user: u2"}));
}

TEST_F(OpenAIClientTest, ChatReplyWithoutEventsMustBeAnEventStream) {
    service_.set_script(
        {{"/v1/chat/completions",
          {{{"body", "<html><body>sign in</body></html>"}, {"content_type", "text/html"}},
           {{"body", ""}, {"content_type", "text/event-stream; charset=utf-8"}},
           {{"body",
             "data: {\"choices\": [{\"delta\": {\"content\": \"x\"}}]}\n\ndata: [DONE]\n\n"},
            {"content_type", "text/plain"}}}}});
    OpenAIClient openai = client();
    EXPECT_THROW(chat(openai), base::ReplyFormatError);
    EXPECT_TRUE(chat(openai).empty());
    EXPECT_EQ(chat(openai), (std::vector<OpenAIDelta>{{"x", ""}}));
}

TEST_F(OpenAIClientTest, LoggedUrlHasNoUserInformation) {
    Settings settings;
    settings.base_url =
        "http://user:s3cr3t-pw@127.0.0.1:" + std::to_string(service_.port()) + "/v1";
    service_.set_script({{"/v1/chat/completions", {{{"status", 500}, {"body", "down"}}}}});
    OpenAIClient openai = client(settings);
    EXPECT_THROW(static_cast<void>(openai.get_code_response("q")), base::HttpStatusError);
    EXPECT_THROW(chat(openai), base::HttpStatusError);
    const std::string log = TempDir::read(home_.file("access.log"));
    EXPECT_NE(log.find("url: http://127.0.0.1:" + std::to_string(service_.port()) +
                       "/v1/chat/completions"),
              std::string::npos);
    EXPECT_EQ(log.find("s3cr3t-pw"), std::string::npos);
}

}  // namespace
}  // namespace nolu::clients
