#include "base/control_text.hpp"

#include <array>
#include <cstdint>

namespace nolu::base {
namespace {

constexpr std::string_view kHex = "0123456789ABCDEF";

// Length of the well-formed UTF-8 sequence at the start of `text`, 0 when the
// first byte does not start one (overlong forms and surrogates included).
std::size_t sequence_length(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xbf) {
            return 0;
        }
    }
    return length;
}

void append_byte_hex(std::string& out, unsigned char byte) {
    out += kHex[byte >> 4U];
    out += kHex[byte & 0x0fU];
}

}  // namespace

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            const bool kept = byte == '\n' || byte == '\t' || (byte >= 0x20 && byte != 0x7f) ||
                              (byte == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n');
            if (kept) {
                out += static_cast<char>(byte);
            } else {
                out += '^';
                out += static_cast<char>(byte ^ 0x40U);
            }
            ++pos;
            continue;
        }
        const std::size_t length = sequence_length(text.substr(pos));
        if (length == 0) {
            out += "<0x";
            append_byte_hex(out, byte);
            out += '>';
            ++pos;
            continue;
        }
        // U+0080..U+009F are the two bytes C2 80..C2 9F.
        const auto second = static_cast<unsigned char>(text[pos + 1]);
        if (byte == 0xc2 && second < 0xa0) {
            out += "<U+00";
            append_byte_hex(out, second);
            out += '>';
        } else {
            out.append(text.substr(pos, length));
        }
        pos += length;
    }
    return out;
}

}  // namespace nolu::base
