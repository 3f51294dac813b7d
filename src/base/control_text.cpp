#include "base/control_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/utf8.hpp"

namespace nolu::base {
namespace {

constexpr std::string_view kHex = "0123456789ABCDEF";

void append_byte_hex(std::string& out, unsigned char byte) {
    out += kHex[byte >> 4U];
    out += kHex[byte & 0x0fU];
}

struct Range {
    char32_t first;
    char32_t last;
};

// Characters at or above U+00A0 that show as nothing, or move or reorder
// text around them: the invisible format characters and the line and
// paragraph separators. Sorted. The joiners U+200C and U+200D are left out
// on purpose (emoji sequences, Persian and Indic spelling need them), and
// so are the prepended number marks such as U+0600, which show as glyphs.
constexpr std::array<Range, 14> kInvisible{{
    {0x00AD, 0x00AD},    // soft hyphen
    {0x061C, 0x061C},    // Arabic letter mark
    {0x180E, 0x180E},    // Mongolian vowel separator
    {0x200B, 0x200B},    // zero-width space
    {0x200E, 0x200F},    // left-to-right and right-to-left marks
    {0x2028, 0x202E},    // line and paragraph separators, embeddings and overrides
    {0x2060, 0x2064},    // word joiner, invisible operators
    {0x2066, 0x206F},    // isolates, deprecated shaping controls
    {0xFEFF, 0xFEFF},    // byte-order mark, zero-width no-break space
    {0xFFF9, 0xFFFB},    // interlinear annotation
    {0x13430, 0x1343F},  // Egyptian hieroglyph format controls
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical symbol format controls
    // The whole tags block: the language tag, the tag characters (invisible
    // text inside text) and the code points between them not yet assigned,
    // which a terminal shows as nothing too.
    {0xE0000, 0xE007F},
}};

bool shown_as_code_point(char32_t cp) {
    if (cp >= 0x80 && cp < 0xA0) {
        return true;  // C1 controls
    }
    if (cp > 0x206F && cp < 0xFEFF) {
        return false;  // most scripts, CJK among them: nothing to look up
    }
    const auto* after = std::upper_bound(kInvisible.begin(), kInvisible.end(), cp,
                                         [](char32_t c, const Range& r) { return c < r.first; });
    return after != kInvisible.begin() && cp <= (after - 1)->last;
}

void append_code_point(std::string& out, char32_t cp) {
    out += "<U+";
    const int digits = cp > 0xFFFF ? (cp > 0xFFFFF ? 6 : 5) : 4;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += kHex[(cp >> static_cast<unsigned>(shift)) & 0x0fU];
    }
    out += '>';
}

// The first position at or after `pos` that holds anything but printable
// ASCII (0x20..0x7E), eight bytes at a time: every byte of a streamed answer
// passes here, and nearly all of them are printable ASCII.
std::size_t skip_printable_ascii(std::string_view text, std::size_t pos) {
    constexpr std::uint64_t kOnes = 0x0101010101010101U;
    constexpr std::uint64_t kHighs = 0x8080808080808080U;
    static_assert(std::endian::native == std::endian::little ||
                  std::endian::native == std::endian::big);
    while (pos + 8 <= text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + pos, sizeof word);
        // Per byte, with no carry into the next: its top bit (not ASCII);
        // its low seven bits below 0x20 (a C0 control) or at 0x7F (DEL).
        const std::uint64_t low = word & ~kHighs;
        const std::uint64_t odd = (word | ~(low + 0x60 * kOnes) | (low + kOnes)) & kHighs;
        if (odd != 0) {
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(odd)
                                                                       : std::countl_zero(odd);
            return pos + static_cast<std::size_t>(bit) / 8;
        }
        pos += 8;
    }
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x20 || byte >= 0x7f) {
            break;
        }
        ++pos;
    }
    return pos;
}

// Where the run of text kept byte for byte that starts at `pos` ends.
std::size_t kept_run_end(std::string_view text, std::size_t pos, bool keep_line_ends) {
    for (;;) {
        pos = skip_printable_ascii(text, pos);
        if (pos == text.size()) {
            return pos;
        }
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            const bool line_end = byte == '\n' || byte == '\t' ||
                                  (byte == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n');
            if (!keep_line_ends || !line_end) {
                return pos;
            }
            ++pos;
            continue;
        }
        const Utf8Character c = front_character(text.substr(pos));
        if (!c.valid || shown_as_code_point(c.code_point)) {
            return pos;
        }
        pos += c.length;
    }
}

}  // namespace

void append_escaped(std::string& out, std::string_view text, LineEnds line_ends) {
    const bool keep_line_ends = line_ends == LineEnds::kept;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = kept_run_end(text, pos, keep_line_ends);
        out.append(text.data() + pos, end - pos);
        if (end == text.size()) {
            return;
        }
        pos = end;
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            out += '^';
            out += static_cast<char>(byte ^ 0x40U);
            ++pos;
            continue;
        }
        const Utf8Character c = front_character(text.substr(pos));
        if (!c.valid) {
            out += "<0x";
            append_byte_hex(out, byte);
            out += '>';
            ++pos;
            continue;
        }
        append_code_point(out, c.code_point);
        pos += c.length;
    }
}

std::string escape_controls(std::string_view text, LineEnds line_ends) {
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text, line_ends);
    return out;
}

bool needs_escaping(std::string_view text, LineEnds line_ends) {
    return kept_run_end(text, 0, line_ends == LineEnds::kept) != text.size();
}

}  // namespace nolu::base
