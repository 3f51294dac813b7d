/*
 * Tests the Model facade over the Zel client and the two helpers that strip a fence from an
 * answer. remove_code_fence and remove_command_fence are checked against tables of answers, each
 * printed with escapes when it fails. ModelTest builds a Model directly from a ZelClient aimed at
 * a FakeService, with configured chat, cmd and code model names. It checks which model name each
 * request carries, how command and code answers are unwrapped, and that chat pieces pass through
 * as received. The last test builds the Model from real config.txt and env.txt files in a
 * temporary home and checks the signed, access-keyed request.
 */
#include "app/model.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/logger.hpp"
#include "config/config.hpp"
#include "support/fake_service.hpp"
#include "support/temp_env.hpp"

namespace nolu::app {
namespace {

using nlohmann::json;
using nolu::testing::FakeService;
using nolu::testing::FakeServiceOptions;
using nolu::testing::ScopedEnv;
using nolu::testing::TempDir;

// An answer is unwrapped only if it starts with three backticks, letters and a line feed, and ends
// with three backticks and at most one line feed. The result runs from after that tag line to
// before the last fence. So "```bash\nls -l\n```" gives "ls -l\n", keeping the line feed before
// the fence.
TEST(RemoveCodeFence, UnwrapsOnlyAnAnswerThatIsOneFencedBlock) {
    struct Case {
        std::string answer;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"```bash\nls -l\n```", "ls -l\n"},
        {"```bash\nls -l\n```\n", "ls -l\n"},
        {"```python\nprint(1)\nprint(2)\n```", "print(1)\nprint(2)\n"},
        {"```Go\nx```", "x"},  // the closing fence need not start a line
        {"```bash\n```", ""},  // nothing inside
        {"```bash\n```\n", ""},
        // Several blocks: from after the first tag line to before the last fence.
        {"```bash\nls\n```\ntext between\n```sh\npwd\n```", "ls\n```\ntext between\n```sh\npwd\n"},
        // Not at the very start.
        {"\n```bash\nls -l\n```", "\n```bash\nls -l\n```"},
        {" ```bash\nls\n```", " ```bash\nls\n```"},
        // The tag is one or more ASCII letters, then a line feed at once.
        {"```\nls\n```", "```\nls\n```"},
        {"```c++\nint x;\n```", "```c++\nint x;\n```"},
        {"```objective-c\nx\n```", "```objective-c\nx\n```"},
        {"```py3\nx\n```", "```py3\nx\n```"},
        {"```bash \nls\n```", "```bash \nls\n```"},
        {"```bäsh\nls\n```", "```bäsh\nls\n```"},
        // CR LF line ends do not match.
        {"```bash\r\nls -l\r\n```", "```bash\r\nls -l\r\n```"},
        {"```bash\r\nls -l\r\n```\r\n", "```bash\r\nls -l\r\n```\r\n"},
        {"```bash\nls -l\n```\r\n", "```bash\nls -l\n```\r\n"},
        // Only one final line feed may follow the closing fence.
        {"```bash\nls\n```\n\n", "```bash\nls\n```\n\n"},
        {"```bash\nls\n``` ", "```bash\nls\n``` "},
        {"```bash\nls\n```x", "```bash\nls\n```x"},
        // No closing fence, or not enough backticks.
        {"```bash\nls\n", "```bash\nls\n"},
        {"```bash\nls\n``", "```bash\nls\n``"},
        {"```bash", "```bash"},
        {"```", "```"},
        {"``", "``"},
        {"", ""},
        {"plain answer", "plain answer"},
    };
    // PrintToString shows control characters such as \r escaped, so the failing case is visible.
    for (const auto& c : cases) {
        EXPECT_EQ(remove_code_fence(c.answer), c.expected) << ::testing::PrintToString(c.answer);
    }
}

// Unlike remove_code_fence, this also drops the single line feed just before the closing fence. It
// leaves an answer with more than one block exactly as it came, instead of spanning from first tag
// to last fence.
TEST(RemoveCommandFence, UnwrapsOneFencedBlockAndItsLastLineEnd) {
    struct Case {
        std::string answer;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"```bash\necho X\n```", "echo X"},
        {"```bash\necho X\n```\n", "echo X"},
        {"```sh\nls -l |\n  wc -l\n```", "ls -l |\n  wc -l"},
        {"```bash\necho X```", "echo X"},
        {"```bash\n```", ""},
        // Only the line end before the fence belongs to it.
        {"```bash\necho X\n\n```", "echo X\n"},
        // More than one block, or any other shape: the answer as it came.
        {"```bash\nls\n```\nthen\n```bash\npwd\n```", "```bash\nls\n```\nthen\n```bash\npwd\n```"},
        {"```\necho X\n```", "```\necho X\n```"},
        {"```bash\r\necho X\r\n```", "```bash\r\necho X\r\n```"},
        {"run ```bash\necho X\n```", "run ```bash\necho X\n```"},
        {"echo `date`", "echo `date`"},
        {"ls -l\n", "ls -l\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remove_command_fence(c.answer), c.expected) << ::testing::PrintToString(c.answer);
    }
}

// The logger opens an access.log inside the fixture's temporary directory.
class ModelTest : public ::testing::Test {
  protected:
    ModelTest() { logger_.open(dir_.file("access.log")); }

    // The three names are the defaults, in chat, cmd, code order, that an empty model argument
    // must fall back to.
    Model model_over_service() {
        return {clients::ZelClient(service_.base_url(), true, "198.51.100.4", "ak", "sk", logger_),
                "chat-conf", "cmd-conf", "code-conf"};
    }

    // Collects the model field of each recorded request, in arrival order.
    [[nodiscard]] std::vector<std::string> sent_models() const {
        std::vector<std::string> models;
        for (const auto& r : service_.requests()) {
            models.push_back(r.json_body().at("model").get<std::string>());
        }
        return models;
    }

    nolu::testing::DirectLoopback direct_;
    TempDir dir_;
    base::Logger logger_;
    FakeService service_;
};

// On the Zel path the model argument is sent as given, unlike the OpenAI path, which ignores it.
// An empty argument is replaced by the configured name for that kind of request.
TEST_F(ModelTest, EmptyModelMeansTheConfiguredOne) {
    service_.set_script({{"/api/v1/zel/cmd", {{{"json", {{"data", {{"response", "ls"}}}}}}}},
                         {"/api/v1/zel/code", {{{"json", {{"data", {{"response", "x"}}}}}}}},
                         {"/api/v1/zel/chat/sse", {{{"sse", json::array()}}}}});
    Model model = model_over_service();
    const auto ignore = [](const clients::ChatPiece&) {};
    model.get_chat_response("q", "", ignore, {});
    // The answers are discarded; only the model names sent matter here.
    static_cast<void>(model.get_cmd_response("q", ""));
    static_cast<void>(model.get_code_response("q", ""));
    model.get_chat_response("q", "AUTO", ignore, {});
    static_cast<void>(model.get_cmd_response("q", "AUTO"));
    static_cast<void>(model.get_code_response("q", "other"));
    EXPECT_EQ(sent_models(), (std::vector<std::string>{"chat-conf", "cmd-conf", "code-conf", "AUTO",
                                                       "AUTO", "other"}));
}

// The same fenced answer on both routes: the command loses the line feed before the fence, the
// code keeps it.
TEST_F(ModelTest, CodeAndCommandAnswersLoseTheirFenceEachByItsRule) {
    const json fenced = {{"data", {{"response", "```bash\nls -l\n```"}}}};
    service_.set_script(
        {{"/api/v1/zel/cmd", {{{"json", fenced}}}}, {"/api/v1/zel/code", {{{"json", fenced}}}}});
    Model model = model_over_service();
    EXPECT_EQ(model.get_cmd_response("q", "AUTO"), "ls -l");
    EXPECT_EQ(model.get_code_response("q", "AUTO"), "ls -l\n");
}

// Zel event/data line pairs: the reasoning data becomes a dimmed piece and the data becomes answer
// text. Neither the inner newlines nor the fence are altered. The FIN event's session_id is kept
// by the client.
TEST_F(ModelTest, ChatPiecesPassThroughUnchanged) {
    json lines = json::array();
    for (const char* line : {"event: [DATA]", R"(data: {"reasoning": "r\n\nr"})", "event: [DATA]",
                             R"(data: {"data": "```bash\nls\n```"})", "event: [FIN]",
                             R"(data: {"session_id": "m1"})"}) {
        lines.push_back({{"line", line}});
    }
    service_.set_script({{"/api/v1/zel/chat/sse", {{{"sse", lines}}}}});
    Model model = model_over_service();
    std::vector<clients::ChatPiece> pieces;
    model.get_chat_response("q", "AUTO", [&](const clients::ChatPiece& p) { pieces.push_back(p); },
                            {});
    model.save_history("r\n\nr```bash\nls\n```");
    EXPECT_EQ(pieces,
              (std::vector<clients::ChatPiece>{{"r\n\nr", true}, {"```bash\nls\n```", false}}));
    EXPECT_EQ(model.ai_provider().session_id(), "m1");
}

// The facade built from the real configuration object, in a throwaway home.
TEST(ModelFromConfig, BuildsItsClientFromTheConfiguration) {
    const nolu::testing::DirectLoopback direct;
    const TempDir home;
    FakeServiceOptions options;
    // Gives the fake service the secret it needs to check the request signature, which the test
    // reads as signature_ok.
    options.secret_key = "conf-secret";
    FakeService service(options);
    service.set_script({{"/api/v1/zel/cmd", {{{"json", {{"data", {{"response", "ls"}}}}}}}}});

    const std::string dir = home.file(".nolu_agent");
    std::filesystem::create_directories(dir);
    // ZAGENT_URL has a trailing slash, yet url() is expected to equal base_url() without it.
    json config = {{"ZAGENT_URL", service.base_url() + "/"},
                   {"ZAGENT_LOG_PATH", dir + "/access.log"},
                   {"CHAT_MODEL", "c1"},
                   {"CMD_MODEL", "c2"},
                   {"CODE_MODEL", "c3"}};
    json env = {{"ZAGENT_SOURCE_IP", "192.0.2.77"},
                {"ZAGENT_OS_RELEASE", "Test OS"},
                {"ZAGENT_KERNEL_RELEASE", "6.1.0"},
                {"updated_at", config::ZelAgentConfig::local_date()}};
    {
        std::ofstream(dir + "/config.txt") << config.dump();
        std::ofstream(dir + "/env.txt") << env.dump();
    }
    // The environment is set after the files are written and before ZelAgentConfig is constructed,
    // which is when it reads them.
    const ScopedEnv home_env("HOME", home.path());
    const ScopedEnv access("NOLU_AGENT_ACCESS_KEY", "conf-access");
    const ScopedEnv secret("NOLU_AGENT_SECRET_KEY", "conf-secret");
    const config::ZelAgentConfig conf;
    base::Logger logger;
    logger.open(conf.log_path());

    Model model(conf, logger);
    EXPECT_EQ(model.chat_model(), "c1");
    EXPECT_EQ(model.code_model(), "c3");
    EXPECT_EQ(model.ai_provider().url(), service.base_url());
    EXPECT_TRUE(model.ai_provider().enable_aksk());
    // With an empty model argument, the request carries CMD_MODEL ("c2") and the source address
    // from env.txt as request_ip.
    EXPECT_EQ(model.get_cmd_response("q", ""), "ls");

    const auto r = service.requests().at(0);
    EXPECT_EQ(r.header("Zel-Access-Key"), "conf-access");
    EXPECT_EQ(r.signature_ok, true);
    EXPECT_EQ(r.json_body().at("request_ip"), "192.0.2.77");
    EXPECT_EQ(r.json_body().at("model"), "c2");
}

}  // namespace
}  // namespace nolu::app
