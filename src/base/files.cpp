/*
 * Low-level descriptor and file helpers built on POSIX calls. Failures are thrown as
 * std::system_error through fail, except in write_all, which returns false, and
 * ensure_standard_descriptors, which reports nothing. UniqueFd closes the descriptor it holds when
 * reset or destroyed, and read_small_file relies on it so every early throw still closes the file.
 */
#include "base/files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace nolu::base {
namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

void ensure_standard_descriptors() noexcept {
    for (int fd = 0; fd <= 2; ++fd) {
        // F_GETFD fails with EBADF only for a descriptor that is not open, so open ones and any
        // other error are left alone.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // open() takes the lowest free number, which is `fd` itself since
        // the ones below it are open by now. Not close-on-exec: these are
        // the standard streams a command inherits.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void create_private_directories(const std::string& path) {
    std::filesystem::path built;
    // Builds the path one component at a time, so "a/b" makes "a" then "a/b". EEXIST is accepted
    // at each step, which is why the final stat must check that the last component really is a
    // directory.
    for (const auto& part : std::filesystem::path(path)) {
        built /= part;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
            fail(errno, "cannot create " + built.string());
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        fail(errno, "cannot create " + path);
    }
    if (!S_ISDIR(st.st_mode)) {
        fail(ENOTDIR, "cannot create " + path);
    }
}

bool write_all(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            // Someone else set the shared descriptor non-blocking: wait, do not drop.
            pollfd ready{fd, POLLOUT, 0};
            static_cast<void>(::poll(&ready, 1, -1));
            continue;
        }
        // A write of zero bytes counts as failure, so the loop cannot spin without progress.
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string read_small_file(const std::string& path, std::size_t limit) {
    // Non-blocking only so that opening a FIFO cannot hang; it is refused below.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        fail(errno, "cannot open " + path);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        fail(errno, "cannot read " + path);
    }
    if (!S_ISREG(st.st_mode)) {
        fail(EINVAL, path + " is not a regular file");
    }
    std::string text;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fail(errno, "cannot read " + path);
        }
        if (n == 0) {
            return text;
        }
        // Checked before appending, so the text never passes limit: with limit 100, a 100-byte
        // file is read whole, while a 101-byte one throws EFBIG.
        if (text.size() + static_cast<std::size_t>(n) > limit) {
            fail(EFBIG, path + " is larger than " + std::to_string(limit) + " bytes");
        }
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

}  // namespace nolu::base
