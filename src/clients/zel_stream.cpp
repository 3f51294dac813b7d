#include "clients/zel_stream.hpp"

#include "base/errors.hpp"
#include "clients/json_text.hpp"
#include "utils/text.hpp"

namespace nolu::clients {
namespace {

using nlohmann::ordered_json;

// Drops `count` characters (code points of a valid UTF-8 line), not bytes, so
// a multi-byte character in the field name cannot split a character.
std::string_view drop_characters(std::string_view line, std::size_t count) {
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

ordered_json parse_payload(std::string_view line) {
    static constexpr std::size_t kFieldNameLength = 6;  // "data: "
    const std::string_view text = drop_characters(line, kFieldNameLength);
    ordered_json payload = parse_reply_json(text, "chat event payload");
    if (!payload.is_object()) {
        throw base::ReplyFormatError("chat event payload is not a JSON object: " +
                                     std::string(text));
    }
    return payload;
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

ZelStreamEvent content_event(const ordered_json& payload) {
    if (const auto* reasoning = member(payload, "reasoning");
        reasoning != nullptr && is_present(*reasoning)) {
        return ChatPiece{present_text(*reasoning, "reasoning"), true};
    }
    if (const auto* data = member(payload, "data"); data != nullptr && is_present(*data)) {
        return ChatPiece{present_text(*data, "data"), false};
    }
    return std::monostate{};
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

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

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

ZelStreamEvent ZelStreamParser::feed_line(std::string_view line) {
    if (line.empty()) {
        return std::monostate{};
    }
    if (!utils::is_valid_utf8(line)) {
        throw base::ReplyFormatError("chat event stream line is not valid UTF-8");
    }
    if (expecting_data_) {
        expecting_data_ = false;
        return content_event(parse_payload(line));
    }
    if (expecting_final_) {
        expecting_final_ = false;
        ordered_json payload = parse_payload(line);
        std::string session_id = session_id_of(payload);
        // What is left of a payload line is a JSON object, so it can never
        // also be an event line.
        return ZelStreamEnd{std::move(payload), std::move(session_id)};
    }
    if (starts_with(line, "event")) {
        if (line.find("[DATA]") != std::string_view::npos) {
            expecting_data_ = true;
        }
        if (line.find("[FIN]") != std::string_view::npos) {
            expecting_final_ = true;
        }
    }
    return std::monostate{};
}

}  // namespace nolu::clients
