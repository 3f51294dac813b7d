#include "base/paths.hpp"

#include "base/env.hpp"

namespace nolu::base {

std::string expand_user(const std::string& path) {
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) {
        return path;
    }
    return env_text("HOME") + path.substr(1);
}

}  // namespace nolu::base
