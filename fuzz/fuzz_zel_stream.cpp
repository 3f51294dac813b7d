// The service's chat event stream fed through the line splitter in random
// chunk sizes: whatever the bytes, the parser either produces events or
// raises ReplyFormatError, and the events do not depend on where the bytes
// were cut.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "chunked_input.hpp"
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
        feed_in_pieces(stream, cuts,
                       [&](std::string_view piece) { splitter.feed(piece, on_line); });
        splitter.finish(on_line);
    } catch (const nolu::base::ReplyFormatError&) {
        out.emplace_back("failed");
    }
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
