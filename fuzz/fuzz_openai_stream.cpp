// The chat-completions event stream in random chunk sizes: deltas or
// ReplyFormatError, and the same deltas wherever the bytes were cut (the
// texts of chunks that came joined taken apart), byte by byte too. The
// data of every event (and the whole input, as one chunk) is also read both
// ways, through the shortcut for plain chunks and through the full JSON
// tree, which must agree, and through a template learnt from the event
// before it, which must agree with the tree too.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "chunked_input.hpp"
#include "clients/openai_stream.hpp"
#include "net/line_splitter.hpp"

namespace {

using nolu::clients::OpenAIDelta;
using nolu::clients::OpenAIEventStream;

std::vector<std::string> run(const std::string& stream, const std::vector<std::size_t>& cuts) {
    std::vector<std::string> out;
    OpenAIEventStream events;
    // One entry per chunk that brought text: the answer texts of chunks
    // that came joined are taken apart, and a chunk without text, which
    // the joining passes over, is no entry.
    const auto on_delta = [&](const OpenAIDelta& delta) {
        if (delta.content_ends.empty()) {
            if (!delta.content.empty() || !delta.reasoning_content.empty()) {
                out.push_back("R:" + delta.reasoning_content + "|C:" + delta.content);
            }
            return;
        }
        if (!delta.reasoning_content.empty() || delta.content_ends.size() < 2) {
            std::abort();  // joined: answer texts alone, more than one
        }
        std::size_t from = 0;
        for (const std::size_t end : delta.content_ends) {
            if (end <= from || end > delta.content.size()) {
                std::abort();  // an empty or impossible part
            }
            out.push_back("R:|C:" + delta.content.substr(from, end - from));
            from = end;
        }
        if (from != delta.content.size()) {
            std::abort();
        }
    };
    try {
        feed_in_pieces(stream, cuts, [&](std::string_view piece) { events.feed(piece, on_delta); });
        events.finish(on_delta);
    } catch (const nolu::base::ReplyFormatError&) {
        out.emplace_back("failed");
    }
    out.emplace_back(events.done() ? "done" : "open");
    return out;
}

// Whatever the shortcut takes, the tree reads the same.
void check_shortcut(std::string_view chunk) {
    const std::optional<OpenAIDelta> plain = nolu::clients::plain_delta_of_chunk(chunk);
    if (!plain) {
        return;
    }
    try {
        if (nolu::clients::delta_of_chunk_tree(chunk) == *plain) {
            return;
        }
    } catch (const nolu::base::ReplyFormatError&) {
    }
    std::abort();  // the shortcut read a chunk the tree reads otherwise, or refuses
}

// A template learnt from `learnt` reads `chunk`, when it does, as the tree
// reads it.
void check_template(std::string_view learnt, std::string_view chunk) {
    nolu::clients::OpenAIChunkTemplate template_of;
    OpenAIDelta first;
    if (!template_of.learn(learnt, first)) {
        return;
    }
    OpenAIDelta read;
    if (!template_of.read(chunk, read)) {
        return;
    }
    try {
        if (nolu::clients::delta_of_chunk_tree(chunk) == read) {
            return;
        }
    } catch (const nolu::base::ReplyFormatError&) {
    }
    std::abort();  // the template read a chunk the tree reads otherwise, or refuses
}

// Each data line's value, as an event of one line carries it, and through a
// template learnt from the data line before it.
void check_every_event(std::string_view stream) {
    nolu::net::LineSplitter splitter;
    std::string last;
    try {
        splitter.feed(stream, [&](std::string_view line) {
            if (line.starts_with("data:")) {
                line.remove_prefix(5);
                if (line.starts_with(' ')) {
                    line.remove_prefix(1);
                }
                check_shortcut(line);
                check_template(last, line);
                check_template(line, line);
                last.assign(line);
            }
        });
    } catch (const nolu::base::ReplyFormatError&) {
        // a line past the limit: not an event
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ChunkedInput input = chunked_input(data, size);
    check_shortcut(input.stream);
    check_every_event(input.stream);
    // Byte by byte, no read holds a whole event: every line goes through
    // the line splitter, the reading the shortcuts must match.
    const std::vector<std::string> by_lines =
        run(input.stream, std::vector<std::size_t>(input.stream.size(), 1));
    if (run(input.stream, input.cuts) != by_lines || run(input.stream, {}) != by_lines) {
        std::abort();  // the split changed what was read
    }
    return 0;
}
