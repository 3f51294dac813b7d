#include "config/openai_settings.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "support/temp_env.hpp"

namespace nolu::config {
namespace {

using nolu::testing::ScopedEnv;

TEST(ParseContextLength, WholeNumbersOnly) {
    struct Case {
        const char* value;
        std::size_t expected;
    };
    const Case cases[] = {
        {nullptr, 7}, {"", 7},    {"3", 3},    {"0", 0},   {" 12\n", 12}, {"\t5\r", 5},
        {"010", 10},  {"-3", 7},  {"+3", 7},   {"3.0", 7}, {"3e2", 7},    {"\f12", 7},
        {"three", 7}, {"3 4", 7}, {"0x10", 7}, {"   ", 7}, {"7abc", 7},   {"\u00a012", 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_context_length(c.value), c.expected)
            << (c.value == nullptr ? "unset" : ::testing::PrintToString(std::string(c.value)));
    }
    EXPECT_EQ(parse_context_length("99999999999999999999999999"),
              std::numeric_limits<std::size_t>::max());
}

TEST(ReadOpenAISettings, TakesTheFourVariables) {
    const ScopedEnv model("MODEL", "local-model");
    const ScopedEnv key("API_KEY", "sk-settings");
    const ScopedEnv base("API_BASE_URL", "http://127.0.0.1:11434/v1/");
    const ScopedEnv limit("CONTEXT_LENGTH", " 11\n");
    const OpenAISettings settings = read_openai_settings();
    EXPECT_EQ(settings.model, "local-model");
    EXPECT_EQ(settings.api_key, "sk-settings");
    EXPECT_EQ(settings.base_url, "http://127.0.0.1:11434/v1/");  // the client drops the "/"
    EXPECT_EQ(settings.context_length, 11U);
}

TEST(ReadOpenAISettings, UnsetAndEmptyGiveTheDefaults) {
    for (const std::optional<std::string>& unset :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(unset ? "empty" : "unset");
        const ScopedEnv model("MODEL", unset);
        const ScopedEnv key("API_KEY", unset);
        const ScopedEnv base("API_BASE_URL", unset);
        const ScopedEnv limit("CONTEXT_LENGTH", unset);
        const OpenAISettings settings = read_openai_settings();
        EXPECT_EQ(settings.model, "gpt-3.5-turbo");
        EXPECT_EQ(settings.api_key, "");
        EXPECT_EQ(settings.base_url, "https://api.openai.com/v1");
        EXPECT_EQ(settings.context_length, 7U);
    }
}

}  // namespace
}  // namespace nolu::config
