#include "utils/text.hpp"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

#include "base/utf8.hpp"

namespace nolu::utils {
namespace {

const utf8proc_uint8_t* bytes(std::string_view s) {
    return reinterpret_cast<const utf8proc_uint8_t*>(s.data());  // NOLINT
}

}  // namespace

std::string_view trim(std::string_view text, std::string_view chars) {
    // One character, as the chat trims line feeds off every piece of a
    // reply: a plain loop instead of a search of the set for each byte.
    if (chars.size() == 1) {
        while (!text.empty() && text.front() == chars[0]) {
            text.remove_prefix(1);
        }
        while (!text.empty() && text.back() == chars[0]) {
            text.remove_suffix(1);
        }
        return text;
    }
    const auto begin = text.find_first_not_of(chars);
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(chars) - begin + 1);
}

bool is_valid_utf8(std::string_view s) {
    constexpr std::uint64_t kTopBits = 0x8080808080808080U;
    constexpr std::size_t kWord = sizeof(std::uint64_t);
    const auto word_at = [&](std::size_t at) {
        std::uint64_t word = 0;
        std::memcpy(&word, s.data() + at, kWord);
        return word;
    };
    std::size_t pos = 0;
    while (pos < s.size()) {
        // ASCII, most of any reply, needs no decoding: four words at a time,
        // then one, while no byte has its top bit set.
        while (s.size() - pos >= 4 * kWord &&
               ((word_at(pos) | word_at(pos + kWord) | word_at(pos + 2 * kWord) |
                 word_at(pos + 3 * kWord)) &
                kTopBits) == 0) {
            pos += 4 * kWord;
        }
        while (s.size() - pos >= kWord && (word_at(pos) & kTopBits) == 0) {
            pos += kWord;
        }
        if (pos == s.size()) {
            break;
        }
        if (static_cast<unsigned char>(s[pos]) < 0x80U) {
            ++pos;
            continue;
        }
        const base::Utf8Character c = base::front_character(s.substr(pos));
        if (!c.valid) {
            return false;
        }
        pos += c.length;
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
