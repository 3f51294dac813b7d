#pragma once

// The values the program brings with it, the catalogue of user-facing failure
// messages, and the credential lookup.

#include <string>
#include <string_view>
#include <utility>

namespace nolu::config {

class PlatformConfig {
  public:
    // Expands the configuration directory and creates it when nothing exists
    // at that path. Throws ConfigError.
    PlatformConfig();

    [[nodiscard]] static std::string_view version() { return "1.0.0-2"; }
    [[nodiscard]] static bool force_aksk() { return true; }
    [[nodiscard]] const std::string& config_dir() const { return config_dir_; }
    [[nodiscard]] static std::string_view exec_name() { return "nolu-agent"; }
    // Placeholder under a reserved example domain: users put their service's
    // address into config.txt.
    [[nodiscard]] static std::string_view ai_provider_url() {
        return "https://nolu-agent.example.com";
    }

    // The catalogue text for `error_type`, or the fallback text.
    [[nodiscard]] static std::string err_msg(std::string_view error_type);

    // (access key, secret key) from the environment; unset gives "".
    [[nodiscard]] static std::pair<std::string, std::string> get_aksk();

  private:
    std::string config_dir_;
};

}  // namespace nolu::config
