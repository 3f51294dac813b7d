#include "run/path_lookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace nolu::run {
namespace {

bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool is_on_path(std::string_view program, std::string_view path_env) {
    if (program.empty()) {
        return false;
    }
    if (program.find('/') != std::string_view::npos) {
        return is_executable_file(std::string(program));
    }
    std::size_t start = 0;
    while (start <= path_env.size()) {
        auto end = path_env.find(':', start);
        if (end == std::string_view::npos) {
            end = path_env.size();
        }
        const auto directory = path_env.substr(start, end - start);
        std::string candidate(directory.empty() ? "." : directory);
        candidate += '/';
        candidate += program;
        if (is_executable_file(candidate)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace nolu::run
