#pragma once

// File paths as users write them in settings, and the home directory they
// start from.

#include <functional>
#include <optional>
#include <string>

namespace nolu::base {

// The home directory from `home` (the value of HOME; null when unset): HOME
// when it is set and not empty, else what `password_home` (the password
// database's entry for this user) says. Throws ConfigError when HOME is a
// relative path, which would put the program's files wherever it happens to
// be started, or when neither names a home.
[[nodiscard]] std::string choose_home_directory(
    const char* home, const std::function<std::optional<std::string>()>& password_home);

// choose_home_directory() for this process: its HOME and getpwuid(getuid()).
[[nodiscard]] std::string home_directory();

// Expands a leading "~" (alone or before "/") to home_directory(); "~user"
// and any other path are returned unchanged.
[[nodiscard]] std::string expand_user(const std::string& path);

}  // namespace nolu::base
