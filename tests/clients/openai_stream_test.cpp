#include "clients/openai_stream.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "base/errors.hpp"

namespace nolu::clients {
namespace {

// Every delta read, one per chunk: the deltas of several chunks that come
// joined are taken apart again, and `joined` says whether any came so.
std::vector<OpenAIDelta> read_in_pieces(std::string_view stream,
                                        const std::vector<std::size_t>& cuts,
                                        bool* joined = nullptr) {
    std::vector<OpenAIDelta> deltas;
    const auto collect = [&](const OpenAIDelta& d) {
        if (d.content_ends.empty()) {
            deltas.push_back(d);
            return;
        }
        EXPECT_EQ(d.reasoning_content, "");
        if (joined != nullptr) {
            *joined = true;
        }
        std::size_t from = 0;
        for (const std::size_t end : d.content_ends) {
            EXPECT_LT(from, end) << "an empty text joined";
            deltas.push_back({d.content.substr(from, end - from), ""});
            from = end;
        }
    };
    OpenAIEventStream events;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        events.feed(stream.substr(from, cut - from), collect);
        from = cut;
    }
    events.feed(stream.substr(from), collect);
    events.finish(collect);
    return deltas;
}

// What real servers send, with the field rules around it: a role-only first
// chunk, keep-alive comments, other fields, "data:" without its space, CR LF
// and CR line ends, one chunk over two data lines, a usage chunk without
// choices, multi-byte text, a chunk of the same shape as the one before
// (read through the template that one left), a chunk without text right
// after one with text (nothing of the one before may show in it), then
// [DONE] and bytes that must not be read.
constexpr std::string_view kStream =
    ": keep-alive\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}\n"
    "\n"
    "event: message\n"
    "id: 7\n"
    "retry: 1000\n"
    "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"think \\u601d\"}}]}\r\n"
    "\r\n"
    "data:{\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\r"
    "\r"
    "data: {\"choices\":[{\"delta\":{\"content\":\"p\\\"q\"}}]}\n"
    "\n"
    "data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n"
    "\n"
    "data: {\"choices\":[{\"delta\":\n"
    "data: {\"content\":\"lo 世界\"}}]}\n"
    "\n"
    ":\n"
    "data: {\"choices\":[],\"usage\":{\"total_tokens\":9}}\n"
    "\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"!\"},\"finish_reason\":\"stop\"}]}\n"
    "\n"
    "data: [DONE]\n"
    "\n"
    "data: not json at all\n"
    "\n";

std::vector<OpenAIDelta> expected_deltas() {
    return {{"", ""}, {"", "think 思"}, {"Hel", ""}, {"p\"q", ""},
            {"", ""}, {"lo 世界", ""},  {"", ""},    {"!", ""}};
}

// The stream as it is, and with LF line ends only: reads without a CR take
// the way of one-line events, which must read the same.
TEST(OpenAIEventStream, SameDeltasWhereverTheBytesAreCut) {
    const std::vector<OpenAIDelta> expected = expected_deltas();
    std::string lf_only(kStream);
    for (std::size_t at = lf_only.find('\r'); at != std::string::npos; at = lf_only.find('\r')) {
        lf_only.replace(at, at + 1 < lf_only.size() && lf_only[at + 1] == '\n' ? 2 : 1, "\n");
    }
    for (const std::string_view stream : {kStream, std::string_view(lf_only)}) {
        EXPECT_EQ(read_in_pieces(stream, {}), expected);
        std::vector<std::size_t> every_byte;
        for (std::size_t cut = 1; cut < stream.size(); ++cut) {
            ASSERT_EQ(read_in_pieces(stream, {cut}), expected) << "cut at " << cut;
            every_byte.push_back(cut);
        }
        EXPECT_EQ(read_in_pieces(stream, every_byte), expected);
    }
}

// Chunks that differ outside their text too (a random padding member, as
// some servers add) never fit a template: read without one after a few
// tries, they give the same deltas, and a chunk that fits again still reads.
TEST(OpenAIEventStream, ChunksThatNeverFitTheTemplateReadTheSame) {
    std::string stream;
    std::vector<OpenAIDelta> expected;
    for (int i = 0; i < 8; ++i) {
        const std::string pad(static_cast<std::size_t>(i + 1), 'x');
        stream += "data: {\"choices\":[{\"delta\":{\"content\":\"w" + std::to_string(i) +
                  "\"}}],\"obfuscation\":\"" + pad + "\"}\n\n";
        expected.push_back({"w" + std::to_string(i), ""});
    }
    stream +=
        "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n\n"
        "data: [DONE]\n\n";
    expected.push_back({"a", ""});
    expected.push_back({"b", ""});
    EXPECT_EQ(read_in_pieces(stream, {}), expected);
    EXPECT_EQ(read_in_pieces(stream, {stream.size() / 3, stream.size() / 2}), expected);
}

// Plain answer texts of one read come joined; anything else in between
// (reasoning, an escape, another shape, a text that is not UTF-8) reads as
// it would alone, in its place, wherever the bytes are cut.
TEST(OpenAIEventStream, PlainAnswersOfOneReadComeJoinedInOrder) {
    const auto event = [](std::string_view delta) {
        return "data: {\"choices\":[{\"delta\":" + std::string(delta) + "}]}\n\n";
    };
    std::string stream;
    for (const char* text : {"a", "b", "你好", ""}) {
        stream += event(std::string("{\"content\":\"") + text + "\"}");
    }
    stream += event(R"({"content":"x\ny"})") + event(R"({"content":"c"})") +
              event(R"({"reasoning_content":"r"})") + event(R"({"content":"d"})") +
              event(R"({"content":"e"})") + event(R"({"content": "spaced"})") +
              event(R"({"content":"f"})") + event(R"({"content":"g"})") +
              "data:{\"choices\":[{\"delta\":{\"content\":\"h\"}}]}\n\n" +
              event(R"({"content":"i"})") + event(R"({"content":"j"})") + "data: [DONE]\n\n" +
              event(R"({"content":"k"})");
    const std::vector<OpenAIDelta> expected = {
        {"a", ""}, {"b", ""}, {"你好", ""}, {"", ""},  {"x\ny", ""},
        {"c", ""}, {"", "r"}, {"d", ""},    {"e", ""}, {"spaced", ""},
        {"f", ""}, {"g", ""}, {"h", ""},    {"i", ""}, {"j", ""}};
    bool joined = false;
    // The empty text is no delta when it comes joined: drop it from both sides.
    const auto without_empty = [](std::vector<OpenAIDelta> deltas) {
        std::erase(deltas, OpenAIDelta{"", ""});
        return deltas;
    };
    EXPECT_EQ(without_empty(read_in_pieces(stream, {}, &joined)), without_empty(expected));
    EXPECT_TRUE(joined);
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        ASSERT_EQ(without_empty(read_in_pieces(stream, {cut})), without_empty(expected))
            << "cut at " << cut;
    }
    std::string broken = stream.substr(0, stream.find("data: [DONE]"));
    broken += event("{\"content\":\"\xff\"}");
    EXPECT_THROW(static_cast<void>(read_in_pieces(broken, {})), base::ReplyFormatError);
}

TEST(OpenAIEventStream, DoneEndsTheStreamAndNothingAfterItIsRead) {
    OpenAIEventStream events;
    int calls = 0;
    const auto count = [&](const OpenAIDelta&) { ++calls; };
    events.feed("data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\ndata: [DONE]\n", count);
    EXPECT_FALSE(events.done());  // the event ends with its blank line
    events.feed("\n", count);
    EXPECT_TRUE(events.done());
    events.feed("data: {broken\n\n", count);
    events.finish(count);
    EXPECT_EQ(calls, 1);
}

TEST(OpenAIEventStream, LastEventWithoutItsBlankLineStillCounts) {
    EXPECT_EQ(read_in_pieces("data: {\"choices\":[{\"delta\":{\"content\":\"end\"}}]}", {}),
              (std::vector<OpenAIDelta>{{"end", ""}}));
    EXPECT_TRUE(read_in_pieces("", {}).empty());
    EXPECT_TRUE(read_in_pieces(": only a comment\n\nevent: ping\n\n", {}).empty());
}

TEST(OpenAIEventStream, ByteOrderMarkAtTheStartIsIgnored) {
    EXPECT_EQ(read_in_pieces("\xEF\xBB\xBF"
                             "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n",
                             {2}),
              (std::vector<OpenAIDelta>{{"x", ""}}));
}

TEST(OpenAIChunk, FirstChoicesDeltaIsRead) {
    struct Case {
        const char* chunk;
        OpenAIDelta expected;
    };
    const std::vector<Case> cases = {
        {R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})", {"a", ""}},
        {R"({"choices":[{"delta":{"content":null,"reasoning_content":"r"}}]})", {"", "r"}},
        {R"({"choices":[{"delta":{"reasoning":"r2"}}]})", {"", "r2"}},
        {R"({"choices":[{"delta":{"reasoning_content":"r","reasoning":"other"}}]})", {"", "r"}},
        {R"({"choices":[{"delta":{"content":"c","reasoning_content":"r"}}]})", {"c", "r"}},
        {R"({"choices":[{"delta":{}}]})", {"", ""}},
        {R"({"choices":[{"delta":null}]})", {"", ""}},
        {R"({"choices":[{"finish_reason":"stop"}]})", {"", ""}},
        {R"({"choices":[]})", {"", ""}},
        {R"({"choices":null})", {"", ""}},
        {R"({"id":"x","object":"chat.completion.chunk"})", {"", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(delta_of_chunk(c.chunk), c.expected) << c.chunk;
        EXPECT_EQ(delta_of_chunk_tree(c.chunk), c.expected) << c.chunk;
    }
}

// What a reading makes of a chunk: its delta, or nothing when it failed.
template <typename Read>
std::optional<OpenAIDelta> outcome(Read read, const std::string& chunk) {
    try {
        return read(chunk);
    } catch (const base::ReplyFormatError&) {
        return std::nullopt;
    }
}

// The shortcut takes the chunks real servers send, and whatever it takes it
// reads as the full tree does; all else (nested values it does not need, a
// reported error, repeated members, text the parser refuses) it leaves to
// the tree.
TEST(OpenAIChunk, ShortcutTakesPlainChunksAndAgreesWithTheTree) {
    struct Case {
        std::string chunk;
        bool plain;  // taken by the shortcut
    };
    const std::vector<Case> cases = {
        // What OpenAI, llama.cpp, vLLM and Ollama send; text with escapes.
        {R"({"id":"chatcmpl-9","object":"chat.completion.chunk","created":1718000000,)"
         R"("model":"gpt-4o","system_fingerprint":"fp_1","choices":[{"index":0,)"
         R"("delta":{"content":"Hi \"you\"\\ \/\n\t\r\b\f"},"logprobs":null,)"
         R"("finish_reason":null}]})",
         true},
        {R"( { "choices" : [ { "delta" : { "role" : "assistant" , "content" : "" } } ] } )", true},
        {R"({"choices":[{"delta":{"reasoning_content":"\u601d\u8003 \ud83d\ude00 é"}}]})", true},
        {R"({"choices":[{"delta":{"reasoning":"r","content":null}}],"usage":null})", true},
        {R"({"choices":[{"delta":{"reasoning_content":"","reasoning":"r2"}}]})", true},
        {R"({"choices":[{"delta":{}, "finish_reason":"stop"}],"n":-0.5,"m":0,"t":true})", true},
        {R"({"choices":[],"x":false,"y":12})", true},
        {R"({"choices":null})", true},
        {R"({"choices":[{"delta":null}]})", true},
        {R"({"choices":[{"finish_reason":"length"}]})", true},
        {R"({"id":"x"})", true},
        {R"({})", true},
        {R"({"ch\u006fices":[{"delta":{"c\u006fntent":"escaped keys"}}]})", true},
        // Left to the tree, which reads them or fails.
        {R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})", false},
        {R"({"choices":[{"delta":{"content":"x"}}],"usage":{"total_tokens":9}})", false},
        {R"({"choices":[{"delta":{"content":"x"},"logprobs":{"content":[]}}]})", false},
        {R"({"choices":[{"delta":{"content":"x","tool_calls":[]}}]})", false},
        {R"({"choices":[{"delta":{"content":"first","content":"last"}}]})", false},
        {R"({"choices":[],"choices":[{"delta":{"content":"last"}}]})", false},
        {R"({"choices":[{"delta":{"content":"x"},"delta":{"content":"y"}}]})", false},
        {R"({"choices":[{"delta":{"reasoning_content":"r","reasoning":5}}]})", false},
        {R"({"choices":[{"delta":{"reasoning":5}}]})", false},
        {R"({"choices":[{"delta":{"content":5}}]})", false},
        {R"({"choices":{"delta":{}}})", false},
        {R"({"choices":["x"]})", false},
        {R"({"choices":[{"delta":"x"}]})", false},
        {R"({"error":{"message":"overloaded"}})", false},
        {R"({"choices":[{"delta":{"content":"x"}}],"error":null})", false},
        {"\xEF\xBB\xBF"
         R"({"choices":[{"delta":{"content":"bom"}}]})",
         false},
        {R"({"choices":[{"delta":{"content":"\ud800"}}]})", false},
        {R"({"choices":[{"delta":{"content":"\udc00\ud800"}}]})", false},
        {R"({"choices":[{"delta":{"content":"\ud800\u0041"}}]})", false},
        {R"({"choices":[{"delta":{"content":"\x"}}]})", false},
        {R"({"choices":[{"delta":{"content":"\u12"}}]})", false},
        {"{\"choices\":[{\"delta\":{\"content\":\"tab\there\"}}]}", false},
        {"{\"choices\":[{\"delta\":{\"content\":\"\xC0\x80\"}}]}", false},
        {"{\"choices\":[{\"delta\":{\"content\":\"\xED\xA0\x80\"}}]}", false},
        {"{\"choices\":[{\"delta\":{\"content\":\"\xF4\x90\x80\x80\"}}]}", false},
        {"{\"choices\":[{\"delta\":{\"content\":\"cut \xE4\xB8\"}}]}", false},
        {R"({"choices":[],"n":01})", false},
        {R"({"choices":[],"n":1e999})", false},
        {R"({"choices":[],"n":-0.5e+3})", false},
        {R"({"choices":[],"n":)" + std::string(400, '9') + "}", false},
        {R"({"choices":[],"n":1.})", false},
        {R"({"choices":[],"n":.5})", false},
        {R"({"choices":[],"n":-})", false},
        {R"({"choices":[],"n":1e})", false},
        {R"({"choices":[],"b":tru})", false},
        {R"({"choices":[{"delta":{"content":"x"}}]} trailing)", false},
        {R"({"choices":[{"delta":{"content":"x"}}]},)", false},
        {R"({"choices":[{"delta":{"content":"x"}}])", false},
        {R"({"choices":[{"delta":{"content":"x})", false},
        {R"({"choices":[{"delta":{"content":"x"},}]})", false},
        {R"({"choices" [])", false},
        {R"({'choices':[]})", false},
        {R"([{"choices":[]}])", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        const std::optional<OpenAIDelta> plain = plain_delta_of_chunk(c.chunk);
        const std::optional<OpenAIDelta> tree = outcome(delta_of_chunk_tree, c.chunk);
        EXPECT_EQ(plain.has_value(), c.plain);
        if (plain) {
            EXPECT_EQ(plain, tree);
        }
        EXPECT_EQ(outcome(delta_of_chunk, c.chunk), tree);
    }
    EXPECT_EQ(plain_delta_of_chunk(cases[0].chunk), (OpenAIDelta{"Hi \"you\"\\ /\n\t\r\b\f", ""}));
    EXPECT_EQ(plain_delta_of_chunk(cases[2].chunk), (OpenAIDelta{"", "思考 😀 é"}));
}

// A template learnt from one chunk reads a later one only when that chunk
// differs in its varying text alone, and then as the tree reads it; a text
// that ends early (a quote in it), a changed id or finish reason, a text the
// parser refuses, a chunk without a single varying text: all declined.
TEST(OpenAIChunkTemplate, ReadsOnlyChunksThatDifferInTheirTextAlone) {
    const std::string head =
        R"({"id":"c1","model":"m","created":1,"choices":[{"index":0,"delta":{"content":")";
    const std::string tail = R"("},"finish_reason":null}]})";
    struct Case {
        std::string learnt;
        std::string chunk;
        std::optional<OpenAIDelta> taken;  // nullopt: the template declines
    };
    const std::vector<Case> cases = {
        {head + "Hel" + tail, head + "lo" + tail, OpenAIDelta{"lo", ""}},
        {head + "Hel" + tail, head + R"(a\"b\n\u00e9\ud83d\ude00)" + tail,
         OpenAIDelta{"a\"b\né😀", ""}},
        {head + "Hel" + tail, head + tail, OpenAIDelta{"", ""}},
        {head + "Hel" + tail, head + "Hel" + tail, OpenAIDelta{"Hel", ""}},
        {head + "Hel" + tail, head + R"(a","content":"x)" + tail, std::nullopt},
        {head + "Hel" + tail, head + R"(a","reasoning_content":"r)" + tail, std::nullopt},
        {head + "Hel" + tail, head + R"(a"},"x":{"y":")" + tail, std::nullopt},
        {head + "Hel" + tail, head + R"(bad \x escape)" + tail, std::nullopt},
        {head + "Hel" + tail, head + "raw\x01control" + tail, std::nullopt},
        {head + "Hel" + tail, head + "broken \xC3 UTF-8" + tail, std::nullopt},
        {head + "Hel" + tail, head + R"(lone \ud83d half)" + tail, std::nullopt},
        {head + "Hel" + tail, head + "end\\" + tail, std::nullopt},
        {head + "Hel" + tail, R"({"id":"c2")" + head.substr(10) + "x" + tail, std::nullopt},
        {head + "Hel" + tail, head + "x" + R"("},"finish_reason":"stop"}]})", std::nullopt},
        // Reasoning varies when the content is not text.
        {R"({"choices":[{"delta":{"reasoning_content":"think"}}]})",
         R"({"choices":[{"delta":{"reasoning_content":"more"}}]})", OpenAIDelta{"", "more"}},
        {R"({"choices":[{"delta":{"content":null,"reasoning":"r"}}]})",
         R"({"choices":[{"delta":{"content":null,"reasoning":"s\t"}}]})", OpenAIDelta{"", "s\t"}},
        // The content varies; the reasoning beside it stays what it was.
        {R"({"choices":[{"delta":{"reasoning_content":"why","content":"x"}}]})",
         R"({"choices":[{"delta":{"reasoning_content":"why","content":"y"}}]})",
         OpenAIDelta{"y", "why"}},
        // Both names of the reasoning: which counts depends on the first.
        {R"({"choices":[{"delta":{"reasoning_content":"x","reasoning":"r"}}]})",
         R"({"choices":[{"delta":{"reasoning_content":"","reasoning":"r"}}]})", std::nullopt},
        {R"({"choices":[{"delta":{"reasoning":"r","reasoning_content":null}}]})",
         R"({"choices":[{"delta":{"reasoning":"s","reasoning_content":null}}]})", std::nullopt},
        // Nothing that varies, and a chunk the shortcut does not take.
        {R"({"choices":[{"delta":{"content":null}}]})",
         R"({"choices":[{"delta":{"content":null}}]})", std::nullopt},
        {R"({"choices":[],"usage":{"total_tokens":9}})",
         R"({"choices":[],"usage":{"total_tokens":9}})", std::nullopt},
    };
    for (const auto& c : cases) {
        OpenAIChunkTemplate learnt;
        OpenAIDelta first;
        const bool plain = learnt.learn(c.learnt, first);
        EXPECT_EQ(plain, plain_delta_of_chunk(c.learnt).has_value()) << c.learnt;
        if (plain) {
            EXPECT_EQ(first, delta_of_chunk_tree(c.learnt)) << c.learnt;
        }
        OpenAIDelta read{"left", "as it was"};
        const bool took = learnt.read(c.chunk, read);
        ASSERT_EQ(took, c.taken.has_value()) << c.chunk;
        if (took) {
            EXPECT_EQ(read, *c.taken) << c.chunk;
            EXPECT_EQ(read, delta_of_chunk_tree(c.chunk)) << c.chunk;
        } else {
            EXPECT_EQ(read, (OpenAIDelta{"left", "as it was"})) << c.chunk;
        }
    }
}

TEST(OpenAIChunk, ChunksThatMakeNoSenseAreReplyFormatErrors) {
    for (const char* chunk : {
             "not json",
             "",
             R"(["choices"])",
             R"("text")",
             R"({"choices":{"delta":{}}})",
             R"({"choices":["x"]})",
             R"({"choices":[{"delta":"x"}]})",
             R"({"choices":[{"delta":{"content":5}}]})",
             R"({"choices":[{"delta":{"reasoning_content":{"a":1}}}]})",
             R"({"error":{"message":"model overloaded","type":"server_error"}})",
             R"({"error":"quota"})",
         }) {
        EXPECT_THROW(static_cast<void>(delta_of_chunk(chunk)), base::ReplyFormatError) << chunk;
    }
    const std::string deep = R"({"choices":[{"delta":{"content":"x"}}],"x":)" +
                             std::string(100'000, '[') + std::string(100'000, ']') + "}";
    EXPECT_THROW(static_cast<void>(delta_of_chunk(deep)), base::ReplyFormatError);
    OpenAIEventStream events;
    EXPECT_THROW(events.feed("data: " + deep + "\n\n", [](const OpenAIDelta&) {}),
                 base::ReplyFormatError);
    try {
        static_cast<void>(delta_of_chunk(R"({"error":{"message":"model overloaded"}})"));
        ADD_FAILURE() << "no exception";
    } catch (const base::ReplyFormatError& e) {
        EXPECT_NE(std::string(e.what()).find("model overloaded"), std::string::npos) << e.what();
    }
}

TEST(OpenAIEventStream, BadEventFailsTheStream) {
    OpenAIEventStream events;
    const auto ignore = [](const OpenAIDelta&) {};
    EXPECT_THROW(events.feed("data: {\"choices\":[{\"delta\":{\"content\":1}}]}\n\n", ignore),
                 base::ReplyFormatError);
    // Data lines without the blank line that ends their event: refused once
    // they pass the event limit, not kept without end.
    OpenAIEventStream endless;
    const std::string line = "data: " + std::string(64 * 1024, 'x') + "\n";
    EXPECT_THROW(
        {
            for (std::size_t sent = 0; sent <= OpenAIEventStream::kMaxEventSize;
                 sent += line.size()) {
                endless.feed(line, ignore);
            }
        },
        base::ReplyFormatError);
    OpenAIEventStream blank_data;
    // An event of blank data lines carries nothing: not an error.
    EXPECT_NO_THROW(blank_data.feed("data:\ndata: \n\n", ignore));
}

}  // namespace
}  // namespace nolu::clients
