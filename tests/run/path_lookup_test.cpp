// Whether PATH finds a program. The test creates a file with the executable
// bit in a temporary directory; it is looked up, never run.

#include "run/path_lookup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/temp_env.hpp"

namespace nolu::run {
namespace {

class PathLookupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tool_ = dir_.file("fake-tool");
        std::ofstream(tool_) << "not a real program\n";
        ASSERT_EQ(::chmod(tool_.c_str(), 0755), 0);
        plain_ = dir_.file("plain-file");
        std::ofstream(plain_) << "no executable bit\n";
        ASSERT_EQ(::chmod(plain_.c_str(), 0644), 0);
    }

    testing::TempDir dir_;
    std::string tool_;
    std::string plain_;
};

TEST_F(PathLookupTest, FindsExecutablesInPathDirectories) {
    const std::string path = "/nonexistent-dir:" + dir_.path();
    EXPECT_TRUE(is_on_path("fake-tool", path));
    EXPECT_FALSE(is_on_path("fake-tool", "/nonexistent-dir"));
    EXPECT_FALSE(is_on_path("fake-tool", ""));
    EXPECT_FALSE(is_on_path("plain-file", path));  // not executable
    EXPECT_FALSE(is_on_path("missing", path));
    EXPECT_FALSE(is_on_path("", path));
}

TEST_F(PathLookupTest, ChecksAProgramWithAPathAsGiven) {
    EXPECT_TRUE(is_on_path(tool_, "/nonexistent-dir"));
    EXPECT_FALSE(is_on_path(plain_, "/nonexistent-dir"));
    EXPECT_FALSE(is_on_path(dir_.path(), dir_.path()));  // a directory is not a program
}

}  // namespace
}  // namespace nolu::run
