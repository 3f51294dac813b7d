#include "app/background_jobs.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "safety/carriers.hpp"
#include "syntax/lexer.hpp"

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
    // The `&` after a group, `( … ) &` or `{ …; } &`, ends no simple command,
    // so it is looked for among the line's own operators.
    const std::vector<syntax::Token> tokens = syntax::lex(command);
    if (std::any_of(tokens.begin(), tokens.end(), [](const syntax::Token& t) {
            return t.kind == syntax::TokenKind::op && t.op == "&";
        })) {
        return true;
    }
    const safety::Script script = safety::read_commands(command);
    return std::any_of(
        script.commands.begin(), script.commands.end(), [](const safety::Command& c) {
            return c.origin != safety::Origin::remote && (c.background || detaches(c));
        });
}

}  // namespace nolu::app
