// The rule table checks itself: every entry's examples are classified as
// the entry says, and no program belongs to two entries. The classifier only
// reads text; nothing here runs any of these commands.

#include "safety/rule_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "safety/classifier.hpp"

namespace nolu::safety {
namespace {

// Skips empty pieces, so doubled or trailing spaces in a rule's program list never produce an
// empty program name.
std::vector<std::string_view> split(std::string_view list) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < list.size()) {
        auto end = list.find(' ', at);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        if (end > at) {
            out.push_back(list.substr(at, end - at));
        }
        at = end + 1;
    }
    return out;
}

// Puts each finding on its own indented line. When there are none it gives " (none)", so a failure
// reads "it got (none)".
std::string shown(const std::vector<Finding>& findings) {
    std::string out;
    for (const auto& f : findings) {
        out += "\n    " + std::string(to_string(f.kind)) + ": " + f.reason;
    }
    return out.empty() ? " (none)" : out;
}

// A flagged example needs at least one finding of the rule's kind, and other kinds may come along.
// A look-alike passes only with no finding of any kind.
TEST(RuleTableTest, EveryExampleIsClassifiedAsItsRuleSays) {
    for (const auto& rule : rule_table()) {
        EXPECT_FALSE(rule.flags.empty()) << rule.name << " has no example to flag";
        EXPECT_FALSE(rule.passes.empty()) << rule.name << " has no look-alike";
        for (const auto command : rule.flags) {
            const auto findings = classify_command(command);
            const bool of_kind = std::any_of(findings.begin(), findings.end(),
                                             [&](const Finding& f) { return f.kind == rule.kind; });
            EXPECT_TRUE(of_kind) << rule.name << ": `" << command << "` should get a "
                                 << to_string(rule.kind) << " finding; it got" << shown(findings);
        }
        for (const auto command : rule.passes) {
            const auto findings = classify_command(command);
            EXPECT_TRUE(findings.empty())
                << rule.name << ": `" << command << "` should pass; it got" << shown(findings);
        }
    }
}

TEST(RuleTableTest, EachProgramBelongsToOneRule) {
    std::map<std::string_view, std::string_view> owner;
    for (const auto& rule : rule_table()) {
        // Each rule sets exactly one of the four check pointers. Only a rule with a program check
        // may list programs or a pattern.
        const int kinds_of_check =
            (rule.check != nullptr ? 1 : 0) + (rule.command_check != nullptr ? 1 : 0) +
            (rule.line_check != nullptr ? 1 : 0) + (rule.unnamed_check != nullptr ? 1 : 0);
        EXPECT_EQ(kinds_of_check, 1) << rule.name << " must have exactly one check";
        EXPECT_TRUE(rule.check != nullptr || (rule.programs.empty() && rule.pattern == nullptr))
            << rule.name << " names programs but has no check of a program";
        for (const auto program : split(rule.programs)) {
            // emplace fails when a program is already owned, and `at` then names the first owner,
            // so the message shows both rules.
            const auto [at, inserted] = owner.emplace(program, rule.name);
            EXPECT_TRUE(inserted) << program << " is named by " << at->second << " and "
                                  << rule.name;
        }
    }
    // A listed program is not also taken by another rule's pattern.
    for (const auto& rule : rule_table()) {
        if (rule.pattern == nullptr) {
            continue;
        }
        for (const auto& [program, listed_by] : owner) {
            // The pattern is called with the program as both of its arguments, the same form the
            // final loop passes to rule_for.
            EXPECT_FALSE(rule.pattern(program, program))
                << program << " is named by " << listed_by << " and matched by " << rule.name;
        }
    }
    // And every listed program leads to its own rule.
    for (const auto& [program, listed_by] : owner) {
        // rule_for must return the listing rule itself, so no other rule can claim a listed
        // program first.
        const Rule* found = rule_for(program, program);
        ASSERT_NE(found, nullptr) << program;
        EXPECT_EQ(found->name, listed_by) << program;
    }
}

}  // namespace
}  // namespace nolu::safety
