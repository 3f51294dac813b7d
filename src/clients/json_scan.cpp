#include "clients/json_scan.hpp"

#include "base/utf8.hpp"

namespace nolu::clients {
namespace {

// Four hex digits of a \u escape from `pos` on, or -1.
long hex4(std::string_view json, std::size_t& pos) {
    if (json.size() - pos < 4) {
        return -1;
    }
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = json[pos++];
        value <<= 4;
        if (c >= '0' && c <= '9') {
            value |= c - '0';
        } else if (c >= 'a' && c <= 'f') {
            value |= c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            value |= c - 'A' + 10;
        } else {
            return -1;
        }
    }
    return value;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0U | (cp >> 6U));
        out += static_cast<char>(0x80U | (cp & 0x3FU));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0U | (cp >> 12U));
        out += static_cast<char>(0x80U | ((cp >> 6U) & 0x3FU));
        out += static_cast<char>(0x80U | (cp & 0x3FU));
    } else {
        out += static_cast<char>(0xF0U | (cp >> 18U));
        out += static_cast<char>(0x80U | ((cp >> 12U) & 0x3FU));
        out += static_cast<char>(0x80U | ((cp >> 6U) & 0x3FU));
        out += static_cast<char>(0x80U | (cp & 0x3FU));
    }
}

// The escape after a backslash (`pos` just past it), decoded onto `out`;
// false for one the full parser would refuse: an unknown letter, bad hex, a
// surrogate that is not half of a pair.
bool escape(std::string_view json, std::size_t& pos, std::string& out) {
    if (pos >= json.size()) {
        return false;
    }
    const char c = json[pos++];
    switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
    }
    const long high = hex4(json, pos);
    if (high < 0 || (high >= 0xDC00 && high <= 0xDFFF)) {
        return false;  // bad hex, or a low surrogate alone
    }
    auto cp = static_cast<char32_t>(high);
    if (high >= 0xD800 && high <= 0xDBFF) {
        if (json.substr(pos, 2) != "\\u") {
            return false;
        }
        pos += 2;
        const long low = hex4(json, pos);
        if (low < 0xDC00 || low > 0xDFFF) {
            return false;
        }
        cp = static_cast<char32_t>(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
    }
    append_utf8(out, cp);
    return true;
}

}  // namespace

namespace json_scan_detail {

bool read_json_string_rest(std::string_view json, std::size_t begin, std::size_t& pos,
                           NonAscii non_ascii, std::string& scratch, std::string_view& text) {
    bool decoded = false;     // the text so far is in `scratch`
    std::size_t run = begin;  // start of the bytes not yet in `scratch`
    for (;;) {
        if (pos >= json.size()) {
            return false;  // no closing quote
        }
        const auto c = static_cast<unsigned char>(json[pos]);
        if (c == '"') {
            ++pos;
            if (!decoded) {
                text = json.substr(begin, pos - 1 - begin);
                return true;
            }
            scratch.append(json.substr(run, pos - 1 - run));
            text = scratch;
            return true;
        }
        if (c == '\\') {
            if (!decoded) {
                scratch.clear();
                decoded = true;
            }
            scratch.append(json.substr(run, pos - run));
            ++pos;
            if (!escape(json, pos, scratch)) {
                return false;
            }
            run = pos;
        } else if (c < 0x20U) {
            return false;
        } else {
            const base::Utf8Character character = base::front_character(json.substr(pos));
            if (!character.valid) {
                return false;
            }
            pos += character.length;
        }
        pos = plain_string_run_end(json, pos, non_ascii);
    }
}

}  // namespace json_scan_detail

}  // namespace nolu::clients
