#include "config/json_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
constexpr std::size_t kMaxFileSize = 1024 * 1024;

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
        throw base::ConfigError(std::string("cannot read ") + path + ": " + e.what());
    }
    try {
        return utils::parse_json(text);
    } catch (const utils::JsonTextError& e) {
        throw base::ConfigError(path + " is not usable JSON: " + e.what());
    }
}

}  // namespace nolu::config
