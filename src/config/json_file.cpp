#include "config/json_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
        throw base::ConfigError(shown_path(path) + ": cannot read: " + std::strerror(errno));
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw base::ConfigError(shown_path(path) + ": cannot read");
    }
    try {
        return nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw base::ConfigError(syntax_error_text(path, text, e));
    }
}

std::string shown_path(const std::string& path) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return path;
    }
    std::string prefix(home);
    while (prefix.size() > 1 && prefix.back() == '/') {
        prefix.pop_back();
    }
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path[prefix.size()] == '/') {
        return "~" + path.substr(prefix.size());
    }
    return path;
}

std::string syntax_error_text(const std::string& path, std::string_view text,
                              const nlohmann::json::parse_error& error) {
    // The library says "[json.exception.parse_error.101] parse error at line
    // 3, column 5: syntax error while parsing ...".
    const std::string what = error.what();
    const auto digits_at = [&what](std::size_t pos) {
        std::size_t end = pos;
        while (end < what.size() && what[end] >= '0' && what[end] <= '9') {
            ++end;
        }
        return end;
    };
    constexpr std::string_view kLine = "at line ";
    constexpr std::string_view kColumn = ", column ";
    constexpr std::string_view kColon = ": ";
    const auto line_at = what.find(kLine);
    if (line_at != std::string::npos) {
        const std::size_t line_begin = line_at + kLine.size();
        const std::size_t line_end = digits_at(line_begin);
        if (line_end > line_begin && what.compare(line_end, kColumn.size(), kColumn) == 0) {
            const std::size_t column_begin = line_end + kColumn.size();
            const std::size_t column_end = digits_at(column_begin);
            if (column_end > column_begin && what.compare(column_end, kColon.size(), kColon) == 0) {
                return shown_path(path) + ":" + what.substr(line_begin, line_end - line_begin) +
                       ":" + what.substr(column_begin, column_end - column_begin) + ": " +
                       what.substr(column_end + kColon.size());
            }
        }
    }
    const std::size_t offset = std::min<std::size_t>(error.byte, text.size());
    const std::string_view before = text.substr(0, offset > 0 ? offset - 1 : 0);
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    const auto last_break = before.rfind('\n');
    const std::size_t column =
        before.size() - (last_break == std::string_view::npos ? 0 : last_break + 1) + 1;
    const auto reason = what.find("] ");
    return shown_path(path) + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
           (reason == std::string::npos ? what : what.substr(reason + 2));
}

}  // namespace nolu::config
