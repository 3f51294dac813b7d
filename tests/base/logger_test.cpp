#include "base/logger.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>

#include "base/errors.hpp"
#include "support/temp_env.hpp"

namespace nolu::base {
namespace {

using nolu::testing::TempDir;

// The record layout, pinned: "YYYY-MM-DD HH:MM:SS - LEVEL - " and the body;
// an ERROR body is the message line, the failure line and the call stack,
// one indented frame per line.
TEST(Logger, RecordLayout) {
    const TempDir dir;
    Logger logger;
    logger.open(dir.file("access.log"));
    logger.info("start request zel with url: /api/v1/zel/cmd, data: {}");
    try {
        throw HttpStatusError(429, "HTTP status 429");
    } catch (...) {
        logger.error("request server get excetption", describe_current_exception());
    }
    logger.info("last");

    const std::string text = TempDir::read(dir.file("access.log"));
    const std::regex layout(
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - INFO - start request zel with url: /api/v1/zel/cmd, data: \{\}\n)"
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - ERROR - request server get excetption\n)"
        R"(HttpStatusError\(429\): HTTP status 429\n)"
        R"(Stack \(most recent call first\):\n(  [^\n]+\n)+)"
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - INFO - last\n)");
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

// The filter sees every body whole, an ERROR record's failure text too.
TEST(Logger, FilterRewritesEveryBody) {
    const TempDir dir;
    Logger logger;
    logger.open(dir.file("access.log"));
    logger.set_filter([](std::string_view body) {
        std::string out(body);
        for (std::size_t at = out.find("pw1"); at != std::string::npos; at = out.find("pw1")) {
            out.replace(at, 3, "***");
        }
        return out;
    });
    logger.info("sent pw1");
    logger.error("failed pw1", "RequestError: pw1");
    const std::string text = TempDir::read(dir.file("access.log"));
    EXPECT_EQ(text.find("pw1"), std::string::npos) << text;
    EXPECT_NE(text.find("INFO - sent ***\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ERROR - failed ***\nRequestError: ***\n"), std::string::npos) << text;
}

TEST(Logger, FailureTextNamesTheExceptionType) {
    const auto described = [](auto&& raise) {
        try {
            raise();
        } catch (...) {
            return describe_current_exception();
        }
        return std::string("nothing thrown");
    };
    EXPECT_EQ(described([] { throw RequestError("no route"); }),
              "nolu::base::RequestError: no route");
    EXPECT_EQ(described([] { throw std::logic_error("x"); }), "std::logic_error: x");
    EXPECT_EQ(described([] { throw 5; }), "unknown exception");
}

TEST(Logger, RecordsBeforeOpenGoNowhereAndOpenFailsOnADirectory) {
    const TempDir dir;
    Logger logger;
    logger.info("dropped");  // not an error: the log is not open yet
    EXPECT_THROW(logger.open(dir.path()), StartupError);
    logger.open(dir.file("access.log"));
    logger.info("kept");
    const std::string text = TempDir::read(dir.file("access.log"));
    EXPECT_EQ(text.find("dropped"), std::string::npos) << text;
    EXPECT_NE(text.find(" - INFO - kept\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace nolu::base
