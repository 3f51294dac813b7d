// The chat-completions event stream in random chunk sizes: deltas or
// ReplyFormatError, and the same deltas wherever the bytes were cut.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/errors.hpp"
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
        std::size_t pos = 0;
        for (const std::size_t size : cuts) {
            events.feed(std::string_view(stream).substr(pos, size), on_delta);
            pos += size;
        }
        events.feed(std::string_view(stream).substr(pos), on_delta);
        events.finish(on_delta);
    } catch (const nolu::base::ReplyFormatError&) {
        out.emplace_back("failed");
    }
    out.emplace_back(events.done() ? "done" : "open");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::size_t> cuts(input.ConsumeIntegralInRange<std::size_t>(0, 16));
    for (auto& cut : cuts) {
        cut = input.ConsumeIntegralInRange<std::size_t>(0, 64);
    }
    const std::string stream = input.ConsumeRemainingBytesAsString();
    std::size_t total = 0;
    for (auto& cut : cuts) {
        cut = std::min(cut, stream.size() - total);
        total += cut;
    }
    if (run(stream, cuts) != run(stream, {})) {
        std::abort();  // the split changed what was read
    }
    return 0;
}
