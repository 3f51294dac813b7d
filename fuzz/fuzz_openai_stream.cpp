// The chat-completions event stream in random chunk sizes: deltas or
// ReplyFormatError, and the same deltas wherever the bytes were cut.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "chunked_input.hpp"
#include "clients/openai_stream.hpp"

namespace {

using nolu::clients::OpenAIDelta;
using nolu::clients::OpenAIEventStream;

std::vector<std::string> run(const std::string& stream, const std::vector<std::size_t>& cuts) {
    std::vector<std::string> out;
    OpenAIEventStream events;
    const auto on_delta = [&](const OpenAIDelta& delta) {
        out.push_back("R:" + delta.reasoning_content + "|C:" + delta.content);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ChunkedInput input = chunked_input(data, size);
    if (run(input.stream, input.cuts) != run(input.stream, {})) {
        std::abort();  // the split changed what was read
    }
    return 0;
}
