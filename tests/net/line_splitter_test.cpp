#include "net/line_splitter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nolu::net {
namespace {

using Lines = std::vector<std::string>;

// Feeds `chunks` in order and then ends the stream.
Lines split(const std::vector<std::string_view>& chunks) {
    LineSplitter splitter;
    Lines lines;
    const auto collect = [&](std::string_view line) { lines.emplace_back(line); };
    for (const auto chunk : chunks) {
        splitter.feed(chunk, collect);
    }
    splitter.finish(collect);
    return lines;
}

struct SplitCase {
    std::string input;
    Lines expected;
};

const std::vector<SplitCase>& split_cases() {
    static const std::vector<SplitCase> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\nb\r\nc\rd", {"a", "b", "c", "d"}},
        {"\n\n", {"", ""}},
        {"\r\n", {""}},
        {"\r", {""}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},  // CR, then CR LF
        {"a\n\rb", {"a", "", "b"}},    // LF, then a lone CR
        {"event: [DATA]\r\ndata: {\"data\": \"x\"}\r\n\r\n",
         {"event: [DATA]", "data: {\"data\": \"x\"}", ""}},
    };
    return cases;
}

TEST(LineSplitter, SplitsAtLfCrLfAndCr) {
    for (const auto& c : split_cases()) {
        SCOPED_TRACE(::testing::PrintToString(c.input));
        EXPECT_EQ(split({c.input}), c.expected);
    }
}

// Where the network cuts the stream must not matter, least of all between
// the CR and the LF of one line end.
TEST(LineSplitter, GivesTheSameLinesWhereverTheInputIsCut) {
    for (const auto& c : split_cases()) {
        const std::string_view input = c.input;
        for (std::size_t cut = 0; cut <= input.size(); ++cut) {
            for (std::size_t cut2 = cut; cut2 <= input.size(); ++cut2) {
                SCOPED_TRACE(::testing::PrintToString(c.input) + " cut at " + std::to_string(cut) +
                             "," + std::to_string(cut2));
                EXPECT_EQ(split({input.substr(0, cut), input.substr(cut, cut2 - cut),
                                 input.substr(cut2)}),
                          c.expected);
            }
        }
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < input.size(); ++i) {
            bytes.push_back(input.substr(i, 1));
        }
        EXPECT_EQ(split(bytes), c.expected)
            << "byte by byte: " << ::testing::PrintToString(c.input);
    }
}

TEST(LineSplitter, HandsOnLinesAsSoonAsTheirEndArrives) {
    LineSplitter splitter;
    Lines lines;
    const auto collect = [&](std::string_view line) { lines.emplace_back(line); };
    splitter.feed("first\npart", collect);
    EXPECT_EQ(lines, Lines{"first"});
    splitter.feed("ial\r", collect);
    EXPECT_EQ(lines, (Lines{"first", "partial"}));
    splitter.feed("\nlast", collect);
    EXPECT_EQ(lines, (Lines{"first", "partial"}));
    splitter.finish(collect);
    EXPECT_EQ(lines, (Lines{"first", "partial", "last"}));
}

// A line may be as long as the limit, wherever it is cut; one byte more
// fails, whether it arrives in one piece or grows over many, so an endless
// line cannot fill memory.
TEST(LineSplitter, LineLongerThanTheLimitFails) {
    const auto collect = [](std::string_view) {};
    {
        LineSplitter splitter(8);
        splitter.feed("12345", collect);
        splitter.feed("678\n12345678\n", collect);
        splitter.feed("12345678", collect);
        splitter.finish(collect);
    }
    for (const std::vector<std::string_view>& chunks :
         {std::vector<std::string_view>{"123456789\n"}, {"1234", "56789"}, {"12345678", "9"}}) {
        LineSplitter splitter(8);
        EXPECT_THROW(
            {
                for (const auto chunk : chunks) {
                    splitter.feed(chunk, collect);
                }
            },
            base::ReplyFormatError);
    }
    LineSplitter endless;
    const std::string block(64 * 1024, 'x');
    EXPECT_THROW(
        {
            for (std::size_t fed = 0; fed <= kMaxLineBytes; fed += block.size()) {
                endless.feed(block, collect);
            }
        },
        base::ReplyFormatError);
}

}  // namespace
}  // namespace nolu::net
