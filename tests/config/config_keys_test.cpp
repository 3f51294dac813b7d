/*
 * Checks that nearest_key maps a misspelt or wrongly cased config key to the closest entry of
 * known_config_keys, and that an empty key list yields an empty string.
 */
#include <gtest/gtest.h>

#include "config/config.hpp"

namespace nolu::config {
namespace {

TEST(NearestKey, NamesTheKnownKeyATypoMeant) {
    struct Case {
        const char* typo;
        const char* meant;
    };
    // Typos here include a dropped letter, swapped letters, an extra letter, a missing underscore
    // and a missing prefix; each must still resolve to one key.
    const Case cases[] = {
        {"ZAGENT_UR", "ZAGENT_URL"},
        {"zagent_url", "ZAGENT_URL"},  // letter case does not count
        {"ZAGENT_LOGPATH", "ZAGENT_LOG_PATH"},
        {"CHAT_MODLE", "CHAT_MODEL"},
        {"CMD_MODELS", "CMD_MODEL"},
        {"AI_PROVIDR", "AI_PROVIDER"},
        {"PROVIDER", "AI_PROVIDER"},
        {"MASK_SECRET", "MASK_SECRETS"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearest_key(c.typo, known_config_keys()), c.meant) << c.typo;
    }
    EXPECT_EQ(nearest_key("x", {}), "");
}

}  // namespace
}  // namespace nolu::config
