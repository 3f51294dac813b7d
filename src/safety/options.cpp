#include "safety/options.hpp"

#include <algorithm>

namespace nolu::safety {

bool long_option_matches(std::string_view written, std::string_view name) {
    if (written == name) {
        return true;
    }
    return written.size() >= 4 && written.size() < name.size() && name.starts_with(written);
}

Args::Args(std::span<const Word> words, const OptionSpec& spec) {
    bool options_over = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& t = words[i].text;
        const bool looks_like_option = t.size() > 1 && t[0] == '-' && !words[i].has_expansion();
        if (options_over || !looks_like_option) {
            operands_.push_back(&words[i]);
            options_over = options_over || spec.stop_at_operand;
        } else if (t == "--") {
            options_over = true;
        } else if (t[1] == '-') {
            read_long(words, i, spec);
        } else {
            read_cluster(words, i, spec);
        }
    }
}

void Args::read_long(std::span<const Word> words, std::size_t& i, const OptionSpec& spec) {
    const std::string_view t = words[i].text;
    const auto eq = t.find('=');
    const auto name = t.substr(2, eq == std::string_view::npos ? eq : eq - 2);
    if (eq != std::string_view::npos) {
        longs_.emplace_back(std::string(name), std::string(t.substr(eq + 1)));
        return;
    }
    const bool takes_value =
        spec.long_values.find(" " + std::string(name) + " ") != std::string_view::npos;
    if (takes_value && i + 1 < words.size()) {
        longs_.emplace_back(std::string(name), words[++i].text);
    } else {
        longs_.emplace_back(std::string(name), std::nullopt);
    }
}

void Args::read_cluster(std::span<const Word> words, std::size_t& i, const OptionSpec& spec) {
    const std::string_view t = words[i].text;
    for (std::size_t k = 1; k < t.size(); ++k) {
        const char letter = t[k];
        if (spec.short_values.find(letter) == std::string_view::npos) {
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

bool Args::has(char letter) const { return count(letter) > 0; }

bool Args::has(std::string_view long_name) const {
    return std::any_of(longs_.begin(), longs_.end(), [&](const auto& entry) {
        return long_option_matches(entry.first, long_name);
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

std::optional<std::string> Args::value(char letter) const {
    for (const auto& [known, value] : shorts_) {
        if (known == letter) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Args::value(std::string_view long_name) const {
    for (const auto& [known, value] : longs_) {
        if (long_option_matches(known, long_name) && value) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace nolu::safety
