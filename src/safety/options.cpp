#include "safety/options.hpp"

#include <algorithm>

namespace nolu::safety {

bool long_option_matches(std::string_view written, std::string_view name) {
    if (written == name) {
        return true;
    }
    return written.size() >= 4 && written.size() < name.size() && name.starts_with(written);
}

Args::Args(std::span<const Word> words, const Options& options) : options_(options) {
    bool options_over = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& t = words[i].text;
        const bool looks_like_option = t.size() > 1 && t[0] == '-' && !words[i].has_expansion();
        if (options_over || !looks_like_option) {
            operands_.push_back(&words[i]);
            options_over = options_over || options_.stop_at_operand;
        } else if (t == "--") {
            options_over = true;
        } else if (t[1] == '-') {
            read_long(words, i);
        } else {
            read_cluster(words, i);
        }
    }
}

const Option* Args::row_of(char letter) const {
    for (const auto& row : options_.list) {
        if (row.letter == letter) {
            return &row;
        }
    }
    return nullptr;
}

const Option* Args::row_named(std::string_view name) const {
    for (const auto& row : options_.list) {
        if (!row.name.empty() && row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

void Args::read_long(std::span<const Word> words, std::size_t& i) {
    const std::string_view t = words[i].text;
    const auto eq = t.find('=');
    const auto name = t.substr(2, eq == std::string_view::npos ? eq : eq - 2);
    if (eq != std::string_view::npos) {
        longs_.emplace_back(std::string(name), std::string(t.substr(eq + 1)));
        return;
    }
    const Option* row = row_named(name);
    if (row != nullptr && row->takes_value && i + 1 < words.size()) {
        longs_.emplace_back(std::string(name), words[++i].text);
    } else {
        longs_.emplace_back(std::string(name), std::nullopt);
    }
}

void Args::read_cluster(std::span<const Word> words, std::size_t& i) {
    const std::string_view t = words[i].text;
    for (std::size_t k = 1; k < t.size(); ++k) {
        const char letter = t[k];
        const Option* row = row_of(letter);
        if (row == nullptr || !row->takes_value) {
            shorts_.emplace_back(letter, std::string());
            continue;
        }
        if (k + 1 < t.size()) {
            shorts_.emplace_back(letter, std::string(t.substr(k + 1)));
        } else if (i + 1 < words.size()) {
            shorts_.emplace_back(letter, words[++i].text);
        } else {
            shorts_.emplace_back(letter, std::string());
        }
        return;
    }
}

namespace {

bool any_long(const std::vector<std::pair<std::string, std::optional<std::string>>>& longs,
              std::string_view name) {
    return std::any_of(longs.begin(), longs.end(),
                       [&](const auto& entry) { return long_option_matches(entry.first, name); });
}

}  // namespace

bool Args::has(char letter) const {
    if (count(letter) > 0) {
        return true;
    }
    // A letter with a long spelling is that option, whichever spelling is given.
    const Option* row = row_of(letter);
    return row != nullptr && !row->name.empty() && has(row->name);
}

bool Args::has(std::string_view name) const {
    if (any_long(longs_, name)) {
        return true;
    }
    return std::any_of(options_.list.begin(), options_.list.end(), [&](const Option& row) {
        return row.letter != 0 && row.name == name && count(row.letter) > 0;
    });
}

bool Args::has_long_prefix(std::string_view prefix) const {
    return std::any_of(longs_.begin(), longs_.end(), [&](const auto& entry) {
        return std::string_view(entry.first).starts_with(prefix);
    });
}

int Args::count(char letter) const {
    return static_cast<int>(std::count_if(
        shorts_.begin(), shorts_.end(), [&](const auto& entry) { return entry.first == letter; }));
}

bool Args::given_only(std::span<const Option> rows) const {
    const auto letter_in = [&](char letter) {
        return letter != 0 && std::any_of(rows.begin(), rows.end(),
                                          [&](const Option& row) { return row.letter == letter; });
    };
    const auto name_in = [&](std::string_view written) {
        return std::any_of(rows.begin(), rows.end(), [&](const Option& row) {
            return !row.name.empty() && long_option_matches(written, row.name);
        });
    };
    const bool shorts_in = std::all_of(shorts_.begin(), shorts_.end(),
                                       [&](const auto& entry) { return letter_in(entry.first); });
    return shorts_in && std::all_of(longs_.begin(), longs_.end(),
                                    [&](const auto& entry) { return name_in(entry.first); });
}

namespace {

std::optional<std::string> short_value(const std::vector<std::pair<char, std::string>>& shorts,
                                       char letter) {
    for (const auto& [known, value] : shorts) {
        if (known == letter) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> long_value(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& longs,
    std::string_view name) {
    for (const auto& [known, value] : longs) {
        if (long_option_matches(known, name) && value) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

// The short spelling's value when given, else the long one's.
std::optional<std::string> Args::value(char letter) const {
    if (auto found = short_value(shorts_, letter)) {
        return found;
    }
    for (const auto& row : options_.list) {
        if (row.letter == letter && !row.name.empty()) {
            if (auto found = long_value(longs_, row.name)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> Args::value(std::string_view name) const {
    for (const auto& row : options_.list) {
        if (row.letter != 0 && row.name == name) {
            if (auto found = short_value(shorts_, row.letter)) {
                return found;
            }
        }
    }
    return long_value(longs_, name);
}

}  // namespace nolu::safety
