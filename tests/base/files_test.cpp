#include "base/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "support/temp_env.hpp"

namespace nolu::base {
namespace {

using nolu::testing::TempDir;

// In a child, closes `closed`, runs ensure_standard_descriptors and opens a
// file; exits 0 when the standard descriptors are /dev/null or untouched and
// the file got a number above 2.
int child_status(const std::vector<int>& closed) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const int fd : closed) {
            ::close(fd);
        }
        ensure_standard_descriptors();
        const int file = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        bool ok = file > 2;
        for (const int fd : closed) {
            std::error_code ec;
            const auto target =
                std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
            ok = ok && !ec && target == "/dev/null";
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EnsureStandardDescriptors, ReopensClosedOnesOnDevNull) {
    for (const auto& closed : std::vector<std::vector<int>>{{}, {0}, {1}, {2}, {0, 2}, {0, 1, 2}}) {
        EXPECT_EQ(child_status(closed), 0) << ::testing::PrintToString(closed);
    }
}

TEST(CreatePrivateDirectories, NewOnes0700ExistingOnesUntouched) {
    const TempDir dir;
    const std::string existing = dir.file("existing");
    ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(existing.c_str(), 0755), 0);
    const mode_t old_mask = ::umask(0022);
    create_private_directories(existing + "/a/b");
    ::umask(old_mask);
    const auto mode = [](const std::string& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(existing), 0755U);
    EXPECT_EQ(mode(existing + "/a"), 0700U);
    EXPECT_EQ(mode(existing + "/a/b"), 0700U);
    create_private_directories(existing + "/a/b");  // already there: fine
    const std::string file = dir.write("file", "x");
    EXPECT_THROW(create_private_directories(file), std::system_error);
    EXPECT_THROW(create_private_directories(file + "/sub"), std::system_error);
}

TEST(ReadSmallFile, RegularFilesUpToTheLimitOnly) {
    const TempDir dir;
    EXPECT_EQ(read_small_file(dir.write("ten", "0123456789"), 10), "0123456789");
    EXPECT_EQ(read_small_file(dir.write("empty", ""), 10), "");
    EXPECT_THROW(static_cast<void>(read_small_file(dir.file("ten"), 9)), std::system_error);
    EXPECT_THROW(static_cast<void>(read_small_file(dir.file("missing"), 10)), std::system_error);
    EXPECT_THROW(static_cast<void>(read_small_file(dir.path(), 10)), std::system_error);
    // Neither a device that never ends nor a FIFO nobody writes to can hang it.
    EXPECT_THROW(static_cast<void>(read_small_file("/dev/zero", 10)), std::system_error);
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(static_cast<void>(read_small_file(fifo, 10)), std::system_error);
}

}  // namespace
}  // namespace nolu::base
