// The background-job check over any command text: it answers without
// crashing, and the same text always gets the same answer.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/background_jobs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view command(reinterpret_cast<const char*>(data), size);
    if (nolu::app::starts_background_jobs(command) != nolu::app::starts_background_jobs(command)) {
        std::abort();
    }
    return 0;
}
