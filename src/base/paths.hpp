#pragma once

// File paths as users write them in settings.

#include <string>

namespace nolu::base {

// Expands a leading "~" (alone or before "/") to $HOME; "~user" and any other
// path are returned unchanged.
[[nodiscard]] std::string expand_user(const std::string& path);

}  // namespace nolu::base
