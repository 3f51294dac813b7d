#include "safety/classifier.hpp"

#include <algorithm>
#include <array>

#include "safety/rule_table.hpp"

namespace nolu::safety {
namespace {

// --version followed by a value names a version (cargo yank --version 1.0.0,
// helm uninstall --version 2): the tool is not asked for its own.
bool asks_for_help(std::span<const Word> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool value_follows = i + 1 < args.size() && !args[i + 1].text.starts_with("-");
        if (args[i].text == "--help" || (args[i].text == "--version" && !value_follows)) {
            return true;
        }
    }
    return false;
}

// `$SUDO rm -rf /`: a program taken from a variable may be empty or a
// wrapper, so the words after it are judged as the command.
std::size_t judged_program(const Command& c) {
    std::size_t program = c.program;
    std::vector<std::size_t> ignored;
    while (program + 1 < c.words.size() && c.words[program].is_single_expansion()) {
        program = skip_wrappers(c.words, program + 1, ignored);
    }
    return program;
}

Word with_root(const Word& w, const Word& root) {
    Word out;
    for (std::size_t i = 0; i < w.text.size(); ++i) {
        if (w.text.compare(i, 2, "{}") == 0) {
            out.text += root.text;
            out.quoting += root.quoting;
            ++i;
        } else {
            out.text.push_back(w.text[i]);
            out.quoting.push_back(w.quoting[i]);
        }
    }
    return out;
}

// ROOT/NAME: where a file that -name NAME matches lies, the pattern kept as
// a pattern (find /dev -name 'sd?' finds /dev/sd?).
Word found_under(const Word& root, const Word& name) {
    Word out = root;
    if (!out.text.ends_with("/")) {
        out.text += "/";
        out.quoting += "l";
    }
    out.text += name.text;
    out.quoting.append(name.text.size(), 'u');
    return out;
}

// find ROOT -exec CMD {} \; runs CMD on everything under ROOT unless a test
// such as -name narrows what it matches; with -name, on what the name matches.
void check_find_action(const Invocation& in, Check check, Findings& out) {
    const auto& parent = in.script.commands[in.command().parent];
    const auto shape = find_shape(parent.arguments());
    if (shape.narrowed && shape.names.empty()) {
        check(in, out);
        return;
    }
    // With -name the command meets ROOT/NAME, the pattern kept; without a
    // narrowing test, everything under ROOT.
    for (const auto& root : shape.roots) {
        const Word at = shape.narrowed ? found_under(root, shape.names.front()) : root;
        std::vector<Word> args;
        args.reserve(in.args.size());
        for (const auto& w : in.args) {
            args.push_back(with_root(w, at));
        }
        Invocation over = in;
        over.args = args;
        over.over_tree = !shape.narrowed;
        check(over, out);
    }
}

void check_program(const Script& script, std::size_t index, const Variables& vars, int depth,
                   Findings& out) {
    const auto& c = script.commands[index];
    check_unreadable_program(script, index, vars, depth, out);
    const auto program = judged_program(c);
    if (program >= c.words.size() || c.words[program].has_expansion()) {
        return;
    }
    const auto& written = c.words[program].text;
    const auto name = base_name(written);
    const auto args = std::span<const Word>(c.words).subspan(program + 1);
    if (asks_for_help(args)) {
        return;
    }
    const Invocation in{script, index, name, args, vars, false, depth};
    const Rule* rule = rule_for(name, written);
    if (rule == nullptr) {
        for (const auto& unnamed : rule_table()) {
            if (unnamed.unnamed_check != nullptr) {
                unnamed.unnamed_check(in, out);
            }
        }
        return;
    }
    const Check check = rule->check;
    if (c.origin == Origin::find_action && c.parent != kNoCommand) {
        check_find_action(in, check, out);
    } else {
        check(in, out);
    }
}

bool is_declaration(std::string_view name) {
    return name == "export" || name == "declare" || name == "local" || name == "readonly" ||
           name == "typeset";
}

// NAME=(a b c): $NAME is the first member, "${NAME[@]}" all of them (kept
// under "NAME[@]"); unknown when a member is.
void remember_array(std::string name, std::string_view members, Variables& vars) {
    std::string all;
    bool known = true;
    std::string first;
    for (const auto& token : syntax::lex(members)) {
        if (token.kind != syntax::TokenKind::word) {
            continue;
        }
        const auto e = expand(token.word, vars);
        known = known && e.unknown.empty();
        all += (all.empty() ? "" : " ") + e.text;
        if (first.empty()) {
            first = e.text;
        }
    }
    if (known) {
        vars.assign(name + "[@]", all);
        vars.assign(std::move(name), first);
    } else {
        vars.assign_unknown(name + "[@]");
        vars.assign_unknown(std::move(name));
    }
}

// NAME=value on its own, or after export/declare/local, sets NAME for the
// commands that follow.
void remember_assignments(const Command& c, Variables& vars) {
    std::span<const Word> words;
    if (!c.has_program()) {
        words = c.words;
    } else if (is_declaration(c.program_name())) {
        words = c.arguments();
    } else {
        return;
    }
    for (const auto& w : words) {
        const auto eq = w.text.find('=');
        if (eq == std::string::npos || eq == 0 || w.quoting[0] == 'l' || w.text.starts_with("-")) {
            continue;
        }
        Word value;
        value.text = w.text.substr(eq + 1);
        value.quoting = w.quoting.substr(eq + 1);
        if (value.text.size() >= 2 && value.text.front() == '(' && value.text.back() == ')' &&
            value.quoting.front() == 'u') {
            remember_array(w.text.substr(0, eq), value.text.substr(1, value.text.size() - 2), vars);
            continue;
        }
        const auto expanded = expand(value, vars);
        auto name = w.text.substr(0, eq);
        if (!name.empty() && name.back() == '+') {
            name.pop_back();
        }
        if (expanded.unknown.empty()) {
            vars.assign(std::move(name), expanded.text);
        } else {
            vars.assign_unknown(std::move(name));
        }
    }
}

void check_command(const Script& script, std::size_t index, Variables& vars, int depth,
                   Findings& out) {
    const auto& c = script.commands[index];
    const Findings::Judging judging(out);
    for (const auto& rule : rule_table()) {
        if (rule.command_check != nullptr) {
            rule.command_check(c, vars, out);
        }
    }
    check_program(script, index, vars, depth, out);
    remember_assignments(c, vars);
}

// for f in /etc/*, for p in $(pgrep .): a word that stands for many (the
// files a pattern matches, the output of a command) is judged in place of
// each plain use of the variable in the body ("$f" reads as /etc/*).
void judge_body_with_word(const Script& script, std::size_t header, std::size_t end,
                          const Word& value, Variables vars, int depth, Findings& out) {
    const auto& name = script.commands[header].loop_variable;
    const auto is_use = [&](const Word& w) {
        return w.text == "$" + name || w.text == "${" + name + "}";
    };
    const auto uses = [&](const Command& c) {
        return std::any_of(c.words.begin(), c.words.end(), is_use) ||
               std::any_of(c.redirects.begin(), c.redirects.end(),
                           [&](const auto& r) { return is_use(r.target); });
    };
    const auto first = script.commands.begin() + static_cast<std::ptrdiff_t>(header + 1);
    if (std::none_of(first, script.commands.begin() + static_cast<std::ptrdiff_t>(end), uses)) {
        return;  // the body never reads the variable: nothing to judge again
    }
    Script copy = script;
    for (std::size_t i = header + 1; i < end; ++i) {
        for (auto& w : copy.commands[i].words) {
            if (is_use(w)) {
                w = value;
            }
        }
        for (auto& r : copy.commands[i].redirects) {
            if (is_use(r.target)) {
                r.target = value;
            }
        }
    }
    for (std::size_t i = header + 1; i < end; ++i) {
        check_command(copy, i, vars, depth, out);
    }
}

// for NAME in a b c; do …; done: the body runs once per word. When every
// word is known, the body is judged with each of them; the commands after
// the header go on with the first (the main pass judges the body with it).
// A word only known when the line runs leaves NAME unknown.
void enter_loop(const Script& script, std::size_t header, Variables& vars, int depth,
                Findings& out) {
    const auto& h = script.commands[header];
    const auto end = std::min(h.loop_end, script.commands.size());
    std::vector<std::string> values;
    bool unknown = false;
    for (const auto& w : h.loop_values) {
        const auto e = expand(w, vars);
        const bool known = e.unknown.empty() && !w.has_expansion();
        if (!known || has_unquoted(w, "*?[")) {
            judge_body_with_word(script, header, end, w, vars, depth, out);
        }
        unknown = unknown || !known;
        values.push_back(e.text);
    }
    if (values.empty() || unknown) {
        vars.assign_unknown(h.loop_variable);
        return;
    }
    for (std::size_t k = 1; k < values.size(); ++k) {
        Variables each = vars;
        each.assign(h.loop_variable, values[k]);
        for (std::size_t i = header + 1; i < end; ++i) {
            check_command(script, i, each, depth, out);
        }
    }
    vars.assign(h.loop_variable, values.front());
}

// Where `cd` moves the shell, as the working directory the paths after it
// are read from ($PWD); unknown when its operand is. Only a cd of the line
// itself counts: one inside $(…) or sh -c '…' moves another shell.
class WorkingDirectory {
  public:
    void before(const Command& c, Variables& vars) {
        while (!saved_.empty() && c.subshells < saved_.back().subshells) {
            vars.assign("PWD", saved_.back().previous);  // the ( … ) that moved has ended
            saved_.pop_back();
        }
    }

    void after(const Command& c, Variables& vars) {
        const auto name = c.program_name();
        if (c.origin != Origin::line || (name != "cd" && name != "pushd") || c.program != 0) {
            return;
        }
        const auto* now = vars.find("PWD");
        saved_.push_back({c.subshells, now != nullptr ? *now : std::string(".")});
        const Word* target = nullptr;
        for (const auto& w : c.arguments()) {
            if (!w.text.starts_with("-") || w.text == "-") {
                target = &w;
                break;
            }
        }
        if (target == nullptr) {
            vars.assign("PWD", "~");
            return;
        }
        const auto e = expand(*target, vars);
        if (!e.unknown.empty() || target->text == "-" || e.text.empty()) {
            vars.assign_unknown("PWD");
            return;
        }
        const bool absolute = e.text.starts_with("/") || e.text.starts_with("~");
        vars.assign("PWD", absolute || now == nullptr ? e.text : *now + "/" + e.text);
    }

  private:
    struct Saved {
        int subshells;
        std::string previous;
    };
    std::vector<Saved> saved_;
};

void classify_into(std::string_view text, int depth, Findings& out) {
    const Script script = read_commands(text);
    Variables vars;
    WorkingDirectory cwd;
    for (std::size_t i = 0; i < script.commands.size(); ++i) {
        const auto& c = script.commands[i];
        cwd.before(c, vars);
        if (!c.loop_variable.empty()) {
            enter_loop(script, i, vars, depth, out);
            continue;
        }
        check_command(script, i, vars, depth, out);
        cwd.after(c, vars);
    }
    for (const auto& rule : rule_table()) {
        if (rule.line_check != nullptr) {
            rule.line_check(script, out);
        }
    }
    // Text the line builds and then runs is read here, where the depth that
    // bounds reading again is known.
    check_built_text(script, depth, out);
}

}  // namespace

// How deep program code may nest command text is bounded where the code is
// read (check_interpreter_code).
void check_command_text(std::string_view text, int depth, Findings& out) {
    classify_into(text, depth, out);
}

std::vector<Finding> classify_command(std::string_view command) {
    Findings findings;
    classify_into(command, 0, findings);
    return findings.take();
}

}  // namespace nolu::safety
