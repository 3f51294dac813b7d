/*
 * Builds a Script, a flat list of Commands, from command text. A Parser walks the tokens of lex(),
 * collecting words and redirections into current_ until an operator makes finish() record the
 * command with its pipeline, background flag, group and function context. Reserved words, for
 * headers, case patterns, [[ tests ]], groups and function definitions are followed with a few
 * state fields (skip_, frames_, loops_, the case flags) instead of a tree. Substitution bodies,
 * and whatever the Reading hooks say a command carries, are parsed by nested Parsers that append
 * to the same Script with a parent index and depth and share one pipeline counter. The default
 * Reading only skips leading assignments to find the program and carries nothing.
 */
#include "syntax/parser.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace nolu::syntax {
namespace {

// Text is read again at most this deep (sh -c "sh -c '…'") and a line holds
// at most this many commands, so hostile input cannot exhaust the stack or
// the memory.
constexpr int kMaxDepth = 8;
// Once reached, finish, end_loop_header and add_carried_command add nothing more; the rest of the
// text is still read.
constexpr std::size_t kMaxCommands = 4096;

// Every byte unquoted; an empty quoting string, as from '', also passes.
bool is_unquoted(const Word& w) {
    return std::all_of(w.quoting.begin(), w.quoting.end(), [](char m) { return m == 'u'; });
}

// One Parser reads one text at one depth; each nested text gets its own Parser writing into the
// same Script.
class Parser {
  public:
    // Takes a pipeline number at once from the counter shared by reference with every nested
    // parser, so numbers stay unique across the whole Script.
    Parser(const Reading& reading, Script& script, std::size_t& next_pipeline, int depth,
           Origin origin, std::size_t parent)
        : reading_(reading),
          script_(script),
          next_pipeline_(next_pipeline),
          depth_(depth),
          origin_(origin),
          parent_(parent),
          pipeline_(next_pipeline_++) {}

    // list_start_ starts at the Script's current size, not 0, since outer parsers' commands are
    // already there. at_ is a member so on_open_paren can consume the token after "(".
    void run(std::string_view text) {
        tokens_ = lex(text);
        list_start_ = script_.commands.size();
        for (at_ = 0; at_ < tokens_.size(); ++at_) {
            Token& token = tokens_[at_];
            if (token.kind == TokenKind::word) {
                on_word(token);
            } else if (token.kind == TokenKind::redirect) {
                on_redirect(token);
            } else {
                on_op(token.op);
            }
        }
        // The last command has no operator after it, so it is closed here.
        finish(false, false);
    }

  private:
    // Parts of the text whose words start no command: for/select headers, [[ … ]], the word after
    // case, and the name after function.
    enum class Skip { none, loop_header, test, case_header, function_name };

    void on_word(Token& token) {
        Word& w = token.word;
        if (skip_ != Skip::none || case_pattern_) {
            on_skipped_word(token);
            return;
        }
        // After "time" or "time -p", a "{" drops those words, so the "{" is then seen as a
        // reserved word that opens a group.
        if (is_unquoted(w) && w.text == "{" && times_group()) {
            current_ = {};  // `time { …; }` times the group; the group's commands run
        }
        // Reserved words count only first in a command and fully unquoted: in "echo if" or "'if'
        // x" the word if is an ordinary word.
        if (current_.words.empty() && is_unquoted(w) && on_reserved_word(w.text)) {
            return;
        }
        current_.words.push_back(std::move(w));
        // Bodies wait in bodies_ until finish gives the command its index, which becomes their
        // parent.
        move_bodies(token);
    }

    // for NAME in WORDS: a command that runs no program, holding the loop's
    // variable and words; its body is known once `done` comes.
    void end_loop_header() {
        // "for x in a b" gives loop variable "x" and values a, b; "for x" alone gives no values.
        // An empty header, as in "for ((i=0; i<3; i++)); do" where "((" is one operator, pushes
        // kNoCommand so the later "done" still pops one entry.
        skip_ = Skip::none;
        if (header_.empty() || script_.commands.size() >= kMaxCommands) {
            loops_.push_back(kNoCommand);
            return;
        }
        Command h;
        h.loop_variable = header_.front().text;
        if (header_.size() > 1 && header_[1].text == "in") {
            h.loop_values.assign(header_.begin() + 2, header_.end());
        }
        h.program = 0;  // no words: no program runs
        h.pipeline = pipeline_;
        h.origin = origin_;
        h.parent = parent_;
        h.depth = depth_;
        h.function = enclosing_function();
        h.subshells = subshells();
        loops_.push_back(script_.commands.size());
        script_.commands.push_back(std::move(h));
        header_.clear();
    }

    // The command so far is the `time` keyword and its options only.
    [[nodiscard]] bool times_group() const {
        // "time -p {" qualifies; a redirection or a non-option word after time does not.
        const auto& words = current_.words;
        return !words.empty() && words.front().text == "time" && current_.redirects.empty() &&
               std::all_of(words.begin() + 1, words.end(),
                           [](const Word& w) { return w.text.starts_with("-"); });
    }

    void on_skipped_word(Token& token) {
        const std::string& t = token.word.text;
        // These words never reach finish, so their substitutions are parsed now.
        read_bodies_now(token);
        if (skip_ == Skip::loop_header) {
            if (t == "do" && is_unquoted(token.word)) {
                end_loop_header();
            } else {
                header_.push_back(token.word);
            }
            return;
        }
        // Every word up to "]]" is ignored, and so are operators, since on_op returns early in
        // this mode.
        if (skip_ == Skip::test && t == "]]") {
            skip_ = Skip::none;
        } else if (skip_ == Skip::case_header && t == "in") {
            skip_ = Skip::none;
            case_pattern_ = true;
        } else if (skip_ == Skip::function_name) {
            pending_function_ = t;
            script_.functions.push_back(t);
            skip_ = Skip::none;
        } else if (case_pattern_ && t == "esac") {
            end_case();
        }
    }

    // Reserved words at the start of a command; true when consumed.
    bool on_reserved_word(const std::string& t) {
        // while and until push before the ignored-word test, and "done" pops before it, so loops_
        // stays balanced though both words are consumed.
        static constexpr auto kIgnored = std::to_array<std::string_view>(
            {"if", "then", "elif", "else", "while", "until", "do", "!", "coproc", "fi", "done"});
        if (t == "while" || t == "until") {
            loops_.push_back(kNoCommand);  // a loop with no header of its own
        } else if (t == "done" && !loops_.empty()) {
            if (loops_.back() != kNoCommand) {
                // loop_end is the index the next command will take, so the loop's commands lie
                // between its header and that index.
                script_.commands[loops_.back()].loop_end = script_.commands.size();
            }
            loops_.pop_back();
        }
        if (std::find(kIgnored.begin(), kIgnored.end(), t) != kIgnored.end()) {
            return true;
        }
        // Braces are seen here only first in a command, so in "echo }" the "}" stays an argument.
        if (t == "{") {
            open_frame('{');
        } else if (t == "}") {
            pop_frame('{');
        } else if (t == "for" || t == "select") {
            skip_ = Skip::loop_header;
            header_ = {};
        } else if (t == "case") {
            skip_ = Skip::case_header;
            ++case_depth_;
        } else if (t == "esac") {
            end_case();
        } else if (t == "[[") {
            skip_ = Skip::test;
        } else if (t == "function") {
            skip_ = Skip::function_name;
        } else {
            return false;
        }
        return true;
    }

    void end_case() {
        // Clamped at 0 so a stray "esac" cannot make the depth negative.
        case_depth_ = std::max(0, case_depth_ - 1);
        case_pattern_ = false;
    }

    void on_redirect(Token& token) {
        // A redirection inside a skipped part is dropped once its substitutions are parsed.
        if (skip_ != Skip::none || case_pattern_) {
            read_bodies_now(token);
            return;
        }
        current_.redirects.push_back(std::move(token.redirect));
        move_bodies(token);
    }

    void on_op(const std::string& op) {
        // Operators inside [[ ]], after case or after function are ignored, so "[[ a && b ]]" does
        // not split into two commands.
        if (skip_ == Skip::test || skip_ == Skip::case_header || skip_ == Skip::function_name) {
            return;
        }
        if (op == "(") {
            on_open_paren();
        } else if (op == ")") {
            // A ')' while reading patterns closes "a|b)"; otherwise it ends a subshell, and the
            // last command inside is closed before its frame goes.
            if (case_pattern_) {
                case_pattern_ = false;
            } else {
                finish(false, false);
                pop_frame('(');
            }
        } else if (case_pattern_ || op == "((") {
            // `a|b)` and newlines between case patterns; arithmetic runs no program.
        } else if (op == "|" || op == "|&") {
            finish(true, false);
        } else if (op == "&") {
            // The command is closed as background, then its whole list is marked, then a new
            // pipeline starts.
            finish(false, true);
            run_list_in_background();
            new_pipeline();
        } else {
            // ";" or a newline also ends a for header, as in "for x in a b; do".
            if (skip_ == Skip::loop_header && (op == ";" || op == "\n")) {
                end_loop_header();
            }
            finish(false, false);
            new_pipeline();
            // && and || keep the and-or list open so a later "&" reaches all of it: in "a && b &"
            // both are backgrounded.
            if (op != "&&" && op != "||") {
                list_start_ = script_.commands.size();
            }
            // ";;", ";&" and ";;&" inside a case go back to reading patterns.
            if (op.front() == ';' && op.size() > 1 && case_depth_ > 0) {
                case_pattern_ = true;
            }
        }
    }

    void on_open_paren() {
        // "f()" is lexed as the word f then the ops "(" and ")"; ++at_ consumes the ")" so it
        // closes no frame, and the name waits for the "{" frame.
        const bool empty_pair = at_ + 1 < tokens_.size() &&
                                tokens_[at_ + 1].kind == TokenKind::op &&
                                tokens_[at_ + 1].op == ")";
        if (empty_pair && current_.words.size() == 1 && current_.redirects.empty()) {
            // name() — a function definition; its body follows.
            pending_function_ = current_.words.front().text;
            script_.functions.push_back(pending_function_);
            current_ = {};
            bodies_.clear();
            ++at_;
            return;
        }
        // "function f () {": the name is already pending and no word has been read.
        if (empty_pair && current_.words.empty() && !pending_function_.empty()) {
            ++at_;  // function name () { … }
            return;
        }
        // A "(" before a case pattern, as in "(a) …", opens nothing.
        if (case_pattern_) {
            return;
        }
        finish(false, false);
        open_frame('(');
    }

    // A group starts a list of its own; once closed, it is one part of the
    // list around it.
    void open_frame(char kind) {
        // The outer list_start_ is saved for pop_frame, and the pending function name moves into
        // the frame, where enclosing_function finds it for the commands inside.
        frames_.push_back({kind, std::exchange(pending_function_, {}), list_start_});
        list_start_ = script_.commands.size();
    }

    // (a; b) | c, { a; b; } | c: what the group writes is what its last
    // command writes.
    void pipe_group_output() {
        // Searches back for the group's last command at this depth and parent, passing over
        // commands of nested substitutions. In "(a; b) | c" that is b, which joins the current
        // pipeline, the one c will get, and is marked as piping into c.
        for (std::size_t i = script_.commands.size(); i-- > 0;) {
            auto& last = script_.commands[i];
            if (last.depth == depth_ && last.parent == parent_) {
                last.pipeline = pipeline_;  // `{ a; b; }` started a new one after b
                last.pipes_into_next = true;
                piped_text_ = reading_.text_passed_down(last);
                return;
            }
        }
    }

    void pop_frame(char kind) {
        // closed_group_ tells the next finish that a "|" right after may follow a group. Frames of
        // the other kind still open above the match are dropped with it; with no match frames_ is
        // unchanged. std::next(it).base() is the forward iterator to the matched frame.
        closed_group_ = true;
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
            if (it->kind == kind) {
                list_start_ = it->outer_list;
                frames_.erase(std::next(it).base(), frames_.end());
                return;
            }
        }
    }

    // `a | b &`, `a && b &`, `( … ) &`, `{ …; } &`: the & runs the whole list
    // it ends in the background, groups and pipelines included, not only the
    // simple command before it.
    void run_list_in_background() {
        for (std::size_t k = list_start_; k < script_.commands.size(); ++k) {
            script_.commands[k].background = true;
        }
        list_start_ = script_.commands.size();
    }

    [[nodiscard]] std::string enclosing_function() const {
        // The innermost frame that has a function name wins.
        for (std::size_t k = frames_.size(); k-- > 0;) {
            if (!frames_[k].function.empty()) {
                return frames_[k].function;
            }
        }
        return {};
    }

    void new_pipeline() { pipeline_ = next_pipeline_++; }

    void move_bodies(Token& token) {
        for (auto& body : token.bodies) {
            bodies_.push_back(std::move(body));
        }
    }

    // Substitutions in words that start no command (for headers, [[ tests ]]).
    void read_bodies_now(const Token& token) {
        // There is no command to hang them on, so they take this parser's own parent.
        for (const auto& body : token.bodies) {
            read_nested(body, Origin::substitution, parent_);
        }
    }

    // How many ( … ) groups the command being read runs inside.
    [[nodiscard]] int subshells() const {
        // Counts only this parser's frames; a nested parser starts with none.
        return static_cast<int>(std::count_if(frames_.begin(), frames_.end(),
                                              [](const Frame& f) { return f.kind == '('; }));
    }

    void finish(bool pipes, bool background) {
        // An empty command, as after "((…))" or right after ")" or "}": bodies are dropped, text
        // piped down is forgotten unless a "|" follows, and a "|" after a closed group pipes the
        // group's last command instead.
        if (current_.words.empty() && current_.redirects.empty()) {
            bodies_.clear();
            if (!pipes) {
                piped_text_.reset();
            } else if (closed_group_) {
                pipe_group_output();
            }
            closed_group_ = false;
            return;
        }
        closed_group_ = false;
        Command c = std::exchange(current_, {});
        c.pipes_into_next = pipes;
        c.background = background;
        c.pipeline = pipeline_;
        c.origin = origin_;
        c.parent = parent_;
        c.depth = depth_;
        c.function = enclosing_function();
        c.subshells = subshells();
        // find_program may fill c.wrappers.
        c.program = reading_.find_program(c.words, 0, c.wrappers);
        auto bodies = std::exchange(bodies_, {});
        // The text piped into this command is taken before piped_text_ is replaced by what this
        // command passes on.
        auto piped = std::exchange(piped_text_, std::nullopt);
        // At the cap the command, its bodies and its piped text are all dropped.
        if (script_.commands.size() >= kMaxCommands) {
            return;
        }
        const std::size_t index = script_.commands.size();
        script_.commands.push_back(std::move(c));
        if (pipes) {
            piped_text_ = reading_.text_passed_down(script_.commands[index]);
        }
        // Bodies are parsed only after the push, so the new index is valid as their parent.
        for (const auto& body : bodies) {
            read_nested(body, Origin::substitution, index);
        }
        read_again(index, piped);
    }

    // Text that `echo`, `printf` or `cat <<EOF` sends down a pipe.
    void read_nested(const std::string& text, Origin origin, std::size_t parent) {
        // The nested parser shares the Script and the pipeline counter; past kMaxDepth or on empty
        // text nothing is read.
        if (depth_ + 1 > kMaxDepth || text.empty()) {
            return;
        }
        Parser nested(reading_, script_, next_pipeline_, depth_ + 1, origin, parent);
        nested.run(text);
    }

    // What one command carries to run, read in place.
    class Into final : public Carried {
      public:
        // Hands what the Reading finds in one command back to the parser, with that command's
        // index as parent.
        Into(Parser& parser, std::size_t index) : parser_(parser), index_(index) {}
        void text(const std::string& text, Origin origin) override {
            parser_.read_nested(text, origin, index_);
        }
        void command(std::vector<Word> words, Origin origin) override {
            parser_.add_carried_command(std::move(words), origin, index_);
        }

      private:
        Parser& parser_;
        std::size_t index_;
    };

    void read_again(std::size_t index, const std::optional<std::string>& piped) {
        if (depth_ + 1 > kMaxDepth) {
            return;
        }
        // A copy, since nested parsing pushes into script_.commands and may reallocate, which
        // would leave a reference dangling.
        const Command c = script_.commands[index];
        Into into(*this, index);
        reading_.read_carried(c, piped, into);
    }

    void add_carried_command(std::vector<Word> words, Origin origin, std::size_t parent) {
        // A carried command gets a pipeline of its own and its parent's function, and is itself
        // read again for anything it carries.
        if (words.empty() || script_.commands.size() >= kMaxCommands) {
            return;
        }
        Command action;
        action.words = std::move(words);
        action.program = reading_.find_program(action.words, 0, action.wrappers);
        action.origin = origin;
        action.parent = parent;
        action.depth = depth_ + 1;
        action.pipeline = next_pipeline_++;
        action.function = script_.commands[parent].function;
        const std::size_t index = script_.commands.size();
        script_.commands.push_back(std::move(action));
        read_again(index, std::nullopt);
    }

    // kind is '(' or '{', the bracket pop_frame looks for.
    struct Frame {
        char kind;
        std::string function;
        std::size_t outer_list;  // where the list around the group starts
    };

    const Reading& reading_;
    Script& script_;
    std::size_t& next_pipeline_;
    int depth_;
    Origin origin_;
    std::size_t parent_;
    std::size_t pipeline_;
    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    Command current_;
    std::vector<std::string> bodies_;
    std::vector<Frame> frames_;
    std::string pending_function_;
    Skip skip_ = Skip::none;
    int case_depth_ = 0;
    bool case_pattern_ = false;
    std::optional<std::string> piped_text_;
    std::size_t list_start_ = 0;      // the first command of the and-or list being read
    bool closed_group_ = false;       // a ( … ) or { … } group ended just now
    std::vector<Word> header_;        // the words of a for loop's header so far
    std::vector<std::size_t> loops_;  // open loops: their header command, or kNoCommand
};

}  // namespace

// ---------------------------------------------------------------------------

std::size_t Reading::find_program(std::span<const Word> words, std::size_t from,
                                  std::vector<std::size_t>& /*wrappers*/) const {
    // The default skips leading NAME=value words: "A=1 B=2 ls" gives 2, a line of assignments only
    // gives words.size(); wrappers stay empty.
    std::size_t i = from;
    while (i < words.size() && is_assignment(words[i])) {
        ++i;
    }
    return i;
}

std::optional<std::string> Reading::text_passed_down(const Command& /*command*/) const {
    // By default nothing is passed down a pipe.
    return std::nullopt;
}

// By default a command carries nothing to read again.
void Reading::read_carried(const Command& /*command*/, const std::optional<std::string>& /*piped*/,
                           Carried& /*out*/) const {}

std::string_view Command::program_name() const {
    // Empty when there is no program or its word would expand; "/usr/bin/env" gives "env".
    if (!has_program() || words[program].has_expansion()) {
        return {};
    }
    return base_name(words[program].text);
}

std::span<const Word> Command::arguments() const {
    if (!has_program()) {
        return {};
    }
    return std::span<const Word>(words).subspan(program + 1);
}

bool Command::wrapped_by(std::string_view wrapper) const {
    // Compares base names, so a wrapper written as "/usr/bin/sudo" matches "sudo".
    return std::any_of(wrappers.begin(), wrappers.end(),
                       [&](std::size_t i) { return base_name(words[i].text) == wrapper; });
}

bool is_assignment(const Word& w) {
    // The name part must be unquoted: "A=1", "A+=1" and A="x y" assign; "'A'=1", "=x", "1A=x" and
    // "A+B=1" do not.
    const auto eq = w.text.find('=');
    if (eq == std::string::npos || eq == 0 || !is_name_start(w.text[0])) {
        return false;
    }
    for (std::size_t i = 0; i < eq; ++i) {
        if (!is_name_char(w.text[i]) || w.quoting[i] != 'u') {
            // NAME+=value also assigns.
            return i + 1 == eq && w.text[i] == '+' && w.quoting[i] == 'u';
        }
    }
    return true;
}

bool is_plain(const Word& w) { return !w.text.empty() && !w.has_expansion(); }

std::string join_texts(std::span<const Word> words) {
    std::string out;
    for (const auto& w : words) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        out += w.text;
    }
    return out;
}

std::string_view base_name(std::string_view program) {
    // A trailing slash gives an empty name: "a/b/" gives "".
    const auto slash = program.rfind('/');
    return slash == std::string_view::npos ? program : program.substr(slash + 1);
}

Script parse(std::string_view text, const Reading& reading) {
    // The top-level parser reads at depth 0 with no parent, and pipeline numbers start at 0.
    Script script;
    std::size_t next_pipeline = 0;
    Parser parser(reading, script, next_pipeline, 0, Origin::line, kNoCommand);
    parser.run(text);
    return script;
}

// The default Reading temporary lives until parse returns.
Script parse(std::string_view text) { return parse(text, Reading{}); }

}  // namespace nolu::syntax
