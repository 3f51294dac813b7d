#include "app/background_jobs.hpp"

#include <algorithm>
#include <array>

#include "safety/carriers.hpp"

namespace nolu::app {
namespace {

// Programs whose purpose is a job that outlives the command line.
constexpr std::array<std::string_view, 3> kDetachers{"nohup", "setsid", "disown"};

bool detaches(const safety::Command& command) {
    return std::any_of(kDetachers.begin(), kDetachers.end(), [&](std::string_view name) {
        return command.program_name() == name || command.wrapped_by(name);
    });
}

}  // namespace

bool starts_background_jobs(std::string_view command) {
    // The parser marks every command of a list that ends in &, groups
    // included: `( … ) &`, `{ …; } &`.
    const safety::Script script = safety::read_commands(command);
    return std::any_of(
        script.commands.begin(), script.commands.end(), [](const safety::Command& c) {
            return c.origin != safety::Origin::remote && (c.background || detaches(c));
        });
}

}  // namespace nolu::app
