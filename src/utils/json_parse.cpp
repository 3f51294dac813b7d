#include "utils/json_parse.hpp"

#include <string>

namespace nolu::utils {
namespace {

using nlohmann::ordered_json;

// Thrown out of the parser's callback: the library does not catch it, so the
// parse stops at the first container past the limit.
struct TooDeep {};

// Whether `text` opens more than `limit` arrays and objects inside each
// other, brackets in strings aside. As far as the text is JSON this is the
// parser's own count, and the parser stops where it stops being JSON, so a
// text this finds shallow enough can go through the plain parser: the
// callback that watches the depth costs more than the scan.
bool nests_deeper_than(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

ordered_json parse_json(std::string_view text) {
    // `depth` counts the containers already open around the one starting.
    const ordered_json::parser_callback_t refuse_deep_nesting =
        [](int depth, ordered_json::parse_event_t event, ordered_json& /*parsed*/) {
            if ((event == ordered_json::parse_event_t::object_start ||
                 event == ordered_json::parse_event_t::array_start) &&
                depth >= kMaxJsonDepth) {
                throw TooDeep{};
            }
            return true;
        };
    try {
        if (!nests_deeper_than(text, kMaxJsonDepth)) {
            return ordered_json::parse(text);
        }
        return ordered_json::parse(text, refuse_deep_nesting);
    } catch (const TooDeep&) {
        throw JsonTextError("JSON nested more than " + std::to_string(kMaxJsonDepth) +
                            " levels deep");
    } catch (const ordered_json::parse_error& e) {
        throw JsonTextError(e.what(), e.byte);
    } catch (const ordered_json::exception& e) {
        throw JsonTextError(e.what());
    }
}

}  // namespace nolu::utils
