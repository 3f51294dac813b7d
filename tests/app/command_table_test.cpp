// The command table is the one list of command words and their parameters;
// the bash completion, the man page and the README must list the same. A
// command added to the table and forgotten in one of them fails here.

#include "app/command_table.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace nolu::app {
namespace {

// Reads the whole file relative to the source tree. A missing file fails the check but still
// returns "", so the assertions that follow fail too.
std::string source_file(const std::string& relative) {
    std::ifstream in(std::string(NOLU_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << relative;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> split_words(const std::string& text) {
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Keeps table order, so a vector comparison checks order as well, while the set comparisons check
// membership only.
std::vector<std::string> table_words() {
    std::vector<std::string> words;
    for (const auto& command : command_words()) {
        words.push_back(command.word);
    }
    return words;
}

TEST(CommandTable, HoldsTheSixWordsAndTheirParameters) {
    std::map<std::string, std::vector<std::string>> table;
    for (const auto& command : command_words()) {
        // A duplicate word would overwrite its entry, and the map comparison then fails on the
        // lost parameters.
        table[command.word] = command.params;
    }
    const std::map<std::string, std::vector<std::string>> expected = {
        {"help", {}},
        {"cmd", {"user_input", "model"}},
        {"chat", {"prompt", "model"}},
        {"code", {"user_input", "model"}},
        {"not_found", {"prompt"}},
        {"version", {}},
    };
    EXPECT_EQ(table, expected);
}

TEST(CommandTable, BashCompletionOffersItsWordsAndOptions) {
    const std::string script = source_file("packaging/completion/nolu-agent.bash");
    std::smatch m;
    // Captures the single-quoted word list of "local commands=" and requires it in table order.
    ASSERT_TRUE(std::regex_search(script, m, std::regex(R"(local commands='([^']*)')")));
    EXPECT_EQ(split_words(m[1]), table_words());

    // Each "[word]='--x --y'" entry of the options table.
    std::map<std::string, std::vector<std::string>> options;
    // Each entry must start its own line: "[word]='...'".
    const std::regex option_entry(R"(\n\s*\[([a-z_]+)\]='([^']*)')");
    for (auto it = std::sregex_iterator(script.begin(), script.end(), option_entry);
         it != std::sregex_iterator(); ++it) {
        options[(*it)[1].str()] = split_words((*it)[2]);
    }
    std::map<std::string, std::vector<std::string>> expected;
    std::set<std::string> valued;
    for (const auto& command : command_words()) {
        for (const auto& param : command.params) {
            // Parameters come before flags, in table order. Only a word with at least one
            // parameter or flag gets an entry, so the script must leave out every other word.
            expected[command.word].push_back("--" + param);
            valued.insert("--" + param);
        }
        for (const auto& flag : command.flags) {
            expected[command.word].push_back("--" + flag);
        }
    }
    EXPECT_EQ(options, expected);

    // After an option that takes a value, nothing is offered.
    ASSERT_TRUE(
        std::regex_search(script, m, std::regex(R"(case \$prev in\n\s*([-a-z_| ]+)\) return 0)")));
    const auto listed = split_words(std::regex_replace(m[1].str(), std::regex("\\|"), " "));
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), valued);
}

TEST(CommandTable, ManPageNamesEveryWordInSynopsisAndCommands) {
    const std::string page = source_file("packaging/man/nolu-agent.1");
    const auto section = [&](const std::string& name) {
        // Takes the text from one ".SH" heading to the next; for the last section, `end` is npos
        // and the rest of the page is taken.
        const auto start = page.find("\n.SH " + name + "\n");
        EXPECT_NE(start, std::string::npos) << name;
        const auto end = page.find("\n.SH ", start + 1);
        return page.substr(start, end - start);
    };
    std::set<std::string> synopsis;
    const std::string synopsis_text = section("SYNOPSIS");
    // Man source escapes the hyphen, so synopsis lines read ".B nolu\-agent word".
    const std::regex synopsis_line(R"(\n\.B nolu\\-agent ([a-z_]+))");
    for (auto it = std::sregex_iterator(synopsis_text.begin(), synopsis_text.end(), synopsis_line);
         it != std::sregex_iterator(); ++it) {
        synopsis.insert((*it)[1]);
    }
    std::set<std::string> commands;
    const std::string commands_text = section("COMMANDS");
    // An entry is a ".TP" line followed by ".B" or ".BR" and the word.
    const std::regex entry(R"(\n\.TP\n\.BR? ([a-z_]+))");
    for (auto it = std::sregex_iterator(commands_text.begin(), commands_text.end(), entry);
         it != std::sregex_iterator(); ++it) {
        commands.insert((*it)[1]);
    }
    const auto words = table_words();
    const std::set<std::string> expected(words.begin(), words.end());
    EXPECT_EQ(synopsis, expected);
    EXPECT_EQ(commands, expected);
}

TEST(CommandTable, ReadmeCommandTableListsEveryWord) {
    const std::string readme = source_file("README.md");
    const auto start = readme.find("## Commands\n");
    ASSERT_NE(start, std::string::npos);
    // Limited to the "## Commands" section, up to the next "## " heading.
    const std::string part = readme.substr(start, readme.find("\n## ", start + 1) - start);
    std::set<std::string> rows;
    // The row's first cell starts with the backquoted word. Options may follow inside the
    // backquotes, as in "| `cmd --model ...` |", which yields cmd.
    const std::regex row(R"(\n\| `([a-z_]+)[^`]*` \|)");
    for (auto it = std::sregex_iterator(part.begin(), part.end(), row);
         it != std::sregex_iterator(); ++it) {
        rows.insert((*it)[1]);
    }
    const auto words = table_words();
    EXPECT_EQ(rows, std::set<std::string>(words.begin(), words.end()));
}

}  // namespace
}  // namespace nolu::app
