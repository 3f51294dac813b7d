// The facade over the OpenAI-compatible client, chosen by config.txt.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "app/model.hpp"
#include "base/logger.hpp"
#include "config/config.hpp"
#include "config/host_probes.hpp"
#include "support/fake_service.hpp"
#include "support/temp_env.hpp"

namespace nolu::app {
namespace {

using nlohmann::json;
using nolu::testing::FakeService;
using nolu::testing::ScopedEnv;
using nolu::testing::TempDir;

// Every scripted reply below is attached to this route, and every request checked in these tests
// must arrive on it.
constexpr const char* kPath = "/v1/chat/completions";

// Builds one scripted non-streamed reply: a "json" entry holding a choices array with a single
// assistant message whose content is the given value.
json completion(const json& content) {
    return {
        {"json", {{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}}}};
}

// Builds a scripted streamed reply. Each delta becomes a "data: {choices:[{delta}]}" line plus an
// empty line, and a final "data: [DONE]" closes the stream. For example, two deltas give six
// lines.
json stream_reply(const std::vector<json>& deltas) {
    json lines = json::array();
    for (const auto& delta : deltas) {
        lines.push_back({{"line", "data: " + json({{"choices", {{{"delta", delta}}}}}).dump()}});
        lines.push_back({{"line", ""}});
    }
    lines.push_back({{"line", "data: [DONE]"}});
    lines.push_back({{"line", ""}});
    return {{"sse", lines}};
}

// A throwaway home whose config.txt chooses the OpenAI-compatible client,
// with no access keys in the environment.
class OpenAIModelTest : public ::testing::Test {
  protected:
    // Runs after every member is built, so HOME already points into home_ here. The files must
    // exist before model() constructs a configuration that reads them.
    OpenAIModelTest() {
        const std::string dir = home_.file(".nolu_agent");
        std::filesystem::create_directories(dir);
        // A ZAGENT_URL that is not text would fail any Zel client: it must
        // not be read at all.
        const json config = {{"ZAGENT_URL", 5},
                             {"ZAGENT_LOG_PATH", dir + "/access.log"},
                             {"CMD_MODEL", "zel-cmd"},
                             {"AI_PROVIDER", "openai"}};
        // env.txt supplies the source address and OS details, and is dated with today's
        // local_date().
        const json env = {{"ZAGENT_SOURCE_IP", "192.0.2.1"},
                          {"ZAGENT_OS_RELEASE", "Test OS"},
                          {"ZAGENT_KERNEL_RELEASE", "6.1.0"},
                          {"updated_at", config::ZelAgentConfig::local_date()}};
        // Each ofstream is a temporary that flushes and closes at the end of its statement, so
        // both files are complete before any configuration reads them.
        std::ofstream(dir + "/config.txt") << config.dump();
        std::ofstream(dir + "/env.txt") << env.dump();
        // The logger writes to the same access.log that config.txt names as ZAGENT_LOG_PATH.
        logger_.open(dir + "/access.log");
    }

    // Builds a fresh ZelAgentConfig on each call, so it reads the files and the environment as
    // they are at that moment. EXPECT rather than ASSERT still returns a Model if the provider is
    // wrong. Two Models in one test share the same FakeService and its recorded requests.
    [[nodiscard]] Model model() {
        const config::ZelAgentConfig conf;
        EXPECT_EQ(conf.ai_provider(), config::AiProvider::openai);
        return {conf, logger_};
    }

    // Parses the body of the request the service recorded at this index. at() throws if fewer
    // requests arrived.
    [[nodiscard]] json body(std::size_t index) const {
        return service_.requests().at(index).json_body();
    }

    nolu::testing::DirectLoopback direct_;
    TempDir home_;
    base::Logger logger_;
    FakeService service_;
    // The ScopedEnv members are declared after home_ and service_, so the path and base URL they
    // read already exist. Each variable is set, or unset by nullopt, for the fixture's lifetime
    // and restored before service_ is destroyed.
    ScopedEnv home_env_{"HOME", home_.path()};
    ScopedEnv access_{"NOLU_AGENT_ACCESS_KEY", std::nullopt};
    ScopedEnv secret_{"NOLU_AGENT_SECRET_KEY", std::nullopt};
    // The only model name any request in this fixture is expected to carry.
    ScopedEnv model_env_{"MODEL", "local-model"};
    // With no API_KEY set, requests must have no Authorization header, as the first test checks.
    ScopedEnv key_{"API_KEY", std::nullopt};
    // Points the client at the fake service, so requests arrive on kPath.
    ScopedEnv base_{"API_BASE_URL", service_.base_url() + "/v1"};
    ScopedEnv limit_{"CONTEXT_LENGTH", std::nullopt};
};

// The first fenced JSON block wins ("ls -l", not "ls"), and "other-model" is not sent. An answer
// with no JSON gives an empty command.
TEST_F(OpenAIModelTest, CommandIsTheFirstSuggestionAndTheModelArgumentIsIgnored) {
    service_.set_script(
        {{kPath,
          {completion(
               "```json\n{\"command\": \"ls -l\"}\n```\n```json\n{\"command\": \"ls\"}\n```"),
           completion("no JSON here")}}});
    Model facade = model();
    ASSERT_TRUE(facade.uses_openai());
    EXPECT_EQ(facade.get_cmd_response("list files", "other-model"), "ls -l");
    Model second = model();
    EXPECT_EQ(second.get_cmd_response("list files", ""), "");

    // Checks every request: route, MODEL-derived name, and neither the Zel access header nor an
    // Authorization header, since no keys are set.
    for (const auto& r : service_.requests()) {
        EXPECT_EQ(r.path, kPath);
        EXPECT_EQ(r.json_body().at("model"), "local-model");
        EXPECT_FALSE(r.has_header("Zel-Access-Key"));
        EXPECT_FALSE(r.has_header("Authorization"));
    }
    EXPECT_EQ(service_.requests().size(), 2U);
}

// A revision carries the whole chain in its own text: it opens a conversation
// of its own instead of following the first request. An explanation leaves
// the chat that may follow untouched.
TEST_F(OpenAIModelTest, RevisionsAndExplanationsEachTravelAlone) {
    // The four scripted replies answer the four requests below in order: two commands, then the
    // side answer and the chat.
    service_.set_script(
        {{kPath,
          {completion("{\"command\": \"ls\"}"), completion("{\"command\": \"ls -l\"}"),
           stream_reply({{{"content", "lists files"}}}), stream_reply({{{"content", "hello"}}})}}});
    Model facade = model();
    EXPECT_EQ(facade.get_cmd_response("list files", "AUTO"), "ls");
    EXPECT_EQ(facade.get_cmd_response("list files, then: ls, change: long", "AUTO"), "ls -l");
    std::vector<clients::ChatPiece> pieces;
    facade.get_side_answer("explain ls -l", "AUTO",
                           [&](const clients::ChatPiece& p) { pieces.push_back(p); }, {});
    EXPECT_EQ(pieces, (std::vector<clients::ChatPiece>{{"lists files", false}}));
    facade.get_chat_response("why?", "AUTO", [](const clients::ChatPiece&) {}, {});

    // Flattens a request's messages into "role: content" strings. get<std::string> throws if a
    // content is not text.
    const auto contents = [&](std::size_t index) {
        std::vector<std::string> out;
        const json sent = body(index);
        for (const auto& message : sent.at("messages")) {
            out.push_back(message.at("role").get<std::string>() + ": " +
                          message.at("content").get<std::string>());
        }
        return out;
    };
    // The system text it opens with is the first request's: the command kind.
    const std::string cmd_system = contents(0).at(0);
    // The side answer and the later chat both open with the chat system text, not the command one.
    const std::string chat_system =
        "system: " + std::string(clients::OpenAIClient::kChatSystemText);
    // The revision request holds only the system text and its own user text, with no earlier
    // exchange.
    EXPECT_EQ(contents(1),
              (std::vector<std::string>{cmd_system, "user: list files, then: ls, change: long"}));
    EXPECT_EQ(contents(2), (std::vector<std::string>{chat_system, "user: explain ls -l"}));
    EXPECT_EQ(contents(3), (std::vector<std::string>{chat_system, "user: why?"}));
}

// "python" is all letters, so the block is unwrapped and keeps its last line feed. "c++" is not,
// so that answer comes back as sent.
TEST_F(OpenAIModelTest, CodeLosesItsFence) {
    service_.set_script(
        {{kPath, {completion("```python\nprint('hi')\n```\n"), completion("```c++\nx\n```")}}});
    Model facade = model();
    EXPECT_EQ(facade.get_code_response("q", "AUTO"), "print('hi')\n");
    EXPECT_EQ(facade.get_code_response("q", "AUTO"), "```c++\nx\n```");
}

// In the stream, the empty content, the null content and the empty reasoning produce no piece.
// Reasoning pieces are flagged true and answer text false. In the delta with both, " more" comes
// before "Hi".
TEST_F(OpenAIModelTest, ChatHandsOnReasoningDimmedAndAnswerText) {
    service_.set_script({{kPath,
                          {stream_reply({{{"role", "assistant"}, {"content", ""}},
                                         {{"reasoning_content", "let me think"}},
                                         {{"reasoning_content", ""}, {"content", nullptr}},
                                         {{"reasoning_content", " more"}, {"content", "Hi"}},
                                         {{"content", " there"}}}),
                           stream_reply({{{"content", "again"}}})}}});
    Model facade = model();
    std::vector<clients::ChatPiece> pieces;
    facade.get_chat_response("hello", "AUTO",
                             [&](const clients::ChatPiece& p) { pieces.push_back(p); }, {});
    EXPECT_EQ(pieces,
              (std::vector<clients::ChatPiece>{
                  {"let me think", true}, {" more", true}, {"Hi", false}, {" there", false}}));

    // The reply the chat loop saves goes back with the next turn.
    facade.save_history("Hi there");
    facade.get_chat_response("and now?", "AUTO", [](const clients::ChatPiece&) {}, {});
    // Expected order: system, "hello", the saved assistant reply, then the new user turn.
    const json messages = body(1).at("messages");
    ASSERT_EQ(messages.size(), 4U);
    EXPECT_EQ(messages[2], (json{{"role", "assistant"}, {"content", "Hi there"}}));
    EXPECT_EQ(messages[3], (json{{"role", "user"}, {"content", "and now?"}}));
    EXPECT_EQ(body(1).at("stream"), true);
}

// pieces_of_deltas adapts a callback taking pieces into one taking deltas of text, reasoning and a
// third field. From each delta it emits reasoning first, then text, and skips empty strings. The
// third field passes to the text piece: {"x","think"} yields "think" then "x".
TEST(PiecesOfDeltas, ReasoningFirstEmptyTextsDroppedJoinedTextsStayJoined) {
    std::vector<clients::ChatPiece> pieces;
    const auto on_delta =
        pieces_of_deltas([&](const clients::ChatPiece& p) { pieces.push_back(p); });
    on_delta({"abc", "", {1, 3}});
    on_delta({"x", "think"});
    on_delta({"", ""});
    on_delta({"", "more"});
    EXPECT_EQ(pieces, (std::vector<clients::ChatPiece>{
                          {"abc", false, {1, 3}}, {"think", true}, {"x", false}, {"more", true}}));
}

// The settings are the configuration's, read when it is built: changing the
// environment afterwards changes nothing.
TEST_F(OpenAIModelTest, SettingsAreReadOnceAtStart) {
    service_.set_script({{kPath, {completion("```json\n{\"command\": \"ls\"}\n```")}}});
    // std::optional lets the Model be built inside the inner scope yet outlive the CONTEXT_LENGTH
    // override.
    std::optional<Model> facade;
    {
        const ScopedEnv limit("CONTEXT_LENGTH", "2");
        facade.emplace(model());
    }
    // A port-1 base URL and a new MODEL would show up in the request if either were read after
    // construction.
    const ScopedEnv later_model("MODEL", "changed-later");
    const ScopedEnv later_base("API_BASE_URL", "http://127.0.0.1:1/v1");
    EXPECT_EQ(facade->get_cmd_response("list", ""), "ls");
    ASSERT_EQ(service_.requests().size(), 1U);
    EXPECT_EQ(body(0).at("model"), "local-model");
    // The command prompt names the system uname reports.
    const std::string system = body(0).at("messages").at(0).at("content");
    // The system prompt must embed the OS name get_os_name() returns, in this exact sentence form.
    const std::string os_name = config::get_os_name();
    EXPECT_NE(system.find("Shell code would be executed on OS:" + os_name + "."), std::string::npos)
        << system;
    // Two messages at most: the reply pushes out the oldest exchange.
    facade->save_history("ls");
    // The CONTEXT_LENGTH of 2 applies although it was unset before the reply was saved.
    EXPECT_EQ(facade->openai_provider().history().size(), 1U);
}

}  // namespace
}  // namespace nolu::app
