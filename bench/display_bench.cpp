// The chat answer's path on the display side: pieces into Messages (green
// text, or rendered Markdown; escaped as for a terminal or not), held back
// and written once per network read into /dev/null. Each stream is fed as
// the events a client reads (a few bytes each) and as one piece per
// network read, which is how a client that joins a read's pieces hands it on.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/messages.hpp"

namespace {

using nolu::terminal::Messages;
using nolu::terminal::StreamTraits;

// The pieces of a read: how many events one network read brings.
constexpr std::size_t kPiecesPerRead = 360;

// The benchmark's Markdown answer: a mark cut in nearly every piece.
std::vector<std::string> marked_pieces(std::size_t count) {
    static const std::vector<std::string> words = {
        "## Ste",          "ps\n", "Use **bo",  "ld** and `l", "s -l`, ",      "*it*. ",
        "[doc](http://h/", "x) ",  "\n- item ", "one\n",       "```sh\nmake ", "-j3\n```\n",
        "plain words "};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(words[i % words.size()]);
    }
    return out;
}

// Short plain words, as the streaming benchmark sends them.
std::vector<std::string> plain_pieces(std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back("w" + std::to_string(i % 10) + " ");
    }
    return out;
}

// Prose with a little of everything a terminal sanitiser must look at.
std::vector<std::string> prose_pieces(std::size_t count) {
    static const std::vector<std::string> words = {
        "The command ", "lists the ", "files, 你好, ", "and its output ", "goes to the pager.\n",
        "Use `ls -l` ", "for more. ", "Café naïve ",   "résumé.\n"};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(words[i % words.size()]);
    }
    return out;
}

// The same text, one piece per network read.
std::vector<std::string> joined_per_read(const std::vector<std::string>& pieces) {
    std::vector<std::string> reads;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i % kPiecesPerRead == 0) {
            reads.emplace_back();
        }
        reads.back().append(pieces[i]);
    }
    return reads;
}

enum Stream { kMarked, kPlain, kProse };

std::vector<std::string> stream_of(int kind) {
    constexpr std::size_t kPieces = 13 * 800;
    switch (kind) {
        case kMarked:
            return marked_pieces(kPieces);
        case kPlain:
            return plain_pieces(kPieces);
        default:
            return prose_pieces(kPieces);
    }
}

// Args: stream, Markdown on, as for a terminal, joined per read.
void bm_answer(benchmark::State& state) {
    std::vector<std::string> pieces = stream_of(static_cast<int>(state.range(0)));
    const bool markdown = state.range(1) != 0;
    const bool terminal = state.range(2) != 0;
    const bool joined = state.range(3) != 0;
    std::size_t bytes = 0;
    for (const auto& p : pieces) {
        bytes += p.size();
    }
    const std::size_t per_read = joined ? 1 : kPiecesPerRead;
    if (joined) {
        pieces = joined_per_read(pieces);
    }
    std::FILE* null = std::fopen("/dev/null", "w");
    Messages messages(null, StreamTraits{terminal, true}, null, StreamTraits{false, false});
    messages.render_markdown(markdown);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            messages.answer(pieces[i]);
            if ((i + 1) % per_read == 0) {
                messages.flush();
            }
        }
        messages.end_answer();
        messages.flush();
    }
    std::fclose(null);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(bm_answer)
    ->ArgNames({"stream", "markdown", "terminal", "joined"})
    ->ArgsProduct({{kMarked, kPlain, kProse}, {0, 1}, {0, 1}, {0, 1}});

}  // namespace
