#include "clients/openai_clients.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>

#include "base/errors.hpp"
#include "base/logger.hpp"
#include "base/process.hpp"
#include "support/fake_service.hpp"
#include "support/temp_env.hpp"

namespace nolu::clients {
namespace {

using nlohmann::json;
using nolu::testing::FakeService;
using nolu::testing::ScopedEnv;
using nolu::testing::TempDir;
using std::chrono::milliseconds;

constexpr const char* kApiKey = "sk-local-0123456789abcdef";
constexpr const char* kPath = "/v1/chat/completions";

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

class OpenAIClientTest : public ::testing::Test {
  protected:
    OpenAIClientTest() { base::init_log(home_.file("access.log")); }

    [[nodiscard]] static OpenAIClient client() {
        net::StreamOptions options;
        options.connect_timeout = milliseconds(1000);
        options.idle_timeout = milliseconds(500);
        return OpenAIClient(options);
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
    FakeService service_;
    ScopedEnv model_{"MODEL", "test-model-7b"};
    ScopedEnv key_{"API_KEY", kApiKey};
    ScopedEnv base_{"API_BASE_URL", service_.base_url() + "/v1"};
    ScopedEnv limit_{"CONTEXT_LENGTH", std::nullopt};
};

TEST(OpenAISystemTexts, AreByteExact) {
    const std::string s12(12, ' ');
    const std::string s13(13, ' ');
    const std::string head =
        "You are an expert at using Linux shell commands running on RPM-Based Linux system ." +
        s12 + "I need you to provide a response in the format" + s13 +
        "`{\"command\": \"your_shell_command_here\"}`. Only" + s12 +
        "provide a single executable line of shell code as" + s12 +
        "the value for the \"command\" key." + s13 + "Shell code would be executed on OS:";
    const std::string tail =
        "." + s12 + "Never output any text outside the JSON structure. The command" + s12 +
        "will be directly executed in a shell. For example," + s13 +
        "if I ask to display the message 'Hello, World!'," + s13 +
        "you should respond with ```json\n{\"command\": \"echo 'Hello, World!'\"}```";
    EXPECT_EQ(command_system_text("Linux"), head + "Linux" + tail);
    EXPECT_EQ(
        OpenAIClient::kChatSystemText,
        "you are an AI assistant running on RPM-Based Linux system that can chat with humans.");

    // The OS name is the kernel's own (uname -s), not a distribution name.
    std::string sysname = base::run_capture({"uname", "-s"}).output;
    sysname.erase(sysname.find_last_not_of('\n') + 1);
    EXPECT_EQ(os_name(), sysname);
    EXPECT_EQ(OpenAIClient::_init_cmd_prompt("list files"),
              (OpenAIHistory{{"system", head + sysname + tail}, {"user", "list files"}}));
    const OpenAIHistory chat_opening{{"system", std::string(OpenAIClient::kChatSystemText)},
                                     {"user", "q"}};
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
}

TEST(OpenAIContextLength, WholeNumbersOnly) {
    struct Case {
        const char* value;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {nullptr, 7}, {"", 7},    {"3", 3},    {"0", 0},   {" 12\n", 12},
        {"010", 10},  {"-3", 7},  {"+3", 7},   {"3.0", 7}, {"3e2", 7},
        {"three", 7}, {"3 4", 7}, {"0x10", 7}, {"   ", 7}, {"7abc", 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_context_length(c.value), c.expected)
            << (c.value == nullptr ? "unset" : c.value);
    }
    EXPECT_EQ(parse_context_length("99999999999999999999999999"),
              std::numeric_limits<std::size_t>::max());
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
    EXPECT_EQ(r.body, nlohmann::ordered_json(
                          {{"model", "test-model-7b"},
                           {"messages",
                            {{{"role", "system"}, {"content", OpenAIClient::kChatSystemText}},
                             {{"role", "user"}, {"content", "hello in python"}}}},
                           {"temperature", 0.1},
                           {"stream", false}})
                          .dump());
    EXPECT_NE(r.body.find("\"temperature\":0.1,"), std::string::npos) << r.body;

    const std::string log = TempDir::read(home_.file("access.log"));
    EXPECT_NE(log.find("start request openai with url: " + service_.base_url() + kPath +
                       ", data: " + r.body),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(kApiKey), std::string::npos) << "the key reached the log";
}

TEST_F(OpenAIClientTest, NoAuthorizationHeaderWithoutAKey) {
    service_.set_script({{kPath, {completion("x")}}});
    for (const std::optional<std::string>& key :
         {std::optional<std::string>(""), std::optional<std::string>()}) {
        const ScopedEnv no_key("API_KEY", key);
        OpenAIClient openai = client();
        static_cast<void>(openai.get_code_response("q"));
    }
    for (const auto& r : service_.requests()) {
        EXPECT_FALSE(r.has_header("Authorization"));
    }
    EXPECT_EQ(service_.requests().size(), 2U);
}

TEST_F(OpenAIClientTest, DefaultsWhenTheVariablesAreUnsetOrEmpty) {
    for (const std::optional<std::string>& unset :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        const ScopedEnv model("MODEL", unset);
        const ScopedEnv base("API_BASE_URL", unset);
        const OpenAIClient openai;
        EXPECT_EQ(openai.model(), "gpt-3.5-turbo");
        EXPECT_EQ(openai.endpoint(), "https://api.openai.com/v1/chat/completions");
        EXPECT_TRUE(openai.history().empty());
    }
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
        const ScopedEnv base("API_BASE_URL", c.base);
        EXPECT_EQ(OpenAIClient().endpoint(), c.expected) << c.base;
    }

    service_.set_script({{"/chat/completions", {completion("at the root")}}});
    const ScopedEnv root("API_BASE_URL", service_.base_url() + "/");
    OpenAIClient openai = client();
    EXPECT_EQ(openai.get_code_response("q"), "at the root");
}

TEST_F(OpenAIClientTest, BaseWithoutHttpSchemeFailsEveryRequest) {
    const std::string bare = "127.0.0.1:" + std::to_string(service_.port()) + "/v1";
    for (const std::string& base :
         {bare, std::string("localhost:11434/v1"), std::string("ftp://127.0.0.1/v1")}) {
        const ScopedEnv env("API_BASE_URL", base);
        OpenAIClient openai = client();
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
              (std::vector<std::string>{"system: " + command_system_text(os_name()),
                                        "user: list files"}));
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
    // A pause before "lo": "Hel" must be handed on before it is sent.
    reply["sse"][6]["delay_ms"] = 300;
    service_.set_script({{kPath, {reply}}});
    OpenAIClient openai = client();
    std::vector<OpenAIDelta> deltas;
    std::vector<int> lines_sent;
    openai.get_chat_response("hello", [&](const OpenAIDelta& d) {
        deltas.push_back(d);
        lines_sent.push_back(service_.sse_lines_sent());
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
              (std::vector<std::string>{"system: " + std::string(OpenAIClient::kChatSystemText),
                                        "user: hello"}));
}

TEST_F(OpenAIClientTest, DoneEndsTheChatEvenWhenTheServerKeepsTheConnection) {
    service_.set_script(
        {{kPath, {stream_reply({chunk("content", "ok"), "data: [DONE]"}, {{"stall_ms", 5000}})}}});
    net::StreamOptions patient;  // the real time-outs: only [DONE] can end this quickly
    OpenAIClient openai(patient);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(chat(openai), (std::vector<OpenAIDelta>{{"ok", ""}}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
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
    static_cast<void>(openai.save_history("first answer"));
    static_cast<void>(chat(openai, "two"));
    EXPECT_EQ(roles_and_contents(body(1)),
              (std::vector<std::string>{"system: " + std::string(OpenAIClient::kChatSystemText),
                                        "user: one", "assistant: first answer", "user: two"}));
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
              (std::vector<std::string>{"system: " + std::string(OpenAIClient::kChatSystemText),
                                        "user: why did it fail?"}));
}

TEST_F(OpenAIClientTest, SaveHistoryDropsTheOldestExchangeOverTheLimit) {
    service_.set_script({{kPath, {completion("a1")}}});
    OpenAIClient openai = client();
    static_cast<void>(openai.get_code_response("u1"));  // system, user
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(openai.save_history("a" + std::to_string(i)).size(),
                  static_cast<std::size_t>(2 + i));
    }
    // The eighth message goes over the default limit of 7.
    const OpenAIHistory& history = openai.save_history("a6");
    EXPECT_EQ(history, (OpenAIHistory{{"system", std::string(OpenAIClient::kChatSystemText)},
                                      {"assistant", "a2"},
                                      {"assistant", "a3"},
                                      {"assistant", "a4"},
                                      {"assistant", "a5"},
                                      {"assistant", "a6"}}));

    // The limit is read on every call; one call drops one exchange only.
    const ScopedEnv three("CONTEXT_LENGTH", "3");
    EXPECT_EQ(openai.save_history("a7").size(), 5U);
    EXPECT_EQ(openai.history().at(1).content, "a4");
    const ScopedEnv nonsense("CONTEXT_LENGTH", "lots");
    EXPECT_EQ(openai.save_history("a8").size(), 6U);  // back to 7: nothing dropped
    EXPECT_EQ(openai.save_history("a9").size(), 7U);
    EXPECT_EQ(openai.save_history("a10").size(), 6U);
}

}  // namespace
}  // namespace nolu::clients
