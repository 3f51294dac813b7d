#include "utils/json_parse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nolu::utils {
namespace {

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nested_objects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += "{\"k\":";
    }
    text += "1";
    text += std::string(depth, '}');
    return text;
}

TEST(ParseJson, AcceptsNestingUpToTheLimit) {
    const auto arrays = parse_json(nested_arrays(kMaxJsonDepth));
    EXPECT_EQ(arrays.dump().size(), 2U * kMaxJsonDepth);
    const auto objects = parse_json(nested_objects(kMaxJsonDepth));
    EXPECT_TRUE(objects.is_object());
    EXPECT_EQ(parse_json(" {\"a\": [1, {\"b\": null}], \"c\": \"d\"} ").dump(),
              R"({"a":[1,{"b":null}],"c":"d"})");
    // Brackets inside strings, escaped quotes among them, nest nothing.
    const std::string brackets(1000, '[');
    EXPECT_EQ(
        parse_json("[\"" + brackets + "\\\"" + brackets + "\"]").at(0).get<std::string>().size(),
        2001U);
}

TEST(ParseJson, RefusesDeeperNestingWithoutBuildingIt) {
    const std::string mixed_deep =
        "{\"a\":" + nested_arrays(200) + ",\"b\":[" + nested_objects(kMaxJsonDepth) + "]}";
    const std::string cases[] = {
        nested_arrays(kMaxJsonDepth + 1),
        nested_objects(kMaxJsonDepth + 1),
        // Deep enough to overflow the stack in any recursive copy or dump.
        nested_arrays(100'000),
        nested_objects(100'000),
        // Unclosed: refused for its depth before the missing ends are noticed.
        std::string(1'000'000, '['),
        mixed_deep,
        // A string that ends in an escaped backslash ends there.
        "[\"\\\\\"," + nested_arrays(kMaxJsonDepth) + "]",
    };
    for (const auto& text : cases) {
        try {
            static_cast<void>(parse_json(text));
            ADD_FAILURE() << "accepted " << text.substr(0, 40);
        } catch (const JsonTextError& e) {
            EXPECT_NE(std::string(e.what()).find("nested more than 256 levels"), std::string::npos)
                << e.what();
        }
    }
}

TEST(ParseJson, RefusesTextThatIsNotOneJsonValue) {
    for (const char* text : {"", "not json", "{\"a\":1", "[1] [2]", "{\"a\":\"\xff\"}", "[1,]"}) {
        EXPECT_THROW(static_cast<void>(parse_json(text)), JsonTextError) << text;
    }
}

}  // namespace
}  // namespace nolu::utils
