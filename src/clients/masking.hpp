#pragma once

// What both clients do to every text of the user's before it leaves the
// machine: mask the secrets in it (utils/secret_mask), and say which kinds
// were masked. The log records of requests are rendered from the masked
// text, so the access log holds no more than the service got.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/secret_mask.hpp"

namespace nolu::clients {

class Masking {
  public:
    using Notice = std::function<void(const std::vector<std::string_view>& kinds)>;

    // Masking switched off: every text goes as it is.
    Masking() = default;
    // `own_secrets` are the program's credentials, masked wherever they
    // appear; `on_masked` hears the kinds masked in each text sent (not
    // called when nothing was masked).
    Masking(bool enabled, std::vector<utils::OwnSecret> own_secrets, Notice on_masked);

    // A text about to be sent, masked; tells `on_masked`.
    [[nodiscard]] std::string outgoing(std::string_view text) const;
    // The same masking without a word: for texts kept to be sent again
    // (a reply in the conversation history).
    [[nodiscard]] std::string quietly(std::string_view text) const;

    [[nodiscard]] bool enabled() const { return enabled_; }

  private:
    bool enabled_ = false;
    std::vector<utils::OwnSecret> own_secrets_;
    Notice on_masked_;
};

}  // namespace nolu::clients
