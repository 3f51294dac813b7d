/*
 * Tests the stream-decoding layer under the client. net::LineSplitter cuts bytes into lines.
 * ZelStreamParser turns each line into a piece, an end record or nothing. The payload readers pull
 * the text out of a data payload, and ZelPayloadTemplate reuses a payload shape learnt earlier.
 * ZelStreamReader combines splitting and parsing, joining runs of plain pieces. Most tests check a
 * faster path against a slower reference: the shortcut reader against the JSON tree, the reader
 * against splitter plus parser, and input cut at every byte against the whole input. Helpers
 * gather every event into an Outcome so that whole results compare with ==.
 */
#include "clients/zel_stream.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "net/line_splitter.hpp"
#include "support/zel_stream_lines.hpp"

namespace nolu::clients {
namespace {

using nlohmann::ordered_json;

// Everything a stream produced: the pieces and the end payloads' session ids.
struct Outcome {
    std::vector<ChatPiece> pieces;
    std::vector<std::string> session_ids;
    // The dumped end payloads, so that the comparisons cover the whole payload and not just the id
    // taken from it.
    std::vector<std::string> payloads;

    // Defaulted equality compares all three vectors element by element, so order and count both
    // count.
    bool operator==(const Outcome&) const = default;
};

// ZelStreamEvent is a variant. An event holding neither a ChatPiece nor a ZelStreamEnd adds
// nothing to the Outcome.
void collect(Outcome& out, ZelStreamEvent event) {
    if (auto* piece = std::get_if<ChatPiece>(&event)) {
        out.pieces.push_back(*piece);
    } else if (auto* end = std::get_if<ZelStreamEnd>(&event)) {
        out.session_ids.push_back(end->session_id);
        out.payloads.push_back(end->payload.dump());
    }
}

// A single parser takes every line in order, so an event line's announcement carries over to the
// data line after it.
Outcome parse_lines(const std::vector<std::string>& lines) {
    ZelStreamParser parser;
    Outcome out;
    for (const auto& line : lines) {
        collect(out, parser.feed_line(line));
    }
    return out;
}

// The stream as bytes, cut into the given chunks, through the line splitter.
Outcome parse_chunks(const std::vector<std::string_view>& chunks) {
    net::LineSplitter splitter;
    ZelStreamParser parser;
    Outcome out;
    // Each complete line the splitter finds goes straight into the parser, whichever chunk it came
    // from.
    const auto on_line = [&](std::string_view line) { collect(out, parser.feed_line(line)); };
    for (const auto chunk : chunks) {
        splitter.feed(chunk, on_line);
    }
    // Hands over a last line that has no line end. Without this call, a stream ending mid-line
    // would lose its final payload.
    splitter.finish(on_line);
    return out;
}

// Appends eol after every line, including the last one, so the stream ends with a line end.
std::string join(const std::vector<std::string>& lines, std::string_view eol) {
    std::string out;
    for (const auto& line : lines) {
        out += line;
        out += eol;
    }
    return out;
}

using nolu::testing::six_lines;

// The shared six-line stream has a reasoning event, an answer event and an end event, giving
// pieces "a" (reasoning) and "b" and the id "s1".
TEST(ZelStreamParser, ReadsReasoningThenAnswerThenTheSessionId) {
    const Outcome out = parse_lines(six_lines());
    EXPECT_EQ(out.pieces, (std::vector<ChatPiece>{{"a", true}, {"b", false}}));
    EXPECT_EQ(out.session_ids, std::vector<std::string>{"s1"});
    EXPECT_EQ(out.payloads, std::vector<std::string>{R"({"session_id":"s1"})"});
}

// Index 3 is replaced before the inserts, so the answer payload becomes "b 你好". Then an "id: 7"
// line, a comment line and a blank line are added. For each of LF, CR LF and lone CR, every
// two-way cut, including cuts inside a CR LF pair or a multibyte character, must give the same
// Outcome as the whole stream. So must feeding the stream one byte at a time.
TEST(ZelStreamParser, GivesTheSameResultWhereverTheByteStreamIsCut) {
    std::vector<std::string> lines = six_lines();
    // Empty lines, ignored lines and a multi-byte character in the mix.
    lines[3] = R"(data: {"data": "b 你好"})";
    lines.insert(lines.begin() + 1, "");
    lines.insert(lines.begin(), ": a comment");
    lines.insert(lines.begin(), "id: 7");
    for (const std::string_view eol : {"\n", "\r\n", "\r"}) {
        const std::string stream = join(lines, eol);
        const Outcome whole = parse_chunks({stream});
        ASSERT_EQ(whole.pieces, (std::vector<ChatPiece>{{"a", true}, {"b 你好", false}}));
        ASSERT_EQ(whole.session_ids, std::vector<std::string>{"s1"});
        const std::string_view view = stream;
        for (std::size_t cut = 0; cut <= view.size(); ++cut) {
            EXPECT_EQ(parse_chunks({view.substr(0, cut), view.substr(cut)}), whole)
                << "eol " << ::testing::PrintToString(std::string(eol)) << ", cut at " << cut;
        }
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < view.size(); ++i) {
            bytes.push_back(view.substr(i, 1));
        }
        EXPECT_EQ(parse_chunks(bytes), whole) << "byte by byte";
    }
}

// is_present follows the usual truth of JSON values. null, false, numeric zero (including -0.0),
// and an empty string, array or object are absent. Everything else is present, including the
// string "0", a single space and containers holding a zero.
TEST(IsPresent, FollowsTheTruthOfJsonValues) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"null", false}, {"false", false}, {"0", false},  {"0.0", false},
        {"-0.0", false}, {"\"\"", false},  {"[]", false}, {"{}", false},
        {"true", true},  {"1", true},      {"-1", true},  {"0.5", true},
        {"\"0\"", true}, {"\" \"", true},  {"[0]", true}, {"{\"a\":0}", true},
    };
    for (const auto& [text, present] : cases) {
        EXPECT_EQ(is_present(ordered_json::parse(text)), present) << text;
    }
}

// A non-empty reasoning wins over data. An empty or null reasoning falls through to data. An
// empty, null or missing data gives no piece, and whitespace around the payload is allowed.
TEST(ZelStreamParser, ContentPayloadRules) {
    struct Case {
        const char* payload;
        std::vector<ChatPiece> expected;
    };
    const std::vector<Case> cases = {
        {R"({"reasoning": "r", "data": "d"})", {{"r", true}}},
        {R"({"reasoning": "", "data": "d"})", {{"d", false}}},
        {R"({"reasoning": null, "data": "d"})", {{"d", false}}},
        {R"({"data": ""})", {}},
        {R"({"data": null})", {}},
        {R"({"other": "x"})", {}},
        {R"({})", {}},
        {R"(  {"data": "spaced"}  )", {{"spaced", false}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_lines({"event: [DATA]", std::string("data: ") + c.payload}).pieces,
                  c.expected)
            << c.payload;
    }
}

// The shortcut reads exactly what the JSON tree reads, on the shapes at its
// edges: every escape, surrogate pairs and halves of them, control
// characters, a second member, another key, trailing text, a broken object.
// `shortcut`: the shortcut must read the payload itself (a payload of the
// common shape that went to the tree would cost a tree per piece again).
TEST(ContentOfPayload, ShortcutReadsWhatTheTreeReads) {
    // A field of expected set to nullopt means no piece unless fails is set, in which case every
    // reader must throw. shortcut states whether plain_content_of_payload takes the payload at
    // all.
    struct Case {
        std::string payload;
        std::optional<ChatPiece> expected;  // nullopt with `fails`: throws
        bool shortcut;
        bool fails = false;
    };
    const std::vector<Case> cases = {
        {R"({"data": "w3 "})", ChatPiece{"w3 ", false}, true},
        {"{\t\"data\"\t:\t\"tab-spaced\"\t}", ChatPiece{"tab-spaced", false}, true},
        {R"({"reasoning":"r"})", ChatPiece{"r", true}, true},
        {R"({"data": "你好 plain text past eight bytes"})",
         ChatPiece{"你好 plain text past eight bytes", false}, true},
        {R"({"data": "你好 \u00e9"})", ChatPiece{"你好 é", false}, true},
        {R"({"data": "a\"b\\c\nd"})", ChatPiece{"a\"b\\c\nd", false}, true},
        {R"({"data": "\/\b\f\n\r\t"})", ChatPiece{"/\b\f\n\r\t", false}, true},
        {R"({"data": "line one\n\nline two, long enough for whole words\n"})",
         ChatPiece{"line one\n\nline two, long enough for whole words\n", false}, true},
        {R"({"data": "\u0041\u00DF\u4f60\ud83d\ude00"})", ChatPiece{"Aß你😀", false}, true},
        {R"({"data": "nul \u0000 kept"})", ChatPiece{std::string("nul \0 kept", 10), false}, true},
        {R"({"reasoning": "\"quoted\""})", ChatPiece{"\"quoted\"", true}, true},
        {R"({"d\u0061ta": "escaped key"})", ChatPiece{"escaped key", false}, true},
        {R"({"data": "\n"})", ChatPiece{"\n", false}, true},
        {R"({"data": ""})", std::nullopt, true},
        {R"({"other": "x"})", std::nullopt, true},
        {R"({"data": "x"} )", ChatPiece{"x", false}, true},
        {R"({"data": "x", "reasoning": "r"})", ChatPiece{"r", true}, false},
        {R"({"data": 5})", std::nullopt, false, true},
        {R"({"data": "x"} junk)", std::nullopt, false, true},
        {R"({"data": "x",})", std::nullopt, false, true},
        {R"({"data" "x"})", std::nullopt, false, true},
        {"{\"data\": \"raw\x01control\"}", std::nullopt, false, true},
        {R"({"data": "unterminated)", std::nullopt, false, true},
        {R"({"data": "escape at the end\)", std::nullopt, false, true},
        {R"({"data": "unknown \x41"})", std::nullopt, false, true},
        {R"({"data": "bad hex \u00zz"})", std::nullopt, false, true},
        {R"({"data": "short hex \u00"})", std::nullopt, false, true},
        {R"({"data": "high half alone \ud83d"})", std::nullopt, false, true},
        {R"({"data": "high half, then text \ud83dx"})", std::nullopt, false, true},
        {R"({"data": "high half twice \ud83d\ud83d"})", std::nullopt, false, true},
        {R"({"data": "low half alone \ude00"})", std::nullopt, false, true},
        {R"("data")", std::nullopt, false, true},
    };
    // plain_content_of_payload gives an outer optional meaning "the shortcut took it" and an inner
    // one meaning "there is a piece". So {"data": ""} is taken but yields no piece. A failing
    // payload is never taken by the shortcut, and both full readers must throw ReplyFormatError on
    // it.
    for (const auto& c : cases) {
        const auto plain = plain_content_of_payload(c.payload);
        EXPECT_EQ(plain.has_value(), c.shortcut) << c.payload;
        if (c.fails) {
            EXPECT_THROW(static_cast<void>(content_of_payload(c.payload)), base::ReplyFormatError)
                << c.payload;
            EXPECT_THROW(static_cast<void>(content_of_payload_tree(c.payload)),
                         base::ReplyFormatError)
                << c.payload;
            continue;
        }
        if (plain) {
            EXPECT_EQ(*plain, c.expected) << c.payload;
        }
        // Every payload that does not fail must give the expected result both through
        // content_of_payload and through the tree reader, whether or not the shortcut took it.
        EXPECT_EQ(content_of_payload(c.payload), c.expected) << c.payload;
        EXPECT_EQ(content_of_payload_tree(c.payload), c.expected) << c.payload;
    }
}

// The client reads lines through read_line, whose piece buffer and decoding
// buffers serve line after line: what a piece leaves in them (decoded text
// swapped in, a longer text, another kind, a payload read by the tree, a
// payload without a piece) never shows in the next one.
TEST(ZelStreamParser, ReadLineReusesItsBuffersWithoutLeaks) {
    // The order is deliberate. A long decoded text comes before a short plain one, a reasoning
    // piece before an answer, and an empty text between pieces. A payload with a second member
    // goes to the tree. A leftover buffer from any earlier line would show up as a wrong piece().
    const std::vector<std::pair<std::string, std::optional<ChatPiece>>> lines = {
        {R"({"data": "decoded\nfirst, long enough to leave the small-string buffer"})",
         ChatPiece{"decoded\nfirst, long enough to leave the small-string buffer", false}},
        {R"({"data": "plain"})", ChatPiece{"plain", false}},
        {R"({"reasoning": "tab\tbed"})", ChatPiece{"tab\tbed", true}},
        {R"({"data": ""})", std::nullopt},
        {R"({"data": "two", "session_id": "members: the tree reads it"})", ChatPiece{"two", false}},
        {R"({"reasoning": "\"again\""})", ChatPiece{"\"again\"", true}},
        {R"({"data": "x"})", ChatPiece{"x", false}},
    };
    ZelStreamParser parser;
    for (const auto& [payload, expected] : lines) {
        // An event line only announces the next data line, so it reads as nothing.
        EXPECT_EQ(parser.read_line("event: [DATA]"), ZelStreamParser::Line::nothing);
        const ZelStreamParser::Line kind = parser.read_line("data: " + payload);
        if (!expected) {
            EXPECT_EQ(kind, ZelStreamParser::Line::nothing) << payload;
            continue;
        }
        // piece() is read right after read_line returns piece, before the next line can reuse its
        // buffers.
        ASSERT_EQ(kind, ZelStreamParser::Line::piece) << payload;
        EXPECT_EQ(parser.piece(), *expected) << payload;
    }
    EXPECT_EQ(parser.read_line("event: [FIN]"), ZelStreamParser::Line::nothing);
    // After an end announcement, the data line reads as end, and take_end hands over the parsed
    // id.
    ASSERT_EQ(parser.read_line(R"(data: {"session_id": "s2"})"), ZelStreamParser::Line::end);
    EXPECT_EQ(parser.take_end().session_id, "s2");
}

// A template learnt from one payload reads a later one only when that one
// differs in its text alone, and then as the tree reads it; a text that
// ends early (a quote in it), another key or shape, a text the parser
// refuses, a payload the shortcut does not take: all declined.
TEST(ZelPayloadTemplate, ReadsOnlyPayloadsThatDifferInTheirTextAlone) {
    // learnt is the payload the template learns from. payload is the later one it is asked to
    // read, and taken is whether it must accept it.
    struct Case {
        std::string learnt;
        std::string payload;
        bool taken;
    };
    const std::vector<Case> cases = {
        {R"({"data": "w0 "})", R"({"data": "w1 "})", true},
        {R"({"data": "w0 "})", R"({"data": "a\"b\n\u00e9\ud83d\ude00 你好"})", true},
        {R"({"data": "w0 "})", R"({"data": ""})", true},
        {R"({"reasoning": "r"})", R"({"reasoning": "s\t"})", true},
        {R"( {"data":"w0"} )", R"( {"data":"w1"} )", true},
        {R"({"data": "w0 "})", R"({"data": "a", "reasoning": "r"})", false},
        {R"({"data": "w0 "})", R"({"data": "a","data": "b"})", false},
        {R"({"data": "w0 "})", R"({"data": "bad \x escape"})", false},
        {R"({"data": "w0 "})", "{\"data\": \"raw\x01control\"}", false},
        {R"({"data": "w0 "})", R"({"data": "lone \ud83d half"})", false},
        {R"({"data": "w0 "})", R"({"data": "end\"})", false},
        {R"({"data": "w0 "})", R"({"reasoning": "w1 "})", false},
        {R"({"data": "w0 "})", R"({"data": "w1 "} )", false},
        {R"({"other": "x"})", R"({"other": "y"})", false},
        {R"({"data": "x", "id": 1})", R"({"data": "y", "id": 1})", false},
    };
    // learn succeeds exactly when the shortcut takes the learnt payload, and its first piece must
    // match the tree's result. A refused read must leave the caller's piece untouched. An accepted
    // read must match the tree. A trailing space added to the later payload, a duplicate key, a
    // different key, or a text holding an escaped quote that ends early all count as a different
    // shape.
    for (const auto& c : cases) {
        ZelPayloadTemplate learnt;
        ChatPiece first{"left", false};
        bool has_first = false;
        const bool plain = learnt.learn(c.learnt, first, has_first);
        ASSERT_EQ(plain, plain_content_of_payload(c.learnt).has_value()) << c.learnt;
        if (plain) {
            EXPECT_EQ(has_first ? std::optional<ChatPiece>(first) : std::nullopt,
                      content_of_payload_tree(c.learnt))
                << c.learnt;
        }
        ChatPiece piece{"left as it was", true};
        bool has_piece = false;
        const bool took = learnt.read(c.payload, piece, has_piece);
        ASSERT_EQ(took, c.taken) << c.payload;
        if (took) {
            EXPECT_EQ(has_piece ? std::optional<ChatPiece>(piece) : std::nullopt,
                      content_of_payload_tree(c.payload))
                << c.payload;
        } else {
            EXPECT_EQ(piece, (ChatPiece{"left as it was", true})) << c.payload;
        }
    }
}

// Only the start of the line matters. A line starting with "event" announces whatever marker
// follows it, and the separator is never checked. A leading space, or a data line holding
// "[DATA]", announces nothing. A data line with no announcement is skipped, even when it is not
// JSON. Blank lines do not use up the announcement.
TEST(ZelStreamParser, EventLineRules) {
    // The separator after "event" is not examined.
    EXPECT_EQ(parse_lines({"event:[DATA]", R"(data: {"data": "x"})"}).pieces,
              (std::vector<ChatPiece>{{"x", false}}));
    EXPECT_EQ(parse_lines({"event [DATA] extra", R"(data: {"data": "x"})"}).pieces,
              (std::vector<ChatPiece>{{"x", false}}));
    // Only lines beginning with "event" announce anything.
    EXPECT_TRUE(parse_lines({" event: [DATA]", R"(data: {"data": "x"})"}).pieces.empty());
    EXPECT_TRUE(parse_lines({"data: [DATA]", R"(data: {"data": "x"})"}).pieces.empty());
    // A data line no event announced is ignored, whatever it holds.
    EXPECT_TRUE(parse_lines({R"(data: {"data": "x"})", "data: not json"}).pieces.empty());
    // Empty lines do not count as the payload line.
    EXPECT_EQ(parse_lines({"event: [DATA]", "", "", R"(data: {"data": "x"})"}).pieces,
              (std::vector<ChatPiece>{{"x", false}}));
}

// One event line holding both markers makes the next data line content and the data line after
// that the end payload.
TEST(ZelStreamParser, BothMarkersMakeContentThenTheEnd) {
    const Outcome out = parse_lines(
        {"event: [DATA][FIN]", R"(data: {"data": "x"})", R"(data: {"session_id": "s2"})"});
    EXPECT_EQ(out.pieces, (std::vector<ChatPiece>{{"x", false}}));
    EXPECT_EQ(out.session_ids, std::vector<std::string>{"s2"});
}

// After the end payload the parser starts over: the data line straight after it is unannounced and
// is skipped. A later end payload {} without session_id reports "".
TEST(ZelStreamParser, AfterTheEndLinesAreReadAfresh) {
    const Outcome out = parse_lines({"event: [FIN]", R"(data: {"session_id": "s1"})",
                                     R"(data: {"data": "ignored"})", "event: [DATA]",
                                     R"(data: {"data": "y"})", "event: [FIN]", R"(data: {})"});
    EXPECT_EQ(out.pieces, (std::vector<ChatPiece>{{"y", false}}));
    // An end payload without "session_id" clears the id.
    EXPECT_EQ(out.session_ids, (std::vector<std::string>{"s1", ""}));
}

// A null session_id gives "". A number is turned into its text, so 42 becomes "42".
TEST(ZelStreamParser, SessionIdThatIsNotText) {
    EXPECT_EQ(parse_lines({"event: [FIN]", R"(data: {"session_id": null})"}).session_ids,
              std::vector<std::string>{""});
    EXPECT_EQ(parse_lines({"event: [FIN]", R"(data: {"session_id": 42})"}).session_ids,
              std::vector<std::string>{"42"});
}

// Six characters, not six bytes: a field name with non-ASCII letters is
// dropped whole.
TEST(ZelStreamParser, DropsSixCharactersNotBytes) {
    // "dätä" has four letters but more than four bytes. Removing six characters still strips the
    // whole "dätä: " prefix before the JSON. The "XXXXXX" case shows that the field name itself is
    // not checked.
    EXPECT_EQ(parse_lines({"event: [DATA]", R"(dätä: {"data": "x"})"}).pieces,
              (std::vector<ChatPiece>{{"x", false}}));
    EXPECT_EQ(parse_lines({"event: [DATA]", R"(XXXXXX{"data": "x"})"}).pieces,
              (std::vector<ChatPiece>{{"x", false}}));
}

// The reader's pieces one by one (joined ones taken apart), and whether
// any came joined; or "failed".
struct ReaderOutcome {
    Outcome out;
    bool joined = false;
    bool failed = false;
};

// Pieces with a non-empty ends list were joined by the reader. for_each_part splits them back, so
// the result compares piece by piece with the parser's, while joined records that a join happened.
// A ReplyFormatError only sets failed, and pieces gathered before it are not compared.
ReaderOutcome read_chunks(const std::vector<std::string_view>& chunks) {
    ZelStreamReader reader;
    ReaderOutcome result;
    const auto on_piece = [&](const ChatPiece& piece) {
        result.joined = result.joined || !piece.ends.empty();
        for_each_part(piece, [&](std::string_view part) {
            result.out.pieces.push_back({std::string(part), piece.reasoning});
        });
    };
    const auto on_end = [&](ZelStreamEnd&& end) {
        result.out.session_ids.push_back(end.session_id);
        result.out.payloads.push_back(end.payload.dump());
    };
    try {
        for (const auto chunk : chunks) {
            reader.feed(chunk, on_piece, on_end);
        }
        reader.finish(on_piece, on_end);
    } catch (const base::ReplyFormatError&) {
        result.failed = true;
    }
    return result;
}

// The reference result for the reader: the splitter-and-parser Outcome, or nullopt when they throw
// ReplyFormatError.
std::optional<Outcome> parse_chunks_or_failure(const std::vector<std::string_view>& chunks) {
    try {
        return parse_chunks(chunks);
    } catch (const base::ReplyFormatError&) {
        return std::nullopt;
    }
}

// One announced data event, with a line end after each of its two lines.
std::string data_event(std::string_view payload) {
    return "event: [DATA]\ndata: " + std::string(payload) + "\n";
}

// Each stream is read whole and cut at every position. Every time, the reader must fail exactly
// when splitter plus parser fail, and otherwise produce the same Outcome. Whether pieces were
// joined is checked only for the whole read, since a cut can break a run. The expected value of
// joins is set per case: lone CR line ends and invalid UTF-8 after a run are expected not to join.
TEST(ZelStreamReader, ReadsWhatTheParserReadsLineByLineAndJoinsPlainRuns) {
    const std::string plain = data_event(R"({"data": "w1 "})") + data_event(R"({"data": "w2 "})") +
                              data_event(R"({"data": "你好"})");
    const std::string end = "event: [FIN]\ndata: {\"session_id\": \"s\"}\n";
    struct Case {
        std::string name;
        std::string stream;
        bool joins;  // with the whole stream in one read
    };
    const std::vector<Case> cases = {
        {"plain run", plain + end, true},
        {"blank lines between events",
         data_event(R"({"data": "a"})") + "\n\r\n" + data_event(R"({"data": "b"})") + "\n" +
             data_event(R"({"data": "c"})") + end,
         true},
        {"escapes and line feeds in the middle",
         plain + data_event(R"({"data": "x\ny"})") + data_event(R"({"data": "q\"t"})") + plain +
             end,
         true},
        {"an empty text and another key",
         plain + data_event(R"({"data": ""})") + data_event(R"({"other": "z"})") + plain + end,
         true},
        {"reasoning first, then answers",
         data_event(R"({"reasoning": "r1"})") + data_event(R"({"reasoning": "r2"})") + plain + end,
         true},
        {"another shape in the middle",
         plain + data_event(R"({ "data" : "spaced" })") + data_event(R"({"data": "a", "n": 1})") +
             plain + end,
         true},
        {"CR LF line ends",
         "event: [DATA]\r\ndata: {\"data\": \"a\"}\r\nevent: [DATA]\r\n"
         "data: {\"data\": \"b\"}\r\nevent: [DATA]\r\ndata: {\"data\": \"c\"}\r\n",
         true},
        {"lone CR line ends",
         "event: [DATA]\rdata: {\"data\": \"a\"}\revent: [DATA]\r"
         "data: {\"data\": \"b\"}\r",
         false},
        {"an event line with more on it",
         plain + "event: [DATA] x\n" + R"(data: {"data": "a"})" + "\n" + plain, true},
        {"a payload after a blank line",
         plain + "event: [DATA]\n\n" + R"(data: {"data": "a"})" + "\n" + plain, true},
        {"a last line without its line end", plain + "event: [DATA]\ndata: {\"data\": \"a\"}",
         true},
        {"a field name that is not data",
         plain + "event: [DATA]\nDATA: {\"data\": \"a\"}\n" + plain, true},
        {"control characters escaped", plain + data_event(R"({"data": "\u001b[31m"})") + plain,
         true},
        {"not UTF-8 after a run", plain + data_event("{\"data\": \"\xff\"}") + plain, false},
        {"broken JSON after a run", plain + data_event(R"({"data": "x)") + plain, true},
    };
    for (const auto& c : cases) {
        const std::string_view view = c.stream;
        const std::optional<Outcome> expected = parse_chunks_or_failure({view});
        const ReaderOutcome whole = read_chunks({view});
        EXPECT_EQ(whole.failed, !expected.has_value()) << c.name;
        if (expected) {
            EXPECT_EQ(whole.out, *expected) << c.name;
        }
        EXPECT_EQ(whole.joined, c.joins) << c.name;
        for (std::size_t cut = 0; cut <= view.size(); ++cut) {
            const ReaderOutcome split = read_chunks({view.substr(0, cut), view.substr(cut)});
            EXPECT_EQ(split.failed, !expected.has_value()) << c.name << ", cut at " << cut;
            if (expected) {
                EXPECT_EQ(split.out, *expected) << c.name << ", cut at " << cut;
            }
        }
    }
}

// Each case must throw ReplyFormatError out of feed_line. The cases are: a payload of spaces only,
// a line too short to hold the field name, broken JSON, a payload that is not an object, and data
// or reasoning that is present but not text. UTF-8 is checked even on a line that would be
// ignored, and a truncated multibyte character fails too. Deep nesting is refused at 100000 levels
// in a content payload and at 300 in an end payload.
TEST(ZelStreamParser, MalformedInputFails) {
    const std::vector<std::vector<std::string>> cases = {
        {"event: [DATA]", "      "},                 // spaces only: a payload that does not parse
        {"event: [FIN]", "   "},                     // shorter than the field name
        {"event: [DATA]", R"(data: {"data": "x")"},  // broken JSON
        {"event: [DATA]", R"(data: ["x"])"},         // not an object
        {"event: [FIN]", R"(data: "s1")"},           // not an object
        {"event: [DATA]", R"(data: {"data": 5})"},   // present but not text
        {"event: [DATA]", R"(data: {"reasoning": ["r"]})"},
        {"id: \xff"},  // not UTF-8, even on a line that would be ignored
        {"event: [DATA]", "data: {\"data\": \"\xc3\"}"},
        // Nested too deeply: refused before anything could recurse over it.
        {"event: [DATA]", "data: {\"data\": \"x\", \"y\": " + std::string(100'000, '[') +
                              std::string(100'000, ']') + "}"},
        {"event: [FIN]",
         "data: {\"session_id\": " + std::string(300, '[') + std::string(300, ']') + "}"},
    };
    for (const auto& lines : cases) {
        EXPECT_THROW(static_cast<void>(parse_lines(lines)), base::ReplyFormatError) << lines.back();
    }
}

}  // namespace
}  // namespace nolu::clients
