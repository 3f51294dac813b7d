#include "clients/json_text.hpp"

namespace nolu::clients {

std::string render_json(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace nolu::clients
