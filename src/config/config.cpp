#include "config/config.hpp"

#include <array>
#include <ctime>
#include <filesystem>

#include "base/errors.hpp"
#include "config/host_probes.hpp"
#include "config/json_file.hpp"

namespace nolu::config {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

std::string join_path(const std::string& dir, std::string_view name) {
    return (fs::path(dir) / name).string();
}

// Values are taken as they stand; a model name that is not text is used as
// its compact JSON text.
std::string text_or(const ordered_json& obj, const char* key, const char* fallback) {
    if (!obj.contains(key)) {
        return fallback;
    }
    const auto& value = obj.at(key);
    return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string text_setting(const ordered_json& value, std::string_view key, const std::string& file) {
    if (!value.is_string()) {
        throw base::StartupError(std::string(PlatformConfig::exec_name()) + ": the value of \"" +
                                 std::string(key) + "\" in " + file + " is not text");
    }
    return value.get<std::string>();
}

// Not written into the default file: only users who switch need to know it.
AiProvider provider_value(const ordered_json& conf, const std::string& file) {
    const auto it = conf.find("AI_PROVIDER");
    if (it == conf.end()) {
        return AiProvider::zel;
    }
    if (*it == "zel") {
        return AiProvider::zel;
    }
    if (*it == "openai") {
        return AiProvider::openai;
    }
    throw base::ConfigError("\"AI_PROVIDER\" in " + file + " is " + it->dump() +
                            ", not \"zel\" or \"openai\"");
}

}  // namespace

std::string ZelAgentConfig::local_date() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    std::array<char, 16> buffer{};
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), "%Y-%m-%d", &parts);
    return {buffer.data(), n};
}

ZelAgentConfig::ZelAgentConfig()
    : today_(local_date()),
      conf_path_(join_path(platform_config_.config_dir(), "config.txt")),
      env_path_(join_path(platform_config_.config_dir(), "env.txt")),
      log_path_(join_path(platform_config_.config_dir(), "access.log")),
      zel_url_(std::string(PlatformConfig::ai_provider_url())) {
    std::error_code ec;
    if (!fs::exists(conf_path_, ec)) {
        _create_default_config();
    }
    if (!fs::exists(env_path_, ec)) {
        _create_default_env();
    }
    load_config();
    load_env();
}

std::string ZelAgentConfig::log_path() const {
    return text_setting(log_path_, "ZAGENT_LOG_PATH", conf_path_);
}

std::string ZelAgentConfig::zel_url() const {
    return text_setting(zel_url_, "ZAGENT_URL", conf_path_);
}

void ZelAgentConfig::_create_default_config() const {
    ordered_json data = ordered_json::object();
    data["ZAGENT_URL"] = PlatformConfig::ai_provider_url();
    data["ZAGENT_LOG_FILE_PATH"] = log_path_;
    data["CHAT_MODEL"] = "AUTO";
    data["CMD_MODEL"] = "AUTO";
    data["CODE_MODEL"] = "AUTO";
    _save_to_file(data, conf_path_);
}

void ZelAgentConfig::load_config() {
    const ordered_json conf = _get_data_from_file(conf_path_);
    if (!conf.is_object()) {
        throw base::ConfigError(conf_path_ + " does not hold a JSON object");
    }
    // Only for these two keys does "" mean "keep the built-in value".
    for (const auto& [key, member] :
         {std::pair{"ZAGENT_LOG_PATH", &log_path_}, std::pair{"ZAGENT_URL", &zel_url_}}) {
        if (conf.contains(key) && conf.at(key) != "") {
            *member = conf.at(key);
        }
    }
    chat_model_ = text_or(conf, "CHAT_MODEL", "AUTO");
    cmd_model_ = text_or(conf, "CMD_MODEL", "AUTO");
    code_model_ = text_or(conf, "CODE_MODEL", "AUTO");
    ai_provider_ = provider_value(conf, conf_path_);
    std::tie(access_key_, secret_key_) = PlatformConfig::get_aksk();
}

ordered_json ZelAgentConfig::_create_env() {
    ordered_json env = ordered_json::object();
    env["ZAGENT_SOURCE_IP"] = get_public_ip();
    env["ZAGENT_OS_RELEASE"] = get_os_release();
    env["ZAGENT_KERNEL_RELEASE"] = get_kernel_release();
    return env;
}

void ZelAgentConfig::_create_default_env() const {
    ordered_json env = _create_env();
    env["updated_at"] = today_;
    _save_to_file(env, env_path_);
}

void ZelAgentConfig::load_env() {
    ordered_json env = _get_data_from_file(env_path_);
    if (!env.is_object()) {
        throw base::ConfigError(env_path_ + " does not hold a JSON object");
    }
    std::string updated_at;
    if (env.contains("updated_at")) {
        if (!env.at("updated_at").is_string()) {
            throw base::ConfigError("\"updated_at\" in " + env_path_ + " is not text");
        }
        updated_at = env.at("updated_at").get<std::string>();
    }
    // YYYY-MM-DD sorts as text the way dates sort.
    if (updated_at < today_) {
        env = _create_env();
        env["updated_at"] = today_;
        _save_to_file(env, env_path_);
    }
    public_ip_ = text_or(env, "ZAGENT_SOURCE_IP", "");
    kernel_release_ = text_or(env, "ZAGENT_KERNEL_RELEASE", "");
    os_release_ = text_or(env, "ZAGENT_OS_RELEASE", "");
}

void ZelAgentConfig::_save_to_file(const ordered_json& data, const std::string& path) {
    save_json_file(data, path);
}

ordered_json ZelAgentConfig::_get_data_from_file(const std::string& path) {
    return read_json_file(path);
}

}  // namespace nolu::config
