#include "clients/json_text.hpp"

#include "base/errors.hpp"
#include "utils/json_parse.hpp"

namespace nolu::clients {

std::string render_json(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string excerpt(std::string_view text) {
    static constexpr std::size_t kLimit = 200;
    return std::string(text.substr(0, kLimit));
}

nlohmann::ordered_json parse_reply_json(std::string_view text, std::string_view what) {
    try {
        return utils::parse_json(text);
    } catch (const utils::JsonTextError& e) {
        throw base::ReplyFormatError(std::string(what) + " is not usable JSON (" + e.what() +
                                     "): " + excerpt(text));
    }
}

}  // namespace nolu::clients
