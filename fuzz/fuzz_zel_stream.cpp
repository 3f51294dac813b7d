// The service's chat event stream fed through the line splitter in random
// chunk sizes: whatever the bytes, the parser either produces events or
// raises ReplyFormatError, and the events do not depend on where the bytes
// were cut. A payload is also read both ways, through the shortcut for plain
// payloads and through a full JSON tree, which must agree; so must a payload
// read through a template learnt from the line before it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "chunked_input.hpp"
#include "clients/zel_stream.hpp"
#include "net/line_splitter.hpp"
#include "utils/text.hpp"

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

// The same stream through the reader the client uses, which reads plain
// content events straight from each read and joins their pieces: taken
// apart again, everything as the parser gives it line by line.
std::vector<std::string> run_reader(const std::string& stream,
                                    const std::vector<std::size_t>& cuts) {
    std::vector<std::string> out;
    nolu::clients::ZelStreamReader reader;
    const auto on_piece = [&](const ChatPiece& piece) {
        if (!piece.ends.empty() && (piece.reasoning || piece.ends.size() < 2 ||
                                    piece.ends.back() != piece.content.size())) {
            std::abort();  // joined: answer pieces alone, more than one, all of the text
        }
        nolu::clients::for_each_part(piece, [&](std::string_view part) {
            const bool control = std::any_of(part.begin(), part.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x20U;
            });
            if (part.empty() || (!piece.ends.empty() && control)) {
                std::abort();  // a piece is never empty; a joined one holds no control character
            }
            out.push_back((piece.reasoning ? "R:" : "A:") + std::string(part));
        });
    };
    const auto on_end = [&](ZelStreamEnd&& end) {
        out.push_back("E:" + end.session_id + ":" + end.payload.dump());
    };
    try {
        feed_in_pieces(stream, cuts,
                       [&](std::string_view piece) { reader.feed(piece, on_piece, on_end); });
        reader.finish(on_piece, on_end);
    } catch (const nolu::base::ReplyFormatError&) {
        out.emplace_back("failed");
    }
    return out;
}

}  // namespace

// The shortcut for plain payloads and the full JSON tree agree on every
// payload a line can hold (lines are valid UTF-8 before payloads are read).
void check_payload_shortcut(const std::string& payload) {
    if (!nolu::utils::is_valid_utf8(payload)) {
        return;
    }
    const auto read = [&](auto how) -> std::optional<std::optional<ChatPiece>> {
        try {
            return how(payload);
        } catch (const nolu::base::ReplyFormatError&) {
            return std::nullopt;
        }
    };
    if (read(nolu::clients::content_of_payload) != read(nolu::clients::content_of_payload_tree)) {
        std::abort();  // the shortcut read a payload differently
    }
}

// A template learnt from `learnt` reads `payload`, when it does, as the
// tree reads it (payloads come from lines checked for UTF-8).
void check_payload_template(std::string_view learnt, std::string_view payload) {
    if (!nolu::utils::is_valid_utf8(learnt) || !nolu::utils::is_valid_utf8(payload)) {
        return;
    }
    nolu::clients::ZelPayloadTemplate template_of;
    ChatPiece piece{{}, false};
    bool has_piece = false;
    if (!template_of.learn(learnt, piece, has_piece) ||
        !template_of.read(payload, piece, has_piece)) {
        return;
    }
    try {
        if (nolu::clients::content_of_payload_tree(payload) ==
            (has_piece ? std::optional<ChatPiece>(piece) : std::nullopt)) {
            return;
        }
    } catch (const nolu::base::ReplyFormatError&) {
    }
    std::abort();  // the template read a payload the tree reads otherwise, or refuses
}

// Consecutive lines of the input as payloads: the second through a template
// learnt from the first.
void check_templates(std::string_view stream) {
    std::string last;
    nolu::net::LineSplitter splitter;
    try {
        splitter.feed(stream, [&](std::string_view line) {
            check_payload_template(last, line);
            check_payload_template(line, line);
            last.assign(line);
        });
    } catch (const nolu::base::ReplyFormatError&) {
        // a line past the limit
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ChunkedInput input = chunked_input(data, size);
    check_payload_shortcut(input.stream);
    check_templates(input.stream);
    const std::vector<std::string> by_lines = run(input.stream, {});
    if (run(input.stream, input.cuts) != by_lines) {
        std::abort();  // the split changed what was read
    }
    if (run_reader(input.stream, input.cuts) != by_lines ||
        run_reader(input.stream, {}) != by_lines) {
        std::abort();  // the reader read otherwise than line by line
    }
    return 0;
}
