#pragma once

// The AI service's chat event stream, one line at a time. An "event" line
// announcing [DATA] makes the next non-empty line a content payload, one
// announcing [FIN] makes it the end payload; a payload line is six characters
// of field name ("data: ") and then a JSON object. Everything else is
// ignored. Pure: no I/O, so it can be fed any split of a stream.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "clients/chat_piece.hpp"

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

  private:
    bool expecting_data_ = false;
    bool expecting_final_ = false;
    ChatPiece piece_{{}, false};
    ZelStreamEnd end_;
    ZelPayloadTemplate template_;
};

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
