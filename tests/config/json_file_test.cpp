#include "config/json_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/errors.hpp"

namespace nolu::config {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nolu-json-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path dir_;
};

// Expected texts were produced with Python's json.dumps(obj, indent=4).
TEST(ToFileForm, MatchesTheReferenceLayout) {
    ordered_json data = ordered_json::object();
    data["ZAGENT_URL"] = "https://h/x";
    data["path"] = "/home/用户/😀";
    data["quote"] = "a\"b\\c\td\x01";
    EXPECT_EQ(to_file_form(data),
              "{\n"
              "    \"ZAGENT_URL\": \"https://h/x\",\n"
              "    \"path\": \"/home/\\u7528\\u6237/\\ud83d\\ude00\",\n"
              "    \"quote\": \"a\\\"b\\\\c\\td\\u0001\"\n"
              "}");
    EXPECT_EQ(to_file_form(ordered_json::object()), "{}");
}

TEST_F(TempDir, SaveReplacesContentAtomicallyAndLeavesNoTemporaryFile) {
    const fs::path target = dir_ / "env.txt";
    std::ofstream(target) << "old content that is much longer than the new one";
    ordered_json data = ordered_json::object();
    data["k"] = "v";
    save_json_file(data, target.string());
    EXPECT_EQ(slurp(target), "{\n    \"k\": \"v\"\n}");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    EXPECT_EQ(read_json_file(target.string()), data);
}

TEST_F(TempDir, FailuresAreConfigErrors) {
    EXPECT_THROW((void)read_json_file((dir_ / "missing.txt").string()), base::ConfigError);
    std::ofstream(dir_ / "bad.txt") << "{not json";
    EXPECT_THROW((void)read_json_file((dir_ / "bad.txt").string()), base::ConfigError);
    EXPECT_THROW(save_json_file(ordered_json::object(), (dir_ / "no-such-dir" / "x.txt").string()),
                 base::ConfigError);
    ordered_json invalid_utf8 = ordered_json::object();
    invalid_utf8["k"] = std::string("\xff");
    EXPECT_THROW(save_json_file(invalid_utf8, (dir_ / "x.txt").string()), base::ConfigError);
    EXPECT_FALSE(fs::exists(dir_ / "x.txt"));
}

}  // namespace
}  // namespace nolu::config
