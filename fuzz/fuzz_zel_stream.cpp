// The service's chat event stream fed through the line splitter in random
// chunk sizes: whatever the bytes, the parser either produces events or
// raises ReplyFormatError, and the events do not depend on where the bytes
// were cut.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "clients/zel_stream.hpp"
#include "net/line_splitter.hpp"

namespace {

using nolu::clients::ChatPiece;
using nolu::clients::ZelStreamEnd;
using nolu::clients::ZelStreamEvent;
using nolu::clients::ZelStreamParser;

// Every event as text, or where the stream failed.
std::vector<std::string> run(const std::string& stream, const std::vector<std::size_t>& cuts) {
    std::vector<std::string> out;
    nolu::net::LineSplitter splitter;
    ZelStreamParser parser;
    const auto on_line = [&](std::string_view line) {
        const ZelStreamEvent event = parser.feed_line(line);
        if (const auto* piece = std::get_if<ChatPiece>(&event)) {
            out.push_back((piece->reasoning ? "R:" : "A:") + piece->content);
        } else if (const auto* end = std::get_if<ZelStreamEnd>(&event)) {
            out.push_back("E:" + end->session_id + ":" + end->payload.dump());
        }
    };
    try {
        std::size_t pos = 0;
        for (const std::size_t size : cuts) {
            splitter.feed(std::string_view(stream).substr(pos, size), on_line);
            pos += size;
        }
        splitter.feed(std::string_view(stream).substr(pos), on_line);
        splitter.finish(on_line);
    } catch (const nolu::base::ReplyFormatError&) {
        out.emplace_back("failed");
    }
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
