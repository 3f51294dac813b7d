#include "app/suggestion_requests.hpp"

namespace nolu::app {
namespace {

constexpr std::string_view kSuggested = "\n\nSuggested command:\n";
constexpr std::string_view kChangeAsked = "\n\nChange asked: ";
constexpr std::string_view kLeftOut = "\n\n(Earlier suggestions and changes are left out.)";
// The model is asked to edit, not to answer the sentence afresh: a revision
// that starts over loses what the earlier steps already settled.
constexpr std::string_view kClosing =
    "\n\nChange the last suggested command as the last change asks, and keep everything "
    "else it does: do not start over from the request. Answer with the whole changed command.";

std::string step_text(const RevisionStep& step) {
    std::string text;
    text.append(kSuggested).append(step.command);
    text.append(kChangeAsked).append(step.instruction);
    return text;
}

}  // namespace

std::string revision_request(std::string_view sentence, const std::vector<RevisionStep>& steps,
                             std::size_t limit) {
    // Newest first, as long as they fit beside the sentence, the closing line
    // and (should any be left out) the line saying so.
    const std::size_t fixed = sentence.size() + kClosing.size();
    std::size_t used = 0;
    std::size_t first_kept = steps.size();
    while (first_kept > 0) {
        const std::size_t size = step_text(steps[first_kept - 1]).size();
        const std::size_t note = first_kept == 1 ? 0 : kLeftOut.size();
        if (first_kept < steps.size() && fixed + used + size + note > limit) {
            break;
        }
        used += size;
        --first_kept;
    }

    std::string request(sentence);
    if (first_kept > 0) {
        request.append(kLeftOut);
    }
    for (std::size_t i = first_kept; i < steps.size(); ++i) {
        request.append(step_text(steps[i]));
    }
    request.append(kClosing);
    return request;
}

std::string explanation_request(std::string_view command) {
    std::string request(
        "Explain this shell command before I run it: what each part of it does, what it "
        "changes on the system, and whether that can be undone.\n\nCommand:\n");
    request.append(command);
    return request;
}

}  // namespace nolu::app
