#pragma once

// The texts of the two requests that act on a suggested command before it
// runs: asking the command endpoint to change it (a revision), and asking
// for an explanation of it. All their wording lives here.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nolu::app {

// One turn of the revision loop: the command that was suggested, and how the
// user asked to change it.
struct RevisionStep {
    std::string command;
    std::string instruction;

    bool operator==(const RevisionStep&) const = default;
};

// The request text for a revision: the user's sentence (with its piped
// text) as it was first sent, then each step, oldest first (the command
// suggested, the change asked of it), then a closing line asking for the last
// command changed as asked rather than a new answer to the sentence. When the
// text would pass `limit` bytes the oldest steps are left out first, with a
// line saying so; the sentence and the newest step are always kept. `steps`
// must not be empty.
[[nodiscard]] std::string revision_request(std::string_view sentence,
                                           const std::vector<RevisionStep>& steps,
                                           std::size_t limit);

// The request text asking what `command` does: each part, what it changes on
// the system, and whether that can be undone.
[[nodiscard]] std::string explanation_request(std::string_view command);

}  // namespace nolu::app
