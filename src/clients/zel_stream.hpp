#pragma once

// The AI service's chat event stream, one line at a time. An "event" line
// announcing [DATA] makes the next non-empty line a content payload, one
// announcing [FIN] makes it the end payload; a payload line is six characters
// of field name ("data: ") and then a JSON object. Everything else is
// ignored. Pure: no I/O, so it can be fed any split of a stream.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "clients/chat_piece.hpp"
#include "net/line_splitter.hpp"
#include "utils/text.hpp"

namespace nolu::clients {

// The end payload and the session id it carries ("" when it has none).
struct ZelStreamEnd {
    nlohmann::ordered_json payload;
    std::string session_id;
};

// What one line produced: nothing, a piece of the reply, or its end.
using ZelStreamEvent = std::variant<std::monostate, ChatPiece, ZelStreamEnd>;

// The content payloads of one stream mostly differ in their text alone
// ({"data": "…"}). Once the shortcut has read a payload of a piece's key, a
// payload with the same bytes before and after its text is read by
// comparing those bytes and decoding the text alone: the bytes around a
// JSON string decide how the rest of the payload reads. Payloads come from
// lines already checked for UTF-8.
class ZelPayloadTemplate {
  public:
    // The shortcut's reading of `json` (as plain_content_of_payload gives
    // it): `has_piece` says whether it carries a piece, which is then in
    // `piece` (its buffer reused). Kept as the template when its key is a
    // piece's. False when the shortcut does not take it: no template then.
    bool learn(std::string_view json, ChatPiece& piece, bool& has_piece);
    // `json` read through the template, as learn gives it; false (and
    // `piece` as it was) when there is no template or `json` does not fit.
    bool read(std::string_view json, ChatPiece& piece, bool& has_piece);
    // The learnt bytes before and after an answer's text; both "" when no
    // template is learnt or it is a reasoning one.
    [[nodiscard]] std::string_view answer_prefix() const {
        return reasoning_ ? std::string_view() : std::string_view(prefix_);
    }
    [[nodiscard]] std::string_view answer_suffix() const {
        return reasoning_ ? std::string_view() : std::string_view(suffix_);
    }

  private:
    std::string prefix_;  // up to and with the text's opening quote
    std::string suffix_;  // from the text's closing quote on
    bool reasoning_ = false;
    std::string key_scratch_;   // a key with escapes, decoded
    std::string text_scratch_;  // a text with escapes, decoded
};

class ZelStreamParser {
  public:
    // `line` comes without its line end. Throws ReplyFormatError for a
    // non-empty line that is not UTF-8, and for a payload that is not a JSON
    // object or whose announced text is not text. `known_utf8`: the caller
    // has already checked the line (as part of the network read it came in),
    // so it is not checked again.
    [[nodiscard]] ZelStreamEvent feed_line(std::string_view line, bool known_utf8 = false);

    // feed_line for the client's loop, which runs once per piece: a piece is
    // read into piece(), whose buffers serve line after line, and an end
    // waits in take_end(), instead of either being moved out in an event.
    enum class Line { nothing, piece, end };
    [[nodiscard]] Line read_line(std::string_view line, bool known_utf8 = false);
    // The piece the last read_line that returned Line::piece read.
    [[nodiscard]] const ChatPiece& piece() const { return piece_; }
    // The end the last read_line that returned Line::end read.
    [[nodiscard]] ZelStreamEnd take_end() { return std::move(end_); }
    // True when the next line read is an event line, not a payload.
    [[nodiscard]] bool at_rest() const { return !expecting_data_ && !expecting_final_; }
    [[nodiscard]] const ZelPayloadTemplate& payload_template() const { return template_; }

  private:
    bool expecting_data_ = false;
    bool expecting_final_ = false;
    ChatPiece piece_{{}, false};
    ZelStreamEnd end_;
    ZelPayloadTemplate template_;
};

// The stream as network reads bring it: lines cut and read as
// ZelStreamParser reads them, with one shortcut. Content events that fit the
// learnt answer template and whose text holds nothing to decode (no escape,
// no control character) are read straight from the read's bytes, and the
// pieces of such a run reach `on_piece` as one ChatPiece with its `ends`:
// a reply of many small pieces costs a call per read, not per piece. The
// pieces and their order are exactly what the parser gives line by line.
class ZelStreamReader {
  public:
    // Calls on_piece(const ChatPiece&) and on_end(ZelStreamEnd&&) for what
    // `bytes` completes. Throws as ZelStreamParser and LineSplitter do.
    template <typename OnPiece, typename OnEnd>
    void feed(std::string_view bytes, OnPiece&& on_piece, OnEnd&& on_end);
    // The end of the stream: a last line that came without its line end.
    template <typename OnPiece, typename OnEnd>
    void finish(OnPiece&& on_piece, OnEnd&& on_end) {
        splitter_.finish([&](std::string_view line) { read_line(line, false, on_piece, on_end); });
    }

  private:
    template <typename OnPiece, typename OnEnd>
    void read_line(std::string_view line, bool known_utf8, OnPiece& on_piece, OnEnd& on_end) {
        switch (parser_.read_line(line, known_utf8)) {
            case ZelStreamParser::Line::piece:
                on_piece(parser_.piece());
                break;
            case ZelStreamParser::Line::end:
                on_end(parser_.take_end());
                break;
            case ZelStreamParser::Line::nothing:
                break;
        }
    }
    // The plain content events at the start of `text` (whole lines of valid
    // UTF-8) into joined_; how many bytes they and the blank lines between
    // them took.
    std::size_t read_plain_events(std::string_view text);

    net::LineSplitter splitter_;
    ZelStreamParser parser_;
    ChatPiece joined_{{}, false};
    std::string head_;       // an event's bytes before its text, learnt
    std::string tail_;       // and after it
    std::string text_room_;  // where a read's answer texts are joined (see TextRun)
};

template <typename OnPiece, typename OnEnd>
void ZelStreamReader::feed(std::string_view bytes, OnPiece&& on_piece, OnEnd&& on_end) {
    // The part of the read up to its last line end, when that is valid UTF-8
    // as a whole: every line lying inside it is then valid too (a line end is
    // never inside a character), and one check per read replaces one per line.
    const std::size_t last_end = bytes.find_last_of("\r\n");
    const std::size_t checked =
        last_end != std::string_view::npos && utils::is_valid_utf8(bytes.substr(0, last_end + 1))
            ? last_end + 1
            : 0;
    const auto on_line = [&](std::string_view line) {
        const std::less_equal<const char*> at_most;
        const bool inside = at_most(bytes.data(), line.data()) &&
                            at_most(line.data() + line.size(), bytes.data() + checked);
        read_line(line, inside, on_piece, on_end);
    };
    std::size_t pos = 0;
    std::size_t next_cr = bytes.find('\r');
    std::size_t next_lf = bytes.find('\n');
    while (pos < bytes.size()) {
        if (pos < checked && splitter_.idle() && parser_.at_rest() &&
            !parser_.payload_template().answer_prefix().empty()) {
            pos += read_plain_events(bytes.substr(pos, checked - pos));
            if (!joined_.ends.empty()) {
                if (joined_.ends.size() == 1) {
                    joined_.ends.clear();
                }
                on_piece(std::as_const(joined_));
                joined_.content.clear();
                joined_.ends.clear();
            }
            if (pos == bytes.size()) {
                return;
            }
        }
        // One line the parser reads (the rest, when it holds no line end),
        // after which the shortcut may take over again.
        if (next_cr != std::string_view::npos && next_cr < pos) {
            next_cr = bytes.find('\r', pos);
        }
        if (next_lf != std::string_view::npos && next_lf < pos) {
            next_lf = bytes.find('\n', pos);
        }
        std::size_t end = std::min(next_cr, next_lf);
        if (end == std::string_view::npos) {
            splitter_.feed(bytes.substr(pos), on_line);
            return;
        }
        ++end;
        if (bytes[end - 1] == '\r' && end < bytes.size() && bytes[end] == '\n') {
            ++end;
        }
        splitter_.feed(bytes.substr(pos, end - pos), on_line);
        pos = end;
    }
}

// The piece a content payload carries (`json` is what follows the field
// name), or nothing when it announces no text. Throws ReplyFormatError as
// feed_line does.
[[nodiscard]] std::optional<ChatPiece> content_of_payload(std::string_view json);

// The two ways content_of_payload reads a payload: the shortcut for the
// payloads nearly every piece is (one member whose value is a string, its
// escapes decoded), read without building a tree, which gives nothing when
// the payload is not one it fully understands (failures included); and a
// full JSON tree for the rest. The tests and the fuzz target hold the two to
// each other.
[[nodiscard]] std::optional<std::optional<ChatPiece>> plain_content_of_payload(
    std::string_view json);
[[nodiscard]] std::optional<ChatPiece> content_of_payload_tree(std::string_view json);

// A value counts as present unless it is missing, null, false, 0, "", [] or {}.
[[nodiscard]] bool is_present(const nlohmann::ordered_json& value);

}  // namespace nolu::clients
