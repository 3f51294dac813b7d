#include "base/control_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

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
constexpr std::array<Range, 15> kInvisible{{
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
    {0xE0001, 0xE0001},  // language tag
    {0xE0020, 0xE007F},  // tag characters: invisible text inside text
}};

bool shown_as_code_point(char32_t cp) {
    if (cp >= 0x80 && cp < 0xA0) {
        return true;  // C1 controls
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

}  // namespace

std::string escape_controls(std::string_view text, LineEnds line_ends) {
    const bool keep_line_ends = line_ends == LineEnds::kept;
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            const bool line_end = byte == '\n' || byte == '\t' ||
                                  (byte == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n');
            const bool kept = (byte >= 0x20 && byte != 0x7f) || (keep_line_ends && line_end);
            if (kept) {
                out += static_cast<char>(byte);
            } else {
                out += '^';
                out += static_cast<char>(byte ^ 0x40U);
            }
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
        if (shown_as_code_point(c.code_point)) {
            append_code_point(out, c.code_point);
        } else {
            out.append(text.substr(pos, c.length));
        }
        pos += c.length;
    }
    return out;
}

bool needs_escaping(std::string_view text, LineEnds line_ends) {
    return escape_controls(text, line_ends) != text;
}

}  // namespace nolu::base
