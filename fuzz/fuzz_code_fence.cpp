// The fence removers over any answer: each returns the answer itself or a
// part of it, never anything else.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    const std::string out = nolu::app::remove_code_fence(answer);
    if (out != answer &&
        (out.size() + 6 > answer.size() || answer.find(out) == std::string::npos)) {
        std::abort();
    }
    // A command is the answer itself or a part of the text a code answer gives.
    const std::string command = nolu::app::remove_command_fence(answer);
    if (command != answer && out.find(command) != 0) {
        std::abort();
    }
    return 0;
}
