#include "base/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "base/errors.hpp"

namespace nolu::base {

std::string choose_home_directory(
    const char* home, const std::function<std::optional<std::string>()>& password_home) {
    if (home != nullptr && *home != '\0') {
        if (*home != '/') {
            throw ConfigError(std::string("HOME is not an absolute path (\"") + home +
                              "\"): set it to your home directory");
        }
        return home;
    }
    // Without HOME (a service, `env -i`), the files belong in the user's own
    // home, not at the top of the file system.
    if (const auto from_database = password_home();
        from_database && !from_database->empty() && from_database->front() == '/') {
        return *from_database;
    }
    throw ConfigError("HOME is not set and the password database names no home for this user");
}

std::string home_directory() {
    return choose_home_directory(std::getenv("HOME"), []() -> std::optional<std::string> {
        std::array<char, 16384> buffer{};
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
            found == nullptr || found->pw_dir == nullptr) {
            return std::nullopt;
        }
        return std::string(found->pw_dir);
    });
}

std::string expand_user(const std::string& path) {
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) {
        return path;
    }
    return home_directory() + path.substr(1);
}

}  // namespace nolu::base
