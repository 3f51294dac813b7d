/*
 * Reads a command's words once, in the constructor, into two lists: the options given (a letter or
 * a long name, a value, and the index of the word that holds it) and the operands. The program's
 * Options table guides that reading, and every query afterwards only searches those lists and the
 * table. When a value needs a word of its own, read_long or read_cluster moves the constructor's
 * loop index onto that word, and each returns whether its option ends option reading. Queries join
 * an option's two spellings through the table rows, so has, value and given_in answer for either
 * spelling. Args keeps a span over the words and a copy of the Options, whose list is itself a
 * span, so the words and the table must outlive it and the Word pointers in operands().
 */
#include "safety/options.hpp"

#include <algorithm>

namespace nolu::safety {

// Only strict prefixes of four letters or more count: "recu" matches "recursive", "rec" does not,
// and a word longer than the name never matches.
bool long_option_matches(std::string_view written, std::string_view name) {
    if (written == name) {
        return true;
    }
    return written.size() >= 4 && written.size() < name.size() && name.starts_with(written);
}

// Unlike Args, this takes no cluster, abbreviation or "=value": "-rf", "--recu" and "--size=1" are
// not spellings here.
bool Option::spelled(std::string_view word) const {
    if (letter != 0 && word.size() == 2 && word[0] == '-' && word[1] == letter) {
        return true;
    }
    return !name.empty() && word.size() == name.size() + 2 && word.starts_with("--") &&
           word.substr(2) == name;
}

Args::Args(std::span<const Word> words, const Options& options)
    : words_(words), options_(options), first_operand_(words.size()) {
    // Set by "--", by an option whose row ends options, or by the first operand under
    // stop_at_operand; from then on every word is an operand.
    bool options_over = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& t = words[i].text;
        // A lone "-" that counts as an option is skipped outright: it is recorded neither as given
        // nor as an operand.
        if (!options_over && t == "-" && options_.dash_is_option) {
            continue;
        }
        // Only the first operand's index is recorded; first_operand_ keeps the word count when no
        // operand turns up.
        if (options_over || !looks_like_option(words[i])) {
            if (operands_.empty()) {
                first_operand_ = i;
            }
            operands_.push_back(&words[i]);
            options_over = options_over || options_.stop_at_operand;
        } else if (t == "--") {
            options_over = true;
        } else if (t[0] == '-' && t[1] == '-') {
            options_over = read_long(words, i, 2);
        } else if (t[0] == '-' && t.size() > 2 && options_.unknown_tool) {
            options_over = read_long(words, i, 1);
        } else {
            options_over = read_cluster(words, i);
        }
    }
}

bool Args::looks_like_option(const Word& word) const {
    const std::string& t = word.text;
    const bool marked = t.size() > 1 && (t[0] == '-' || (t[0] == '+' && options_.plus_too));
    if (!marked) {
        return false;
    }
    // A marked word with no expansion is always an option.
    if (!word.has_expansion()) {
        return true;
    }
    // -c"$CODE": the option itself is written out; "$X" alone could be anything.
    return options_.expanded_options && t[1] != '$' && t[1] != '`';
}

// The first row with that letter wins.
const Option* Args::row_of(char letter) const {
    for (const auto& row : options_.list) {
        if (row.letter == letter) {
            return &row;
        }
    }
    return nullptr;
}

// Exact names only. Because read_long looks rows up here, an abbreviated long option finds no row,
// takes a value only after '=', and never ends options.
const Option* Args::row_named(std::string_view name) const {
    for (const auto& row : options_.list) {
        if (!row.name.empty() && row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

bool Args::matches(std::string_view written, std::string_view name) const {
    return options_.unknown_tool ? written == name : long_option_matches(written, name);
}

// Example: --size=10 gives the name "size" and the value "10", held in word i. With a row that
// requires a value, --size 10 takes "10" from the next word, moves i onto it and records that
// index. `dashes` is 1 for an unknown tool's -name.
bool Args::read_long(std::span<const Word> words, std::size_t& i, std::size_t dashes) {
    const std::string_view t = words[i].text;
    const auto eq = t.find('=');
    // With no '=', substr up to npos keeps the rest of the word; otherwise the name is the eq -
    // dashes characters before the '='.
    const auto name = t.substr(dashes, eq == std::string_view::npos ? eq : eq - dashes);
    const Option* row = row_named(name);
    Given given{0, std::string(name), std::nullopt, i};
    if (eq != std::string_view::npos) {
        given.value = std::string(t.substr(eq + 1));
    } else if (row != nullptr && row->value == Value::required && i + 1 < words.size()) {
        given.value = words[++i].text;
        given.word = i;
    }
    given_.push_back(std::move(given));
    return row != nullptr && row->ends_options;
}

// Letters after the first character are read one by one; a letter with no row is a switch.
bool Args::read_cluster(std::span<const Word> words, std::size_t& i) {
    const std::string_view t = words[i].text;
    const std::size_t at = i;
    for (std::size_t k = 1; k < t.size(); ++k) {
        const char letter = t[k];
        const Option* row = row_of(letter);
        const Value how = row == nullptr ? Value::none : row->value;
        Given given{letter, {}, std::nullopt, at};
        // Example, with 'l' as a digits row: -l0n gives l with the value "0", and k then lands on
        // 'n'. A plain -l gives l with no value.
        if (how == Value::digits) {
            const auto end = std::min(t.find_first_not_of("0123456789", k + 1), t.size());
            if (end > k + 1) {
                given.value = std::string(t.substr(k + 1, end - k - 1));
            }
            given_.push_back(std::move(given));
            k = end - 1;
            continue;
        }
        if (how == Value::none) {
            given_.push_back(std::move(given));
            continue;
        }
        // A value-taking letter takes the rest of the word (-sSIZE gives "SIZE"), so reading stops
        // after it. row is non-null here because only a found row has a kind other than none. An
        // attached letter at the end of its word gets no value.
        if (k + 1 < t.size()) {
            given.value = std::string(t.substr(k + 1));
        } else if (how == Value::required && i + 1 < words.size()) {
            given.value = words[++i].text;
            given.word = i;
        }
        given_.push_back(std::move(given));
        return row->ends_options;
    }
    return false;
}

namespace {

bool is_long(const Given& given) { return given.letter == 0; }

}  // namespace

// This recurses at most once, since has(name) only counts letters and never calls back.
bool Args::has(char letter) const {
    if (count(letter) > 0) {
        return true;
    }
    // A letter with a long spelling is that option, whichever spelling is given.
    const Option* row = row_of(letter);
    return row != nullptr && !row->name.empty() && has(row->name);
}

// Long spellings may be abbreviated unless unknown_tool is set. Short spellings count through any
// row that pairs a letter with exactly this name.
bool Args::has(std::string_view name) const {
    const bool written = std::any_of(given_.begin(), given_.end(), [&](const Given& given) {
        return is_long(given) && matches(given.name, name);
    });
    if (written) {
        return true;
    }
    return std::any_of(options_.list.begin(), options_.list.end(), [&](const Option& row) {
        return row.letter != 0 && row.name == name && count(row.letter) > 0;
    });
}

// A plain prefix test on the name as written, with no abbreviation rule.
bool Args::has_long_prefix(std::string_view prefix) const {
    return std::any_of(given_.begin(), given_.end(), [&](const Given& given) {
        return is_long(given) && std::string_view(given.name).starts_with(prefix);
    });
}

// -vv and -v -v both give 2.
int Args::count(char letter) const {
    return static_cast<int>(std::count_if(given_.begin(), given_.end(), [&](const Given& given) {
        return given.letter != 0 && given.letter == letter;
    }));
}

namespace {

// A row's long name with a '*' at one end, as a pattern over the name given.
bool matches_pattern(std::string_view written, std::string_view pattern) {
    // A pattern with no '*' at either end matches nothing here, and a lone "*" matches every long
    // name.
    if (pattern.ends_with('*')) {
        return written.starts_with(pattern.substr(0, pattern.size() - 1));
    }
    return pattern.starts_with('*') && written.ends_with(pattern.substr(1));
}

}  // namespace

// A short option matches by letter alone; a long one matches by name (abbreviated where allowed)
// or by pattern.
bool Args::given_in(const Given& given, std::span<const Option> rows) const {
    return std::any_of(rows.begin(), rows.end(), [&](const Option& row) {
        if (!is_long(given)) {
            return row.letter != 0 && row.letter == given.letter;
        }
        return !row.name.empty() &&
               (matches(given.name, row.name) || matches_pattern(given.name, row.name));
    });
}

// True when no option is given at all, since all_of over an empty list is true.
bool Args::given_only(std::span<const Option> rows) const {
    return std::all_of(given_.begin(), given_.end(),
                       [&](const Given& given) { return given_in(given, rows); });
}

bool Args::given_any(std::span<const Option> rows) const {
    return std::any_of(given_.begin(), given_.end(),
                       [&](const Given& given) { return given_in(given, rows); });
}

namespace {

// A short option's value is "" when it has none, so that `value('f')` also
// says that -f was given.
std::optional<std::string> short_value(const std::vector<Given>& given, char letter) {
    // Returns the first entry for the letter even when its value is missing, which then reads as
    // "".
    for (const auto& entry : given) {
        if (entry.letter != 0 && entry.letter == letter) {
            return entry.value.value_or(std::string());
        }
    }
    return std::nullopt;
}

}  // namespace

// Matched as has() matches: an unknown tool's long option only in full.
std::optional<std::string> Args::long_value(std::string_view name) const {
    // Entries without a value are passed over, so a long switch such as --force yields nullopt
    // where -f yields "".
    for (const auto& entry : given_) {
        if (is_long(entry) && matches(entry.name, name) && entry.value) {
            return entry.value;
        }
    }
    return std::nullopt;
}

// The short spelling's value when given, else the long one's.
std::optional<std::string> Args::value(char letter) const {
    // Short spellings are searched first, whatever the order of the words: --size=1 -s2 gives "2".
    if (auto found = short_value(given_, letter)) {
        return found;
    }
    for (const auto& row : options_.list) {
        if (row.letter == letter && !row.name.empty()) {
            if (auto found = long_value(row.name)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

// Rows are matched to `name` exactly here, though the long spelling as written may be abbreviated.
std::optional<std::string> Args::value(std::string_view name) const {
    for (const auto& row : options_.list) {
        if (row.letter != 0 && row.name == name) {
            if (auto found = short_value(given_, row.letter)) {
                return found;
            }
        }
    }
    return long_value(name);
}

// Options are tried in the order given, and the first one whose value is a whole word wins.
const Word* Args::value_word(std::string_view name) const {
    for (const auto& given : given_) {
        const bool named =
            given.letter != 0
                ? std::any_of(options_.list.begin(), options_.list.end(),
                              [&](const Option& row) {
                                  return row.letter == given.letter && row.name == name;
                              })
                : matches(given.name, name);
        // The text check rejects attached values: for --size=5 or -s5 the recorded word is the
        // option word, whose text is not "5".
        if (named && given.value && given.word < words_.size() &&
            words_[given.word].text == *given.value) {
            return &words_[given.word];
        }
    }
    return nullptr;
}

}  // namespace nolu::safety
