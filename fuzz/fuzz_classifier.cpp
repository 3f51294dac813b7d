// libFuzzer target for the command classifier and the reader under it: any
// bytes as a command line. Both are pure functions over text; nothing is run.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "safety/classifier.hpp"
#include "safety/programs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& finding : nolu::safety::classify_command(text)) {
        if (nolu::safety::to_string(finding.kind) == "unknown" || finding.reason.empty()) {
            __builtin_trap();  // every finding names its kind and says what it does
        }
    }
    (void)nolu::safety::programs_named(text);
    return 0;
}
