#include "config/platform_config.hpp"

#include <gtest/gtest.h>

namespace nolu::config {
namespace {

TEST(ErrMsg, CatalogueAndFallback) {
    EXPECT_EQ(PlatformConfig::err_msg("NETWORK_ERROR"),
              "nolu_agent: 遇到了网络问题，请稍后再试。\n");
    EXPECT_EQ(PlatformConfig::err_msg("AI_SERVICE_429"),
              "nolu_agent: 您的 access key 已经超出使用限额，请稍后再试。\n");
    EXPECT_EQ(PlatformConfig::err_msg("AI_SERVICE_400"), PlatformConfig::err_msg("AI_SERVICE_500"));
    for (const char* key : {"AI_SERVICE_404", "", "network_error"}) {
        EXPECT_EQ(PlatformConfig::err_msg(key), "nolu_agent 遇到了未知问题，请稍后再试。\n") << key;
    }
}

}  // namespace
}  // namespace nolu::config
