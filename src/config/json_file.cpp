#include "config/json_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/errors.hpp"

namespace nolu::config {

std::string to_file_form(const nlohmann::ordered_json& data) {
    return data.dump(4, ' ', /*ensure_ascii=*/true);
}

void save_json_file(const nlohmann::ordered_json& data, const std::string& path) {
    std::string text;
    try {
        text = to_file_form(data);
    } catch (const nlohmann::json::exception& e) {
        throw base::ConfigError("cannot write " + path + ": " + e.what());
    }
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        throw base::ConfigError("cannot create a temporary file beside " + path + ": " +
                                std::strerror(errno));
    }
    std::size_t written = 0;
    bool ok = true;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // The files are small and read by people: keep the usual permissions
    // (mkstemp creates 0600) by applying the process umask to 0666.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ok = ok && ::fchmod(fd, 0666 & ~mask) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        std::remove(tmp.c_str());
        throw base::ConfigError("cannot write " + path + ": " + reason);
    }
}

nlohmann::ordered_json read_json_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw base::ConfigError("cannot read " + path);
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw base::ConfigError("cannot read " + path);
    }
    try {
        return nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw base::ConfigError(path + " is not JSON: " + e.what());
    }
}

}  // namespace nolu::config
