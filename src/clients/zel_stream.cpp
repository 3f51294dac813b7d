#include "clients/zel_stream.hpp"

#include <algorithm>
#include <optional>

#include "base/errors.hpp"
#include "clients/json_scan.hpp"
#include "clients/json_text.hpp"
#include "utils/text.hpp"

namespace nolu::clients {
namespace {

using nlohmann::ordered_json;

// Drops `count` characters (code points of a valid UTF-8 line), not bytes, so
// a multi-byte character in the field name cannot split a character.
std::string_view drop_characters(std::string_view line, std::size_t count) {
    // Nearly always the name is ASCII: each byte is then a character.
    if (line.size() >= count &&
        std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(count),
                    [](char c) { return (static_cast<unsigned char>(c) & 0x80U) == 0; })) {
        return line.substr(count);
    }
    std::size_t seen = 0;
    std::size_t pos = 0;
    for (; pos < line.size(); ++pos) {
        const bool starts_character = (static_cast<unsigned char>(line[pos]) & 0xC0U) != 0x80U;
        if (starts_character) {
            if (seen == count) {
                break;
            }
            ++seen;
        }
    }
    return line.substr(pos);
}

constexpr std::size_t kFieldNameLength = 6;  // "data: "
constexpr std::string_view kDataEvent = "event: [DATA]";

ordered_json parse_payload_text(std::string_view text) {
    ordered_json payload = parse_reply_json(text, "chat event payload");
    if (!payload.is_object()) {
        throw base::ReplyFormatError("chat event payload is not a JSON object: " +
                                     std::string(text));
    }
    return payload;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
struct PlainMember {
    std::string_view key;
    std::string_view text;
    std::size_t text_open = 0;  // where the text's quotes are
    std::size_t text_close = 0;
};

// The payload nearly every piece is, an object of one member whose value is
// a string, read without building a tree (a tree per piece was most of the
// cost of a long reply). Escapes are decoded into `key_scratch` and
// `text_scratch` (the views then point there); anything else, and any
// string the parser would refuse, is left to the parser.
std::optional<PlainMember> plain_single_member(std::string_view json, std::string& key_scratch,
                                               std::string& text_scratch) {
    std::size_t pos = 0;
    const auto skip_space = [&] {
        if (pos < json.size() && static_cast<unsigned char>(json[pos]) > ' ') {
            return;  // the usual case: one look settles it
        }
        while (pos < json.size() && is_json_space(json[pos])) {
            ++pos;
        }
    };
    const auto take = [&](char c) {
        skip_space();
        if (pos < json.size() && json[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    };
    PlainMember member;
    if (!take('{')) {
        return std::nullopt;
    }
    skip_space();
    // The line was checked for UTF-8 as a whole.
    if (!read_json_string(json, pos, NonAscii::plain, key_scratch, member.key) || !take(':')) {
        return std::nullopt;
    }
    skip_space();
    member.text_open = pos;
    if (!read_json_string(json, pos, NonAscii::plain, text_scratch, member.text)) {
        return std::nullopt;
    }
    member.text_close = pos - 1;
    if (!take('}')) {
        return std::nullopt;
    }
    skip_space();
    if (pos != json.size()) {
        return std::nullopt;
    }
    return member;
}

// `text` into `piece`: decoded text is already in a string of its own, so
// it is swapped in rather than copied.
void take_text(std::string_view text, std::string& scratch, ChatPiece& piece) {
    if (text.data() == scratch.data()) {
        piece.content.swap(scratch);
    } else {
        piece.content.assign(text);
    }
}

// True when the shortcut read `json`; `has_piece` then says whether it
// carries a piece, which is then in `piece` (its buffer reused). `read`,
// when given, gets what was read.
bool read_plain_content(std::string_view json, ChatPiece& piece, bool& has_piece,
                        std::string& key_scratch, std::string& text_scratch,
                        PlainMember* read = nullptr) {
    const auto plain = plain_single_member(json, key_scratch, text_scratch);
    if (!plain) {
        return false;
    }
    if (read != nullptr) {
        *read = *plain;
    }
    has_piece =
        !plain->text.empty() && (is_word(plain->key, "data") || is_word(plain->key, "reasoning"));
    if (has_piece) {
        piece.reasoning = is_word(plain->key, "reasoning");
        take_text(plain->text, text_scratch, piece);
    }
    return true;
}

const ordered_json* member(const ordered_json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string present_text(const ordered_json& value, const char* key) {
    if (!value.is_string()) {
        throw base::ReplyFormatError(std::string("chat event \"") + key +
                                     "\" is not text: " + value.dump());
    }
    return value.get<std::string>();
}

std::optional<ChatPiece> content_event(const ordered_json& payload) {
    if (const auto* reasoning = member(payload, "reasoning");
        reasoning != nullptr && is_present(*reasoning)) {
        return ChatPiece{present_text(*reasoning, "reasoning"), true};
    }
    if (const auto* data = member(payload, "data"); data != nullptr && is_present(*data)) {
        return ChatPiece{present_text(*data, "data"), false};
    }
    return std::nullopt;
}

// A null id is no id; an id that is not text is kept as its JSON text, so it
// still goes back to the service on the next request.
std::string session_id_of(const ordered_json& payload) {
    const auto* id = member(payload, "session_id");
    if (id == nullptr || id->is_null()) {
        return "";
    }
    return id->is_string() ? id->get<std::string>() : id->dump();
}

}  // namespace

std::optional<std::optional<ChatPiece>> plain_content_of_payload(std::string_view json) {
    ChatPiece piece{{}, false};
    bool has_piece = false;
    std::string key_scratch;
    std::string text_scratch;
    if (!read_plain_content(json, piece, has_piece, key_scratch, text_scratch)) {
        return std::nullopt;
    }
    return has_piece ? std::optional<ChatPiece>(std::move(piece)) : std::nullopt;
}

std::optional<ChatPiece> content_of_payload(std::string_view json) {
    if (auto plain = plain_content_of_payload(json)) {
        return std::move(*plain);
    }
    return content_of_payload_tree(json);
}

std::optional<ChatPiece> content_of_payload_tree(std::string_view json) {
    return content_event(parse_payload_text(json));
}

bool is_present(const ordered_json& value) {
    switch (value.type()) {
        case ordered_json::value_t::null:
        case ordered_json::value_t::discarded:
            return false;
        case ordered_json::value_t::boolean:
            return value.get<bool>();
        case ordered_json::value_t::number_integer:
        case ordered_json::value_t::number_unsigned:
        case ordered_json::value_t::number_float:
            return value.get<double>() != 0.0;
        case ordered_json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case ordered_json::value_t::array:
        case ordered_json::value_t::object:
        case ordered_json::value_t::binary:
            return !value.empty();
    }
    return true;
}

bool ZelPayloadTemplate::learn(std::string_view json, ChatPiece& piece, bool& has_piece) {
    prefix_.clear();
    suffix_.clear();
    PlainMember read;
    if (!read_plain_content(json, piece, has_piece, key_scratch_, text_scratch_, &read)) {
        return false;
    }
    const bool reasoning = is_word(read.key, "reasoning");
    if (reasoning || is_word(read.key, "data")) {
        prefix_.assign(json.substr(0, read.text_open + 1));
        suffix_.assign(json.substr(read.text_close));
        reasoning_ = reasoning;
    }
    return true;
}

bool ZelPayloadTemplate::read(std::string_view json, ChatPiece& piece, bool& has_piece) {
    std::string_view text;
    if (!read_string_between(json, prefix_, suffix_, NonAscii::plain, text_scratch_, text)) {
        return false;
    }
    has_piece = !text.empty();
    if (has_piece) {
        piece.reasoning = reasoning_;
        take_text(text, text_scratch_, piece);
    }
    return true;
}

namespace {

// Past the line end at `pos` (LF, or CR LF): false when there is none there.
// A CR alone is left to the line splitter, which waits to see what follows it.
bool skip_line_end(std::string_view text, std::size_t& pos) {
    if (pos < text.size() && text[pos] == '\n') {
        ++pos;
        return true;
    }
    if (text.size() - pos >= 2 && text[pos] == '\r' && text[pos + 1] == '\n') {
        pos += 2;
        return true;
    }
    return false;
}

// Past `expected` at `pos`: false when it is not there.
[[gnu::always_inline]] inline bool skip(std::string_view text, std::size_t& pos,
                                        std::string_view expected) {
    if (!bytes_at(text, pos, expected)) {
        return false;
    }
    pos += expected.size();
    return true;
}

}  // namespace

std::size_t ZelStreamReader::read_plain_events(std::string_view text) {
    const std::string_view prefix = parser_.payload_template().answer_prefix();
    const std::string_view suffix = parser_.payload_template().answer_suffix();
    // The bytes before and after the text when the lines end in LF, as
    // nearly every stream has them: one comparison each.
    head_.assign(kDataEvent).append("\ndata: ").append(prefix);
    tail_.assign(suffix).append("\n");
    TextRun texts(text_room_, joined_.content, text.size());
    std::size_t read = 0;
    for (;;) {
        std::size_t pos = read;
        // The event line, then at once its payload line: "data: " (what the
        // parser drops as the field name), the template's bytes around a
        // text whose plain run ends right at the closing quote. The event
        // line starts with no line end, so blank lines before it are looked
        // for only when it is not right here.
        if (!skip(text, pos, head_)) {
            while (skip_line_end(text, pos)) {
                read = pos;  // a blank line between events is nothing to read
            }
            if (!skip(text, pos, head_) &&
                (!skip(text, pos, kDataEvent) || !skip_line_end(text, pos) ||
                 !skip(text, pos, "data: ") || !skip(text, pos, prefix))) {
                return read;
            }
        }
        const std::size_t begin = pos;
        pos = plain_string_run_end(text, begin, NonAscii::plain);
        const std::size_t end = pos;
        if (!skip(text, pos, tail_) && (!skip(text, pos, suffix) || !skip_line_end(text, pos))) {
            return read;
        }
        if (end > begin) {  // an empty text is no piece
            texts.add(text, begin, end);
            joined_.ends.push_back(texts.size());
        }
        read = pos;
    }
}

ZelStreamEvent ZelStreamParser::feed_line(std::string_view line, bool known_utf8) {
    switch (read_line(line, known_utf8)) {
        case Line::piece:
            return piece_;
        case Line::end:
            return take_end();
        case Line::nothing:
            break;
    }
    return std::monostate{};
}

ZelStreamParser::Line ZelStreamParser::read_line(std::string_view line, bool known_utf8) {
    if (line.empty()) {
        return Line::nothing;
    }
    if (!known_utf8 && !utils::is_valid_utf8(line)) {
        throw base::ReplyFormatError("chat event stream line is not valid UTF-8");
    }
    if (expecting_data_) {
        expecting_data_ = false;
        const std::string_view json = drop_characters(line, kFieldNameLength);
        bool has_piece = false;
        if (template_.read(json, piece_, has_piece) || template_.learn(json, piece_, has_piece)) {
            return has_piece ? Line::piece : Line::nothing;
        }
        std::optional<ChatPiece> piece = content_of_payload_tree(json);
        if (!piece) {
            return Line::nothing;
        }
        piece_ = std::move(*piece);
        return Line::piece;
    }
    if (expecting_final_) {
        expecting_final_ = false;
        ordered_json payload = parse_payload_text(drop_characters(line, kFieldNameLength));
        std::string session_id = session_id_of(payload);
        // What is left of a payload line is a JSON object, so it can never
        // also be an event line.
        end_ = ZelStreamEnd{std::move(payload), std::move(session_id)};
        return Line::end;
    }
    if (line == kDataEvent) {
        expecting_data_ = true;  // the line nearly every piece comes after
    } else if (line.starts_with("event")) {
        if (line.find("[DATA]") != std::string_view::npos) {
            expecting_data_ = true;
        }
        if (line.find("[FIN]") != std::string_view::npos) {
            expecting_final_ = true;
        }
    }
    return Line::nothing;
}

}  // namespace nolu::clients
