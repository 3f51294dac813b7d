#pragma once

// Masking secrets in text that is about to leave the machine: the user's
// sentence, piped input, a failed command's output, chat lines. Each secret
// found is replaced, value only, by "[masked: <kind>]"; the name it was
// assigned to and the rest of the line stay, so the text still reads.
//
// A hand-written scanner, not a regular-expression engine: one pass over the
// text, each recogniser anchored on a cheap trigger (a known prefix at a word
// start, a secret-looking name before "=" or ":", a URL's "://") and scanning
// forward at most to the end of the token it looks at, so the work is linear
// in the text whatever it holds. Most kinds also need a look at context that
// patterns express badly: a "${VAR}" reference is no secret, "password
// updated" is prose, a Kubernetes Secret's data lines are secrets only in a
// document whose kind is Secret.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nolu::utils {

struct MaskResult {
    std::string text;
    // One entry per value masked, in order of appearance; the names are
    // static text.
    std::vector<std::string_view> kinds;
};

// A value of the program's own credentials, masked wherever it appears.
struct OwnSecret {
    std::string value;
    std::string_view kind;  // kOwnSecretKey or kOwnApiKey
};

inline constexpr std::string_view kOwnSecretKey = "secret key";
inline constexpr std::string_view kOwnApiKey = "api key";
// Shorter own values are not looked for: masking every "sk" in a text would
// hide nothing and break the text.
inline constexpr std::size_t kMinOwnSecret = 8;

// `text` with every secret masked. Masking masked text changes nothing.
[[nodiscard]] MaskResult mask_secrets(std::string_view text,
                                      const std::vector<OwnSecret>& own_secrets = {});

// "masked: <kind>" in brackets, the text that replaces a value.
[[nodiscard]] std::string mask_placeholder(std::string_view kind);

// The line told to the user before the request leaves: "<exec>: masked 2
// secrets before sending (github token, password in a URL)", the kinds each
// named once, in order of first appearance. "" when `kinds` is empty.
[[nodiscard]] std::string masked_notice(std::string_view exec,
                                        const std::vector<std::string_view>& kinds);

// Every kind name, for the documentation test.
[[nodiscard]] const std::vector<std::string_view>& secret_kinds();

}  // namespace nolu::utils
