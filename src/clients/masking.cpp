#include "clients/masking.hpp"

#include <utility>

namespace nolu::clients {

Masking::Masking(bool enabled, std::vector<utils::OwnSecret> own_secrets, Notice on_masked)
    : enabled_(enabled), own_secrets_(std::move(own_secrets)), on_masked_(std::move(on_masked)) {}

std::string Masking::outgoing(std::string_view text) const {
    if (!enabled_) {
        return std::string(text);
    }
    utils::MaskResult result = utils::mask_secrets(text, own_secrets_);
    if (!result.kinds.empty() && on_masked_) {
        on_masked_(result.kinds);
    }
    return std::move(result.text);
}

std::string Masking::quietly(std::string_view text) const {
    if (!enabled_) {
        return std::string(text);
    }
    return std::move(utils::mask_secrets(text, own_secrets_).text);
}

}  // namespace nolu::clients
