// The request texts of the suggestion loop: what a revision carries, in
// which order, and what is left out when the chain grows past its limit.

#include "app/suggestion_requests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nolu::app {
namespace {

// Appended last to every revision request, after all kept steps.
const std::string kClosing =
    "\n\nChange the last suggested command as the last change asks, and keep everything else "
    "it does: do not start over from the request. Answer with the whole changed command.";
// Inserted right after the sentence whenever older steps are dropped to respect the limit.
const std::string kLeftOut = "\n\n(Earlier suggestions and changes are left out.)";

// Formats one step exactly as revision_request does, so expected texts are built from the same
// pieces.
std::string step(const std::string& command, const std::string& instruction) {
    return "\n\nSuggested command:\n" + command + "\n\nChange asked: " + instruction;
}

struct ChainCase {
    const char* name;
    std::string sentence;
    std::vector<RevisionStep> steps;
    std::size_t limit;
    std::string expected;
};

// The limit is compared with the length of the whole text. At exactly all_three.size() nothing is
// dropped; one byte less drops the oldest step and adds kLeftOut. The newest step and the sentence
// are never dropped, even if the result then passes the limit.
TEST(RevisionRequest, CarriesTheSentenceAndEveryStepInOrderWithinTheLimit) {
    const std::string piped = "count these: a\nb\n";
    const std::vector<RevisionStep> three{{"ls -l", "only today"},
                                          {"find . -mtime 0", "with sizes"},
                                          {"find . -mtime 0 -ls", "sorted"}};
    const std::string all_three = piped + step("ls -l", "only today") +
                                  step("find . -mtime 0", "with sizes") +
                                  step("find . -mtime 0 -ls", "sorted") + kClosing;
    const std::string newest_two = piped + kLeftOut + step("find . -mtime 0", "with sizes") +
                                   step("find . -mtime 0 -ls", "sorted") + kClosing;
    const std::vector<ChainCase> cases{
        {"one step",
         "list files",
         {{"ls -l", "only files changed today"}},
         1 << 20,
         "list files" + step("ls -l", "only files changed today") + kClosing},
        {"a chain keeps every step, oldest first", piped, three, 1 << 20, all_three},
        {"exactly at the limit nothing is left out", piped, three, all_three.size(), all_three},
        {"one byte short the oldest step goes first", piped, three, all_three.size() - 1,
         newest_two},
        {"the newest step stays even past the limit", piped, three, 10,
         piped + kLeftOut + step("find . -mtime 0 -ls", "sorted") + kClosing},
        {"the sentence stays whole even past the limit",
         std::string(64, 's'),
         {{"ls", "x"}},
         8,
         std::string(64, 's') + step("ls", "x") + kClosing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(revision_request(c.sentence, c.steps, c.limit), c.expected);
    }
}

// A 512 KiB sentence plus 200 steps of over 4 KiB each cannot fit in 1 MiB, so older steps must be
// dropped.
TEST(RevisionRequest, ALongChainStaysWithinTheLimitAndKeepsTheNewestSteps) {
    constexpr std::size_t kLimit = std::size_t{1024} * 1024;
    const std::string sentence = "sentence " + std::string(512 * 1024, 'p');
    std::vector<RevisionStep> steps;
    for (int i = 0; i < 200; ++i) {
        steps.push_back({"cmd" + std::to_string(i) + " " + std::string(4096, 'c'),
                         "change" + std::to_string(i)});
    }
    const std::string text = revision_request(sentence, steps, kLimit);
    EXPECT_LE(text.size(), kLimit);
    // rfind at position 0 checks that the text starts with the sentence followed at once by
    // kLeftOut.
    EXPECT_EQ(text.rfind(sentence + kLeftOut, 0), 0U);
    EXPECT_NE(text.find(step(steps.back().command, steps.back().instruction) + kClosing),
              std::string::npos);
    EXPECT_EQ(text.find("\ncmd0 "), std::string::npos);
    // What is kept is a run of the newest steps, with nothing missing in between.
    const auto first_kept = text.find("\nSuggested command:\ncmd");
    ASSERT_NE(first_kept, std::string::npos);
    // The marker "\nSuggested command:\ncmd" is 1 + 18 + 1 + 3 = 23 characters, so substr starts
    // at the step number. stoi stops at the space after it.
    const int oldest = std::stoi(text.substr(first_kept + 23));
    std::string expected = sentence + kLeftOut;
    for (std::size_t i = static_cast<std::size_t>(oldest); i < steps.size(); ++i) {
        expected += step(steps[i].command, steps[i].instruction);
    }
    EXPECT_EQ(text, expected + kClosing);
    // And as many as fit: one more would pass the limit.
    const RevisionStep& next_older = steps[static_cast<std::size_t>(oldest) - 1];
    // Shows the kept run is maximal: adding the next older step would pass kLimit.
    EXPECT_GT(text.size() + step(next_older.command, next_older.instruction).size(), kLimit);
}

}  // namespace
}  // namespace nolu::app
