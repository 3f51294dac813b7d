#pragma once

// Descriptors and files the way this program wants them: every descriptor it
// opens is close-on-exec, so the command the user accepts inherits only its
// standard streams, and what it creates under the user's home is private.

#include <cstddef>
#include <string>
#include <string_view>

namespace nolu::base {

// Owns one file descriptor.
class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) noexcept;

  private:
    int fd_;
};

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed. Called
// first thing at start: otherwise the next file opened (the access log, say)
// would become standard output and receive the menu and the command's output.
void ensure_standard_descriptors() noexcept;

// Creates `path` and any missing parents with mode 0700 (before the umask);
// existing directories keep their modes. Throws std::system_error.
void create_private_directories(const std::string& path);

// Writes all of `text` to `fd`, retrying after signals and waiting while a
// non-blocking `fd` is full. False on failure. Async-signal-safe.
[[nodiscard]] bool write_all(int fd, std::string_view text) noexcept;

// The whole content of the regular file `path` (symlinks followed). Throws
// std::system_error when it cannot be opened or read, or when it is not a
// regular file (a FIFO or a device never ends), or is larger than `limit`.
[[nodiscard]] std::string read_small_file(const std::string& path, std::size_t limit);

}  // namespace nolu::base
