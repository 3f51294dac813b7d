#include "config/json_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "base/errors.hpp"
#include "base/files.hpp"
#include "utils/json_parse.hpp"

namespace nolu::config {
namespace {

// Both files hold a handful of settings; anything this large is not one.
constexpr std::size_t kMaxFileSize = std::size_t{1024} * 1024;

std::string file_text(const nlohmann::ordered_json& data, const std::string& path) {
    try {
        return to_file_form(data);
    } catch (const nlohmann::json::exception& e) {
        throw base::ConfigError("cannot write " + path + ": " + e.what());
    }
}

// The file a rewrite of `path` replaces: the target of a symlink, so the
// user's link stays a link. `path` itself when it does not resolve.
std::string replaced_file(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

// A temporary file beside `path` holding `text`, created 0600 by mkstemp and
// then given `mode`. Returns its name; throws ConfigError.
std::string write_temporary(const std::string& path, const std::string& text, mode_t mode) {
    std::string tmp = path + ".XXXXXX";
    const base::UniqueFd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (!fd.valid()) {
        throw base::ConfigError("cannot create a temporary file beside " + path + ": " +
                                std::strerror(errno));
    }
    const bool ok =
        base::write_all(fd.get(), text) && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
    if (!ok) {
        const std::string reason = std::strerror(errno);
        std::remove(tmp.c_str());
        throw base::ConfigError("cannot write " + path + ": " + reason);
    }
    return tmp;
}

}  // namespace

std::string to_file_form(const nlohmann::ordered_json& data) {
    return data.dump(4, ' ', /*ensure_ascii=*/true);
}

void save_json_file(const nlohmann::ordered_json& data, const std::string& path) {
    const std::string text = file_text(data, path);
    const std::string target = replaced_file(path);
    // A rewrite keeps the permissions the user gave the file; a new one is
    // private to the user.
    mode_t mode = 0600;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    }
    const std::string tmp = write_temporary(target, text, mode);
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        std::remove(tmp.c_str());
        throw base::ConfigError("cannot write " + path + ": " + reason);
    }
}

bool create_json_file(const nlohmann::ordered_json& data, const std::string& path) {
    const std::string text = file_text(data, path);
    const std::string tmp = write_temporary(path, text, 0600);
    // link() never replaces: whatever appeared at `path` in the meantime,
    // a dangling symlink included, is kept.
    bool created = ::link(tmp.c_str(), path.c_str()) == 0;
    int error = errno;
    struct stat st {};
    if (!created && (error == EPERM || error == EOPNOTSUPP) && ::lstat(path.c_str(), &st) != 0) {
        // A file system without hard links: a rename, after looking first.
        created = std::rename(tmp.c_str(), path.c_str()) == 0;
        error = errno;
    }
    std::remove(tmp.c_str());
    if (!created && error != EEXIST) {
        throw base::ConfigError("cannot create " + path + ": " + std::strerror(error));
    }
    return created;
}

nlohmann::ordered_json read_json_file(const std::string& path) {
    std::string text;
    try {
        text = base::read_small_file(path, kMaxFileSize);
    } catch (const std::system_error& e) {
        throw base::ConfigError(shown_path(path) + ": cannot read: " + e.what());
    }
    try {
        return utils::parse_json(text);
    } catch (const utils::JsonTextError& e) {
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
                              const utils::JsonTextError& error) {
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
    if (error.byte() == 0) {
        return shown_path(path) + ": " + what;  // not a syntax error: too deep
    }
    const std::size_t offset = std::min<std::size_t>(error.byte(), text.size());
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
