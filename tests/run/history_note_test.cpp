// Leaving the accepted command for the shell's history: only a new file in a
// private directory is ever written; anything else is refused untouched.

#include "run/history_note.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_env.hpp"

namespace nolu::run {
namespace {

using testing::TempDir;

// written is true only when leave_for_history should succeed; every other case must throw.
struct NoteCase {
    const char* name;
    // Prepares the directory; returns the path to pass.
    std::function<std::string(const TempDir&)> prepare;
    bool written;
};

TEST(LeaveForHistory, WritesOnlyANewFileInAPrivateDirectory) {
    // Two lines with a comment, to show the file receives the command exactly as given.
    const std::string command = "cd /tmp &&\nls -l  # two lines, one entry";
    const std::vector<NoteCase> cases{
        {"a new file in a private directory",
         [](const TempDir& dir) { return dir.file("command"); }, true},
        {"a file that exists already is left as it was",
         [](const TempDir& dir) { return dir.write("command", "earlier\n"); }, false},
        {"a symbolic link is not followed",
         [](const TempDir& dir) {
             const std::string target = dir.write("history", "kept\n");
             // The link's target is the "history" file, which the check below searches for the
             // command.
             std::filesystem::create_symlink(target, dir.file("command"));
             return dir.file("command");
         },
         false},
        {"a directory others may enter is refused",
         [](const TempDir& dir) {
             ::chmod(dir.path().c_str(), 0755);
             return dir.file("command");
         },
         false},
        {"a directory that is not there is refused",
         [](const TempDir& dir) { return dir.file("gone/command"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::string path = c.prepare(dir);
        // symlink_status does not follow links, so a link counts as existing. Reading through it
        // records the target's content.
        const auto before = std::filesystem::exists(std::filesystem::symlink_status(path))
                                ? std::optional<std::string>(TempDir::read(path))
                                : std::nullopt;
        if (c.written) {
            leave_for_history(path, command);
            // The content must equal the command byte for byte, with no newline appended.
            EXPECT_EQ(TempDir::read(path), command);
            struct stat info {};
            ASSERT_EQ(::stat(path.c_str(), &info), 0);
            // Only owner read and write may be set.
            EXPECT_EQ(info.st_mode & 0777U, 0600U);
        } else {
            EXPECT_THROW(leave_for_history(path, command), std::exception);
            if (before) {
                // A refused call leaves an existing file or link target unchanged.
                EXPECT_EQ(TempDir::read(path), *before);
            }
            EXPECT_EQ(TempDir::read(dir.file("history")).find("ls -l"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace nolu::run
