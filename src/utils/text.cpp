#include "utils/text.hpp"

#include <utf8proc.h>

namespace nolu::utils {
namespace {

const utf8proc_uint8_t* bytes(std::string_view s) {
    return reinterpret_cast<const utf8proc_uint8_t*>(s.data());  // NOLINT
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        utf8proc_int32_t cp = 0;
        const auto n = utf8proc_iterate(bytes(s.substr(pos)),
                                        static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
        if (n <= 0) {
            return false;
        }
        pos += static_cast<std::size_t>(n);
    }
    return true;
}

bool is_chinese_start(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(bytes(s), static_cast<utf8proc_ssize_t>(s.size()), &cp);
    return n > 0 && utf8proc_category(cp) == UTF8PROC_CATEGORY_LO;
}

}  // namespace nolu::utils
