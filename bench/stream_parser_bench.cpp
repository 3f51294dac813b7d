// The chat stream's per-byte path: line splitting and event parsing, fed in
// network-sized chunks.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "clients/openai_stream.hpp"
#include "clients/zel_stream.hpp"
#include "net/line_splitter.hpp"

namespace {

// About `events` content events with mixed reasoning and answer text.
std::string make_stream(int events) {
    // Builds Zel-style events with CRLF line endings: an "event: [DATA]" line, a JSON data line,
    // then a blank line. For 2000 events, the 667 with i divisible by 3 carry reasoning and the
    // other 1333 carry answer text with multibyte UTF-8.
    std::string stream;
    for (int i = 0; i < events; ++i) {
        stream += "event: [DATA]\r\n";
        stream += (i % 3 == 0) ? R"(data: {"reasoning": "considering the question, step )"
                               : R"(data: {"data": "here is part of the answer 你好, piece )";
        stream += std::to_string(i) + "\"}\r\n\r\n";
    }
    // The closing event has no blank line after it, so the reader only sees its data line once
    // finish() is called.
    stream += "event: [FIN]\r\ndata: {\"session_id\": \"bench\"}\r\n";
    return stream;
}

void bm_line_splitter(benchmark::State& state) {
    const std::string stream = make_stream(2000);
    const auto chunk = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        // A new splitter for each iteration, so no partial line carries over from the last run.
        nolu::net::LineSplitter splitter;
        std::size_t lines = 0;
        const auto count = [&](std::string_view) { ++lines; };
        // substr clamps the last chunk to the bytes that remain. With 16-byte chunks, most lines
        // are split across several feeds.
        for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
            splitter.feed(std::string_view(stream).substr(pos, chunk), count);
        }
        // Passes on whatever line is still held back after the last feed.
        splitter.finish(count);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(stream.size()));
}
BENCHMARK(bm_line_splitter)->Arg(16)->Arg(1024)->Arg(16384);

void bm_zel_stream(benchmark::State& state) {
    const std::string stream = make_stream(2000);
    const auto chunk = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        nolu::net::LineSplitter splitter;
        nolu::clients::ZelStreamParser parser;
        std::size_t pieces = 0;
        // read_line, as the client reads: feed_line adds a copy of each piece.
        const auto on_line = [&](std::string_view line) {
            // Only lines the parser reports as a piece are counted, so the result depends on the
            // parsing work being done.
            pieces += parser.read_line(line, false) == nolu::clients::ZelStreamParser::Line::piece
                          ? 1
                          : 0;
        };
        for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
            splitter.feed(std::string_view(stream).substr(pos, chunk), on_line);
        }
        splitter.finish(on_line);
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(stream.size()));
}
BENCHMARK(bm_zel_stream)->Arg(1024)->Arg(16384);

// The chat-completions stream as a compatible server sends it.
std::string make_openai_stream(int events) {
    // Each event is one data line followed by a blank line, with LF endings, and the stream ends
    // with the "[DONE]" line.
    std::string stream;
    for (int i = 0; i < events; ++i) {
        stream +=
            R"(data: {"id":"chatcmpl-1","object":"chat.completion.chunk","created":1718000000,)"
            R"("model":"m","choices":[{"index":0,"delta":{"content":"piece )" +
            std::to_string(i) + R"( of the answer"},"finish_reason":null}]})" + "\n\n";
    }
    return stream + "data: [DONE]\n\n";
}

void bm_openai_stream(benchmark::State& state) {
    const std::string stream = make_openai_stream(2000);
    const auto chunk = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        // Takes raw network bytes and does its own line splitting, so it needs no LineSplitter
        // here.
        nolu::clients::OpenAIEventStream events;
        std::size_t bytes = 0;
        const auto on_delta = [&](const nolu::clients::OpenAIDelta& d) {
            // Summing the content sizes uses each delta, so the decoding work is not optimised
            // away.
            bytes += d.content.size();
        };
        for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
            events.feed(std::string_view(stream).substr(pos, chunk), on_delta);
        }
        events.finish(on_delta);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(stream.size()));
}
BENCHMARK(bm_openai_stream)->Arg(1024)->Arg(16384);

// Own-service payloads as answers bring them: line feeds, quotes, tabs and
// \u escapes in most pieces. Read by the shortcut (Arg 0) and by the full
// JSON tree (Arg 1), which read every such payload before the shortcut
// decoded escapes.
void bm_zel_escaped_payloads(benchmark::State& state) {
    const std::vector<std::string> payloads = {
        R"({"data": "Use \"ls -l\" to see sizes.\n"})",
        R"({"data": "\n\n## Steps\n"})",
        R"({"data": "1. run\tmake\n"})",
        R"({"data": "\u4f60\u597d, plain words here "})",
        R"({"reasoning": "the user wants \"sizes\"\n"})",
        R"({"data": "no escapes in this one "})",
    };
    const bool tree = state.range(0) != 0;
    std::size_t bytes = 0;
    for (const auto& payload : payloads) {
        bytes += payload.size();
    }
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        std::size_t text = 0;
        for (const auto& payload : payloads) {
            // Arg 0 reads through the shortcut and Arg 1 through the full JSON tree. An empty
            // result adds nothing to text.
            const auto piece = tree ? nolu::clients::content_of_payload_tree(payload)
                                    : nolu::clients::content_of_payload(payload);
            text += piece ? piece->content.size() : 0;
        }
        benchmark::DoNotOptimize(text);
    }
    // Throughput is counted over the raw payload bytes, so the numbers for both args stay
    // comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(bm_zel_escaped_payloads)->Arg(0)->Arg(1);

}  // namespace
