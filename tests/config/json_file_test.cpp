/*
 * Tests the JSON config file helpers. to_file_form writes four-space indented JSON with every
 * non-ASCII character escaped. save_json_file replaces a file's content, keeps the existing mode
 * and writes through a symlink. create_json_file writes only where no entry exists. read_json_file
 * reports missing, malformed or too deeply nested files as base::ConfigError, naming the file
 * through shown_path.
 */
#include "config/json_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/errors.hpp"
#include "support/temp_env.hpp"

namespace nolu::config {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Each test gets its own empty temporary directory; dir_ is declared after tmp_ so it is
// initialised from an already created directory.
class JsonFileTest : public ::testing::Test {
  protected:
    static std::string slurp(const fs::path& p) { return nolu::testing::TempDir::read(p.string()); }
    nolu::testing::TempDir tmp_;
    fs::path dir_{tmp_.path()};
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

TEST_F(JsonFileTest, SaveReplacesContentAtomicallyAndLeavesNoTemporaryFile) {
    const fs::path target = dir_ / "env.txt";
    // The old text is longer than the new, so a write that did not truncate would leave trailing
    // bytes and the exact content check would fail.
    std::ofstream(target) << "old content that is much longer than the new one";
    ordered_json data = ordered_json::object();
    data["k"] = "v";
    save_json_file(data, target.string());
    EXPECT_EQ(slurp(target), "{\n    \"k\": \"v\"\n}");
    // Only the target remains, so no helper file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    EXPECT_EQ(read_json_file(target.string()), data);
}

TEST_F(JsonFileTest, FailuresAreConfigErrors) {
    EXPECT_THROW((void)read_json_file((dir_ / "missing.txt").string()), base::ConfigError);
    std::ofstream(dir_ / "bad.txt") << "{not json";
    EXPECT_THROW((void)read_json_file((dir_ / "bad.txt").string()), base::ConfigError);
    // A value nested 100,000 levels deep would overflow the stack when copied.
    std::ofstream(dir_ / "deep.txt")
        << "{\"CHAT_MODEL\": " << std::string(100'000, '[') << std::string(100'000, ']') << "}";
    EXPECT_THROW((void)read_json_file((dir_ / "deep.txt").string()), base::ConfigError);
    EXPECT_THROW(save_json_file(ordered_json::object(), (dir_ / "no-such-dir" / "x.txt").string()),
                 base::ConfigError);
    ordered_json invalid_utf8 = ordered_json::object();
    // A lone 0xff byte is not valid UTF-8, so serialising fails, and the check below shows that no
    // file was created before the failure.
    invalid_utf8["k"] = std::string("\xff");
    EXPECT_THROW(save_json_file(invalid_utf8, (dir_ / "x.txt").string()), base::ConfigError);
    EXPECT_FALSE(fs::exists(dir_ / "x.txt"));
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type.
    return st.st_mode & 07777;
}

TEST_F(JsonFileTest, SaveKeepsTheModeOfTheReplacedFileAndTheSymlinkToIt) {
    // Under umask 0022 a plainly created file would be 0644, so the expected 0600 shows that new
    // files are restricted beyond the umask.
    const mode_t old_mask = ::umask(0022);
    ordered_json data = ordered_json::object();
    data["k"] = "v";
    save_json_file(data, (dir_ / "new.txt").string());
    EXPECT_EQ(mode_of(dir_ / "new.txt"), 0600U);

    std::ofstream(dir_ / "shared.txt") << "{}";
    fs::permissions(dir_ / "shared.txt", static_cast<fs::perms>(0640));
    save_json_file(data, (dir_ / "shared.txt").string());
    EXPECT_EQ(mode_of(dir_ / "shared.txt"), 0640U);

    // Saving through the link must update shared.txt and keep both its 0640 mode and the link
    // itself.
    fs::create_symlink(dir_ / "shared.txt", dir_ / "link.txt");
    data["k"] = "w";
    save_json_file(data, (dir_ / "link.txt").string());
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
    EXPECT_EQ(read_json_file((dir_ / "shared.txt").string()), data);
    EXPECT_EQ(mode_of(dir_ / "shared.txt"), 0640U);
    ::umask(old_mask);
}

TEST_F(JsonFileTest, CreateNeverReplacesAnyEntry) {
    ordered_json data = ordered_json::object();
    data["k"] = "default";
    EXPECT_TRUE(create_json_file(data, (dir_ / "fresh.txt").string()));
    EXPECT_EQ(mode_of(dir_ / "fresh.txt"), 0600U);
    EXPECT_EQ(read_json_file((dir_ / "fresh.txt").string()), data);

    std::ofstream(dir_ / "mine.txt") << "not even JSON";
    // Both a dangling link and a link pointing at itself count as existing entries, so create must
    // refuse them without creating the link's target.
    fs::create_symlink(dir_ / "nowhere.txt", dir_ / "dangling.txt");
    fs::create_symlink(dir_ / "loop.txt", dir_ / "loop.txt");
    for (const char* name : {"mine.txt", "dangling.txt", "loop.txt", "fresh.txt"}) {
        EXPECT_FALSE(create_json_file(ordered_json::object(), (dir_ / name).string())) << name;
    }
    EXPECT_EQ(slurp(dir_ / "mine.txt"), "not even JSON");
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "nowhere.txt"));
    EXPECT_EQ(read_json_file((dir_ / "fresh.txt").string()), data);
    // The four entries and no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 4);
}

TEST_F(JsonFileTest, SyntaxErrorsNameTheFileLineAndColumn) {
    struct Case {
        const char* text;
        const char* where;  // what follows the file name
    };
    // Lines and columns start at 1, so the stray x after two spaces on the third line is 3:3.
    const Case cases[] = {
        {"{\n  \"A\": 1,\n  x\n}", ":3:3: syntax error while parsing object key"},
        {"{\"A\": 1", ":1:8: syntax error while parsing object - unexpected end of input"},
        {"", ":1:1: syntax error while parsing value - unexpected end of input"},
    };
    // With HOME set to the test directory, the message begins with "~/config.txt"; rfind with
    // position 0 works as a prefix check.
    const testing::ScopedEnv home("HOME", dir_.string());
    for (const Case& c : cases) {
        std::ofstream(dir_ / "config.txt", std::ios::trunc) << c.text;
        try {
            (void)read_json_file((dir_ / "config.txt").string());
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const base::ConfigError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(std::string("~/config.txt") + c.where, 0), 0U)
                << e.what();
        }
    }
}

TEST(ShownPath, HomeBecomesTilde) {
    // HOME carries a trailing slash that the prefix match must tolerate; paths outside HOME stay
    // unchanged.
    const testing::ScopedEnv home("HOME", "/home/u/");
    EXPECT_EQ(shown_path("/home/u/.nolu_agent/config.txt"), "~/.nolu_agent/config.txt");
    EXPECT_EQ(shown_path("/home/user2/x"), "/home/user2/x");
    EXPECT_EQ(shown_path("/etc/x"), "/etc/x");
}

}  // namespace
}  // namespace nolu::config
