// libFuzzer target for the secret masker: any bytes as text about to be
// sent. It must not crash, must not grow the text without bound (each value
// masked becomes one short placeholder), and masking its own output must
// change nothing.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "utils/secret_mask.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first line, when long enough, doubles as one of the program's own
    // credentials, so that path is fuzzed too.
    std::vector<nolu::utils::OwnSecret> own;
    const std::string_view first = text.substr(0, text.find('\n'));
    if (first.size() >= nolu::utils::kMinOwnSecret && first.size() < text.size()) {
        own.push_back({std::string(first), nolu::utils::kOwnSecretKey});
    }
    const nolu::utils::MaskResult once = nolu::utils::mask_secrets(text, own);
    // The longest placeholder replaces at least one byte.
    constexpr std::size_t kMostGrowthPerByte = 32;
    if (once.text.size() > text.size() * kMostGrowthPerByte + 1) {
        __builtin_trap();
    }
    if (once.kinds.empty() && once.text != text) {
        __builtin_trap();  // text changed without a secret named
    }
    const nolu::utils::MaskResult twice = nolu::utils::mask_secrets(once.text, own);
    if (twice.text != once.text || !twice.kinds.empty()) {
        __builtin_trap();
    }
    return 0;
}
