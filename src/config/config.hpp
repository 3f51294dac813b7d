#pragma once

// The configuration object the rest of the program reads: built-in values,
// config.txt, the credentials, the host facts kept in env.txt and the
// OpenAI-compatible client's environment variables. Read-only once built.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "config/openai_settings.hpp"
#include "config/platform_config.hpp"
#include "utils/secret_mask.hpp"

namespace nolu::config {

// Which AI service answers: the program's own service or an
// OpenAI-compatible chat-completions API (config.txt "AI_PROVIDER").
enum class AiProvider { zel, openai };

class ZelAgentConfig {
  public:
    // Creates the directory and missing files, loads both files and refreshes
    // stale host facts. Throws on any failure (the entry point reports it as a
    // configuration error).
    ZelAgentConfig();

    [[nodiscard]] static std::string_view exec_name() { return PlatformConfig::exec_name(); }
    [[nodiscard]] static std::string_view version() { return PlatformConfig::version(); }
    [[nodiscard]] static bool force_aksk() { return PlatformConfig::force_aksk(); }
    [[nodiscard]] const PlatformConfig& platform_config() const { return platform_config_; }
    [[nodiscard]] const std::string& today() const { return today_; }
    [[nodiscard]] const std::string& conf_path() const { return conf_path_; }
    [[nodiscard]] const std::string& env_path() const { return env_path_; }
    // These two throw StartupError when config.txt holds a value that is not text.
    [[nodiscard]] std::string log_path() const;
    [[nodiscard]] std::string zel_url() const;
    // "AI_PROVIDER": absent or "zel" is the program's own service, "openai"
    // the OpenAI-compatible client; any other value fails the load with
    // ConfigError.
    [[nodiscard]] AiProvider ai_provider() const { return ai_provider_; }
    // "CHAT_MARKDOWN": true renders chat answers as Markdown (where colour
    // is on); absent or false keeps them plain. Any other value fails the
    // load with ConfigError.
    [[nodiscard]] bool chat_markdown() const { return chat_markdown_; }
    // "MASK_SECRETS": whether secrets are masked in what is sent and logged;
    // absent is true, a value that is not true or false fails the load with
    // ConfigError.
    [[nodiscard]] bool mask_secrets() const { return mask_secrets_; }
    [[nodiscard]] const std::string& chat_model() const { return chat_model_; }
    [[nodiscard]] const std::string& cmd_model() const { return cmd_model_; }
    [[nodiscard]] const std::string& code_model() const { return code_model_; }
    [[nodiscard]] const std::string& access_key() const { return access_key_; }
    [[nodiscard]] const std::string& secret_key() const { return secret_key_; }
    [[nodiscard]] const std::string& public_ip() const { return public_ip_; }
    [[nodiscard]] const std::string& os_release() const { return os_release_; }
    [[nodiscard]] const std::string& kernel_release() const { return kernel_release_; }
    // uname's name for the system, asked at start rather than kept in env.txt.
    [[nodiscard]] const std::string& os_name() const { return os_name_; }
    // MODEL, API_KEY, API_BASE_URL and CONTEXT_LENGTH as read at start.
    [[nodiscard]] const OpenAISettings& openai_settings() const { return openai_settings_; }
    // The program's own credentials, masked wherever they appear: one list,
    // so that what is sent and what is logged hide the same values.
    [[nodiscard]] std::vector<utils::OwnSecret> own_secrets() const {
        return {{secret_key_, utils::kOwnSecretKey}, {openai_settings_.api_key, utils::kOwnApiKey}};
    }

    // Problems found that did not stop the load, one line each (an unknown
    // key in config.txt, with the nearest known one).
    [[nodiscard]] const std::vector<std::string>& warnings() const { return warnings_; }

    [[nodiscard]] static std::string error_msg(std::string_view err_type) {
        return PlatformConfig::err_msg(err_type);
    }

    // Today's local date, YYYY-MM-DD.
    [[nodiscard]] static std::string local_date();

  private:
    void _create_default_config() const;
    void load_config();
    [[nodiscard]] static nlohmann::ordered_json _create_env();
    void _create_default_env() const;
    void load_env();
    static void _save_to_file(const nlohmann::ordered_json& data, const std::string& path);
    [[nodiscard]] static nlohmann::ordered_json _get_data_from_file(const std::string& path);

    PlatformConfig platform_config_;
    std::string today_;
    std::string conf_path_;
    std::string env_path_;
    nlohmann::ordered_json log_path_;
    nlohmann::ordered_json zel_url_;
    AiProvider ai_provider_ = AiProvider::zel;
    bool chat_markdown_ = false;
    bool mask_secrets_ = true;
    std::string chat_model_ = "AUTO";
    std::string cmd_model_ = "AUTO";
    std::string code_model_ = "AUTO";
    std::string access_key_;
    std::string secret_key_;
    std::string public_ip_;
    std::string os_release_;
    std::string kernel_release_;
    std::string os_name_;
    OpenAISettings openai_settings_;
    std::vector<std::string> warnings_;
};

// The keys config.txt may hold.
[[nodiscard]] const std::vector<std::string_view>& known_config_keys();

// The entry of `known` closest to `key` (fewest single-character edits,
// letter case ignored; the first of equals).
[[nodiscard]] std::string_view nearest_key(std::string_view key,
                                           const std::vector<std::string_view>& known);

}  // namespace nolu::config
