#include "config/platform_config.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/env.hpp"
#include "base/errors.hpp"
#include "base/paths.hpp"

namespace nolu::config {
namespace {

struct CatalogueEntry {
    std::string_view key;
    std::string_view message;
};

constexpr std::array<CatalogueEntry, 8> kCatalogue{{
    {"CONFIG_ERROR",
     "nolu_agent: 加载配置的过程中出现了错误，请检查 ~/.nolu_agent/config.txt 是否为 json "
     "格式。\n"},
    {"NETWORK_ERROR", "nolu_agent: 遇到了网络问题，请稍后再试。\n"},
    {"UNKNOWN_ERROR", "nolu_agent: 遇到了未知错误，请稍后再试。\n"},
    {"MISSING_AKSK",
     "nolu_agent: 启动失败，请检查环境变量中的 NOLU_AGENT_ACCESS_KEY 和 NOLU_AGENT_SECRET_KEY "
     "是否配置正确。\n"},
    {"AI_SERVICE_400", "nolu_agent: 服务端遇到了未知问题，请稍后再试。\n"},
    {"AI_SERVICE_401",
     "nolu_agent: 鉴权失败，请检查环境变量中的 NOLU_AGENT_ACCESS_KEY 和 NOLU_AGENT_SECRET_KEY "
     "是否配置正确。\n"},
    {"AI_SERVICE_429", "nolu_agent: 您的 access key 已经超出使用限额，请稍后再试。\n"},
    {"AI_SERVICE_500", "nolu_agent: 服务端遇到了未知问题，请稍后再试。\n"},
}};

constexpr std::string_view kFallback = "nolu_agent 遇到了未知问题，请稍后再试。\n";

}  // namespace

PlatformConfig::PlatformConfig() {
    const std::string home = base::home_directory();
    config_dir_ = home + (home.back() == '/' ? "" : "/") + ".nolu_agent";
    std::error_code ec;
    if (std::filesystem::exists(config_dir_, ec)) {
        return;
    }
    // Only the program's own directory is made: a home that does not exist
    // is a mistake in HOME, not a path to build.
    if (!std::filesystem::is_directory(home, ec)) {
        throw base::ConfigError("cannot create " + config_dir_ + ": the home directory " + home +
                                " does not exist");
    }
    // Private: the access log inside holds every prompt and command.
    if (::mkdir(config_dir_.c_str(), 0700) != 0 && errno != EEXIST) {
        throw base::ConfigError("cannot create " + config_dir_ + ": " +
                                std::generic_category().message(errno));
    }
}

std::string PlatformConfig::err_msg(std::string_view error_type) {
    for (const auto& entry : kCatalogue) {
        if (entry.key == error_type) {
            return std::string(entry.message);
        }
    }
    return std::string(kFallback);
}

std::pair<std::string, std::string> PlatformConfig::get_aksk() {
    return {base::env_text("NOLU_AGENT_ACCESS_KEY"), base::env_text("NOLU_AGENT_SECRET_KEY")};
}

}  // namespace nolu::config
