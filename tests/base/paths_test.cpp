#include "base/paths.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/errors.hpp"

namespace nolu::base {
namespace {

TEST(ChooseHomeDirectory, HomeOrThePasswordDatabase) {
    struct Case {
        const char* name;
        const char* home;                     // null: HOME unset
        std::optional<std::string> database;  // the password database's home
        std::optional<std::string> expected;  // nothing: refused
        bool database_asked;
    };
    const Case cases[] = {
        {"HOME as it is", "/home/ann", "/home/db", "/home/ann", false},
        {"unset", nullptr, "/home/db", "/home/db", true},
        {"empty", "", "/home/db", "/home/db", true},
        {"relative", "home/ann", "/home/db", std::nullopt, false},
        {"a dot", ".", "/home/db", std::nullopt, false},
        {"unset and no entry", nullptr, std::nullopt, std::nullopt, true},
        {"unset and an empty entry", nullptr, "", std::nullopt, true},
        {"unset and a relative entry", nullptr, "db", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool asked = false;
        const auto database = [&] {
            asked = true;
            return c.database;
        };
        if (c.expected) {
            EXPECT_EQ(choose_home_directory(c.home, database), *c.expected);
        } else {
            EXPECT_THROW(static_cast<void>(choose_home_directory(c.home, database)), ConfigError);
        }
        EXPECT_EQ(asked, c.database_asked);
    }
}

TEST(ChooseHomeDirectory, RelativeHomeIsNamedInTheMessage) {
    try {
        static_cast<void>(choose_home_directory("somewhere", [] { return std::nullopt; }));
        ADD_FAILURE() << "not refused";
    } catch (const ConfigError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "HOME is not an absolute path (\"somewhere\"): set it to your home directory");
    }
}

}  // namespace
}  // namespace nolu::base
