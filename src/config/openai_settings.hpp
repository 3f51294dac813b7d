#pragma once

// The settings of the OpenAI-compatible client, taken from the environment
// once at start: MODEL, API_KEY, API_BASE_URL and CONTEXT_LENGTH. An empty
// variable counts as unset.

#include <cstddef>
#include <string>
#include <string_view>

namespace nolu::config {

struct OpenAISettings {
    static constexpr std::string_view kDefaultModel = "gpt-3.5-turbo";
    static constexpr std::string_view kDefaultBaseUrl = "https://api.openai.com/v1";
    static constexpr std::size_t kDefaultContextLength = 7;

    // MODEL, or kDefaultModel.
    std::string model{kDefaultModel};
    // API_KEY, or "" for no Authorization header. Only ever sent in that
    // header; never logged.
    std::string api_key;
    // API_BASE_URL as given (checked when a request is sent), or kDefaultBaseUrl.
    std::string base_url{kDefaultBaseUrl};
    // CONTEXT_LENGTH as parse_context_length reads it.
    std::size_t context_length = kDefaultContextLength;
};

// Reads the four variables.
[[nodiscard]] OpenAISettings read_openai_settings();

// CONTEXT_LENGTH's value as a limit: a whole number in decimal digits
// (blanks around it allowed); null, empty or anything else gives
// kDefaultContextLength, and a number too large to hold limits nothing.
[[nodiscard]] std::size_t parse_context_length(const char* value);

}  // namespace nolu::config
