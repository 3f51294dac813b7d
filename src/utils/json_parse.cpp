#include "utils/json_parse.hpp"

#include <string>

namespace nolu::utils {
namespace {

using nlohmann::ordered_json;

// Thrown out of the parser's callback: the library does not catch it, so the
// parse stops at the first container past the limit.
struct TooDeep {};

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
