#include "base/local_time.hpp"

#include <array>

namespace nolu::base {

std::string format_local_time(std::time_t moment, const char* format) {
    std::tm parts{};
    localtime_r(&moment, &parts);
    std::array<char, 64> buffer{};
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), format, &parts);
    return {buffer.data(), n};
}

std::string local_time_now(const char* format) {
    return format_local_time(std::time(nullptr), format);
}

}  // namespace nolu::base
