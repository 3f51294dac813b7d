#include "config/openai_settings.hpp"

#include <charconv>
#include <limits>

#include "base/env.hpp"
#include "utils/text.hpp"

namespace nolu::config {

OpenAISettings read_openai_settings() {
    OpenAISettings settings;
    settings.model = base::env_value("MODEL").value_or(std::string(OpenAISettings::kDefaultModel));
    settings.api_key = base::env_text("API_KEY");
    settings.base_url =
        base::env_value("API_BASE_URL").value_or(std::string(OpenAISettings::kDefaultBaseUrl));
    const auto limit = base::env_value("CONTEXT_LENGTH");
    settings.context_length = parse_context_length(limit ? limit->c_str() : nullptr);
    return settings;
}

std::size_t parse_context_length(const char* value) {
    if (value == nullptr) {
        return OpenAISettings::kDefaultContextLength;
    }
    const std::string_view text = utils::trim(value, " \t\r\n");
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return OpenAISettings::kDefaultContextLength;
    }
    std::size_t limit = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    static_cast<void>(end);
    // Only digits are left, so the one failure is a number too large to
    // hold, which limits nothing.
    return ec == std::errc() ? limit : std::numeric_limits<std::size_t>::max();
}

}  // namespace nolu::config
