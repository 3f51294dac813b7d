// The reader with its knowledge of programs: wrappers are looked through and
// the command text that shells, eval, ssh, find -exec, ... carry is read as
// commands of its own. Only text is read; nothing runs.

#include "safety/carriers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace nolu::safety {
namespace {

// "program arg arg" per command, "-" for a command that runs no program.
std::vector<std::string> outline(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& c : read_commands(text).commands) {
        std::string line = c.has_program() ? std::string(c.program_name()) : "-";
        for (const auto& w : c.arguments()) {
            line += " " + w.text;
        }
        out.push_back(line);
    }
    return out;
}

struct OutlineCase {
    std::string_view text;
    std::vector<std::string> commands;
};

TEST(CarriersTest, SplitsLinesIntoCommands) {
    const OutlineCase cases[] = {
        {"ls -la", {"ls -la"}},
        {"a; b && c || d | e & f", {"a", "b", "c", "d", "e", "f"}},
        {"a\nb\n\nc", {"a", "b", "c"}},
        {"echo 'a b' \"c d\" e\\ f", {"echo a b c d e f"}},
        {"echo 'a;b' \"x|y\" \\&", {"echo a;b x|y &"}},
        {"echo $'tab\\there'", {"echo tab\there"}},
        {"ec'h'o hi", {"echo hi"}},
        {"\\rm -rf x", {"rm -rf x"}},
        {"/usr/bin/rm x", {"rm x"}},
        {"sudo -u bob env A=1 nice -n 5 rm x", {"rm x"}},
        {"FOO=1 BAR=2 make", {"make"}},
        {"X=1", {"-"}},
        {"command -v rm", {"-"}},
        {"(cd /tmp && ls)", {"cd /tmp", "ls"}},
        {"{ ls; pwd; }", {"ls", "pwd"}},
        {"if true; then ls; else pwd; fi", {"true", "ls", "pwd"}},
        {"for f in a b; do echo $f; done", {"-", "echo $f"}},
        {"echo $(date) `whoami`", {"echo $(date) `whoami`", "date", "whoami"}},
        {"diff <(ls a) <(ls b)", {"diff <(ls a) <(ls b)", "ls a", "ls b"}},
        {"sh -c 'ls; pwd'", {"sh -c ls; pwd", "ls", "pwd"}},
        {"eval \"ls -l\"", {"eval ls -l", "ls -l"}},
        {"echo '# not a comment' # a comment", {"echo # not a comment"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outline(c.text), c.commands) << c.text;
    }
}

TEST(CarriersTest, FindsTheProgramAfterAWrappersOptions) {
    const OutlineCase cases[] = {
        {"sudo -u root rm x", {"rm x"}},
        {"sudo -uroot rm x", {"rm x"}},
        {"sudo --user root rm x", {"rm x"}},
        {"sudo --user=root -E rm x", {"rm x"}},
        {"sudo -- rm x", {"rm x"}},
        {"sudo -l rm x", {"-"}},
        {"sudo --list", {"-"}},
        {"sudo -e /etc/hosts", {"-"}},
        {"sudo --edit /etc/hosts", {"-"}},  // sudoedit runs no program
        {"sudo --help", {"-"}},
        {"env - rm x", {"rm x"}},
        {"env -i A=1 rm x", {"rm x"}},
        {"env -u HOME --chdir=/tmp rm x", {"rm x"}},
        {"env --version", {"-"}},
        {"nice -n 5 rm x", {"rm x"}},
        {"nice -n5 rm x", {"rm x"}},
        {"timeout 5 rm x", {"rm x"}},
        {"timeout -s KILL -k 1 5 rm x", {"rm x"}},
        {"timeout --signal=KILL 5 rm x", {"rm x"}},
        {"flock /tmp/l rm x", {"rm x"}},
        {"flock -w 3 /tmp/l rm x", {"rm x"}},
        {"flock /tmp/l -c 'rm x'", {"-", "rm x"}},
        {"flock /tmp/l --command 'rm x'", {"-", "rm x"}},
        {"flock -c 'rm x' /tmp/l", {"-", "rm x"}},
        {"xargs -I {} rm {}", {"rm {}"}},
        {"xargs -0 -n 1 rm", {"rm"}},
        {"xargs --replace rm {}", {"rm {}"}},  // --replace[=R]: the word after is the program
        {"ionice -c 3 rm x", {"rm x"}},
        {"ionice -c 3 -p 123", {"-"}},
        {"command rm x", {"rm x"}},
        {"command -V rm", {"-"}},
        {"chroot /mnt rm x", {"rm x"}},
        {"chroot --userspec=a:b /mnt rm x", {"rm x"}},
        {"strace -f -o log -e trace=open rm x", {"rm x"}},
        {"time -f %e rm x", {"rm x"}},
        {"stdbuf -oL -e 0 rm x", {"rm x"}},
        {"taskset 0x1 rm x", {"rm x"}},
        {"taskset -p 1", {"-"}},
        {"chrt -f 10 rm x", {"rm x"}},
        {"exec -a name rm x", {"rm x"}},
        {"doas -u root rm x", {"rm x"}},
        {"watch -n 5 df -h", {"watch -n 5 df -h", "df -h"}},
        {"watch -n5 -d df", {"watch -n5 -d df", "df"}},
        {"ssh -p 22 -i key host rm x", {"ssh -p 22 -i key host rm x", "rm x"}},
        {"ssh -p22 -tt host rm x", {"ssh -p22 -tt host rm x", "rm x"}},
        {"docker exec -it -e A=1 -u root box rm x",
         {"docker exec -it -e A=1 -u root box rm x", "rm x"}},
        {"docker exec --user=root box rm x", {"docker exec --user=root box rm x", "rm x"}},
        // package runners: the package's program, or the runner itself
        {"npx -y -p pkg rm x", {"rm x"}},
        {"pnpm exec rm x", {"rm x"}},
        {"bundle exec rm x", {"rm x"}},
        {"poetry run rm x", {"rm x"}},
        {"bun x rm x", {"rm x"}},
        {"pnpm install rm", {"pnpm install rm"}},
        {"poetry add rm", {"poetry add rm"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outline(c.text), c.commands) << c.text;
    }
}

TEST(CarriersTest, FindsWhereAnInterpreterTakesItsProgram) {
    struct Case {
        std::string_view text;
        ScriptSource source;
        std::string_view word;  // the code or the file name; "" when none
    };
    const Case cases[] = {
        {"sh -c 'rm x'", ScriptSource::argument, "rm x"},
        {"bash -xc 'rm x'", ScriptSource::argument, "rm x"},
        {"bash -c -x 'rm x'", ScriptSource::argument, "rm x"},
        {"bash -o pipefail -c 'rm x'", ScriptSource::argument, "rm x"},
        {"bash +o pipefail -c 'rm x'", ScriptSource::argument, "rm x"},
        {"bash --norc --rcfile f -c 'rm x'", ScriptSource::argument, "rm x"},
        {"sh -c", ScriptSource::none, ""},
        {"sh script.sh a", ScriptSource::file, "script.sh"},
        {"bash +x script.sh", ScriptSource::file, "script.sh"},
        {"sh - script.sh", ScriptSource::file, "script.sh"},
        {"sh -s a b", ScriptSource::standard_input, ""},
        {"sh", ScriptSource::standard_input, ""},
        {"python3 -c 'print(1)'", ScriptSource::argument, "print(1)"},
        {"python3 -u -c 'print(1)' -m x", ScriptSource::argument, "print(1)"},
        {"python3 -uc 'print(1)'", ScriptSource::argument, "print(1)"},
        {"python3 -m http.server", ScriptSource::none, ""},
        {"python3 -W ignore script.py", ScriptSource::file, "script.py"},
        {"python3 -Wignore script.py", ScriptSource::file, "script.py"},
        {"python3 -- script.py", ScriptSource::file, "script.py"},
        {"python3 -", ScriptSource::standard_input, ""},
        {"python3", ScriptSource::standard_input, ""},
        {"perl -e 'x'", ScriptSource::argument, "x"},
        {"perl -ne 'x' f", ScriptSource::argument, "x"},
        {"perl -MFoo -e 'x'", ScriptSource::argument, "x"},
        {"perl -0777 -ne 'x'", ScriptSource::argument, "x"},
        {"perl -l012 -ne 'x'", ScriptSource::argument, "x"},
        {"perl -i.bak -pe 'x' f", ScriptSource::argument, "x"},
        {"perl script.pl", ScriptSource::file, "script.pl"},
        {"ruby -r json -e 'x'", ScriptSource::argument, "x"},
        {"ruby -W script.rb", ScriptSource::file, "script.rb"},  // -W[level]
        {"node -e 'x'", ScriptSource::argument, "x"},
        {"node --eval 'x'", ScriptSource::argument, "x"},
        {"node --require mod app.js", ScriptSource::file, "app.js"},
        {"node -r mod app.js", ScriptSource::file, "app.js"},
        {"php -d a=1 -r 'x'", ScriptSource::argument, "x"},
        {"php -f file.php", ScriptSource::file, "file.php"},
        {"lua -l mod script.lua", ScriptSource::file, "script.lua"},
        {"lua -e 'x'", ScriptSource::argument, "x"},
        {"ls -c x", ScriptSource::not_interpreter, ""},
    };
    for (const auto& c : cases) {
        const Script script = read_commands(c.text);
        ASSERT_FALSE(script.commands.empty()) << c.text;
        const Command& command = script.commands.front();
        const ScriptOf found = script_of(command);
        EXPECT_EQ(found.source, c.source) << c.text;
        if (!c.word.empty()) {
            ASSERT_LT(found.word, command.words.size()) << c.text;
            EXPECT_EQ(command.words[found.word].text, c.word) << c.text;
        }
    }
}

TEST(CarriersTest, MarksWhereReadAgainTextCameFrom) {
    struct Case {
        std::string_view text;
        std::string_view inner;
        Origin origin;
    };
    const Case cases[] = {
        {"echo $(rm x)", "rm", Origin::substitution},
        {"echo `rm x`", "rm", Origin::substitution},
        {"bash -c 'rm x'", "rm", Origin::shell_string},
        {"eval 'rm x'", "rm", Origin::eval_string},
        {"echo 'rm x' | sh", "rm", Origin::piped_text},
        {"sh <<< 'rm x'", "rm", Origin::here_document},
        {"ssh host 'rm x'", "rm", Origin::remote},
        {"find . -exec rm {} \\;", "rm", Origin::find_action},
    };
    for (const auto& c : cases) {
        const Script script = read_commands(c.text);
        bool found = false;
        for (const auto& command : script.commands) {
            if (command.program_name() == c.inner) {
                found = true;
                EXPECT_EQ(command.origin, c.origin) << c.text;
                EXPECT_NE(command.parent, kNoCommand) << c.text;
                EXPECT_GE(command.depth, 1) << c.text;
            }
        }
        EXPECT_TRUE(found) << c.text;
    }
}

}  // namespace
}  // namespace nolu::safety
