#include "config/config.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <numeric>

#include "base/errors.hpp"
#include "base/local_time.hpp"
#include "config/host_probes.hpp"
#include "config/json_file.hpp"

namespace nolu::config {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// True unless the path certainly names nothing; a path that cannot even be
// looked at (a directory without permission) counts as existing, so reading
// it reports the failure.
bool entry_exists(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    return status.type() != fs::file_type::not_found;
}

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
    throw base::ConfigError(shown_path(file) + ": \"AI_PROVIDER\" is " + it->dump() +
                            ", not \"zel\" or \"openai\"");
}

// A switch in config.txt: `fallback` when absent, a ConfigError when not
// true or false. Neither switch is written into the default file.
bool flag_value(const ordered_json& conf, const char* key, bool fallback, const std::string& file) {
    const auto it = conf.find(key);
    if (it == conf.end()) {
        return fallback;
    }
    if (!it->is_boolean()) {
        throw base::ConfigError(shown_path(file) + ": \"" + key + "\" is " + it->dump() +
                                ", not true or false");
    }
    return it->get<bool>();
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const bool same = std::toupper(static_cast<unsigned char>(a[i - 1])) ==
                              std::toupper(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

const std::vector<std::string_view>& known_config_keys() {
    static const std::vector<std::string_view> keys{
        "ZAGENT_URL", "ZAGENT_LOG_PATH", "ZAGENT_LOG_FILE_PATH", "CHAT_MODEL",  "CMD_MODEL",
        "CODE_MODEL", "AI_PROVIDER",     "CHAT_MARKDOWN",        "MASK_SECRETS"};
    return keys;
}

std::string_view nearest_key(std::string_view key, const std::vector<std::string_view>& known) {
    std::string_view best;
    std::size_t best_distance = 0;
    for (const auto candidate : known) {
        const std::size_t distance = edit_distance(key, candidate);
        if (best.empty() || distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

std::string ZelAgentConfig::local_date() { return base::local_time_now("%Y-%m-%d"); }

ZelAgentConfig::ZelAgentConfig()
    : today_(local_date()),
      conf_path_(join_path(platform_config_.config_dir(), "config.txt")),
      env_path_(join_path(platform_config_.config_dir(), "env.txt")),
      log_path_(join_path(platform_config_.config_dir(), "access.log")),
      zel_url_(std::string(PlatformConfig::ai_provider_url())) {
    // Only a path where nothing at all exists gets a default file: a symlink,
    // even a dangling one, is the user's and is read (or fails to be read).
    if (!entry_exists(conf_path_)) {
        _create_default_config();
    }
    if (!entry_exists(env_path_)) {
        _create_default_env();
    }
    load_config();
    load_env();
    os_name_ = get_os_name();
    openai_settings_ = read_openai_settings();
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
    static_cast<void>(create_json_file(data, conf_path_));
}

void ZelAgentConfig::load_config() {
    const ordered_json conf = _get_data_from_file(conf_path_);
    if (!conf.is_object()) {
        throw base::ConfigError(shown_path(conf_path_) + ": not a JSON object");
    }
    // A misspelt key would be ignored without a word: say so, and go on.
    for (const auto& item : conf.items()) {
        const std::string& key = item.key();
        const auto& known = known_config_keys();
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            warnings_.push_back("warning: " + shown_path(conf_path_) + ": unknown key \"" + key +
                                "\" (did you mean \"" + std::string(nearest_key(key, known)) +
                                "\"?)");
        }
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
    // Rendering is for those who ask; secrets are masked unless the user says no.
    chat_markdown_ = flag_value(conf, "CHAT_MARKDOWN", false, conf_path_);
    mask_secrets_ = flag_value(conf, "MASK_SECRETS", true, conf_path_);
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
    static_cast<void>(create_json_file(env, env_path_));
}

void ZelAgentConfig::load_env() {
    ordered_json env = _get_data_from_file(env_path_);
    if (!env.is_object()) {
        throw base::ConfigError(shown_path(env_path_) + ": not a JSON object");
    }
    std::string updated_at;
    if (env.contains("updated_at")) {
        if (!env.at("updated_at").is_string()) {
            throw base::ConfigError(shown_path(env_path_) + ": \"updated_at\" is " +
                                    env.at("updated_at").type_name() + ", not text");
        }
        updated_at = env.at("updated_at").get<std::string>();
    }
    // Any other date is stale, a date in the future too: a clock that was
    // wrong once must not freeze the host facts.
    if (updated_at != today_) {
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
