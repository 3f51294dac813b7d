#include "base/control_text.hpp"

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
        const Utf8Character c = front_character(text.substr(pos));
        const std::size_t length = c.valid ? c.length : 0;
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
