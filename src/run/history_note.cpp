#include "run/history_note.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "base/files.hpp"

namespace nolu::run {
namespace {

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void leave_for_history(const std::string& path, std::string_view command) {
    const std::string dir = directory_of(path);
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) {
        throw std::system_error(errno, std::generic_category(), dir);
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw std::runtime_error(dir + " is not a directory of the user's own, closed to others");
    }
    const base::UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        throw std::system_error(errno, std::generic_category(), path);
    }
    if (!base::write_all(fd.get(), command)) {
        throw std::system_error(errno, std::generic_category(), path);
    }
}

}  // namespace nolu::run
