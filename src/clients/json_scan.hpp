#pragma once

// Scanning JSON string text quickly, for the stream readers' shortcuts that
// read the common payloads without building a tree.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace nolu::clients {

// How a plain run treats bytes that are not ASCII: as the end of the run,
// for a reader that still has to check them, or as plain, when the whole
// text is known to be UTF-8.
enum class NonAscii { ends_run, plain };

// Where the run of plain string bytes from `from` on ends: at the first
// quote, backslash or control character (or byte that is not ASCII, as
// `non_ascii` says), or at the end of `text`. Eight bytes at a time while
// none of them is one of those, since the text of a piece is mostly such
// bytes.
[[nodiscard]] inline std::size_t plain_string_run_end(std::string_view text, std::size_t from,
                                                      NonAscii non_ascii) {
    const bool stop_at_non_ascii = non_ascii == NonAscii::ends_run;
    constexpr std::uint64_t kOnes = 0x0101010101010101U;
    constexpr std::uint64_t kTops = 0x8080808080808080U;
    std::size_t i = from;
    while (text.size() - i >= sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.substr(i).data(), sizeof word);
        const std::uint64_t quotes = word ^ (kOnes * '"');
        const std::uint64_t backslashes = word ^ (kOnes * '\\');
        // (x - ones * n) & ~x has a top bit set when some byte of x is below
        // n (n <= 0x80); the bytes that are not ASCII show their own.
        const std::uint64_t special =
            ((quotes - kOnes) & ~quotes) | ((backslashes - kOnes) & ~backslashes) |
            ((word - kOnes * 0x20U) & ~word) | (stop_at_non_ascii ? word : 0U);
        if ((special & kTops) != 0) {
            break;  // the byte loop finds which one
        }
        i += sizeof word;
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\' || c < 0x20U || (stop_at_non_ascii && c >= 0x80U)) {
            return i;
        }
    }
    return text.size();
}

}  // namespace nolu::clients
