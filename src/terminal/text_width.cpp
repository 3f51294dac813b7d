#include "terminal/text_width.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <vector>

namespace nolu::terminal {
namespace {

// One decoded code point, or a malformed byte (code_point < 0).
struct Unit {
    std::string_view bytes;
    utf8proc_int32_t code_point = -1;
};

template <typename Visit>
void for_each_unit(std::string_view text, Visit visit) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        utf8proc_int32_t cp = -1;
        const auto rest = text.substr(pos);
        const auto n =
            utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(rest.data()),  // NOLINT
                             static_cast<utf8proc_ssize_t>(rest.size()), &cp);
        if (n <= 0) {
            visit(Unit{rest.substr(0, 1), -1});
            ++pos;
        } else {
            visit(Unit{rest.substr(0, static_cast<std::size_t>(n)), cp});
            pos += static_cast<std::size_t>(n);
        }
    }
}

bool is_space(utf8proc_int32_t cp) {
    if (cp == ' ' || (cp >= 0x09 && cp <= 0x0d) || (cp >= 0x1c && cp <= 0x1f) || cp == 0x85) {
        return true;
    }
    const auto category = utf8proc_category(cp);
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
           category == UTF8PROC_CATEGORY_ZP;
}

// What one unit looks like on screen, and how many cells it takes.
struct Shown {
    std::string text;
    int width = 0;
};

Shown show(const Unit& unit) {
    const auto cp = unit.code_point;
    if (cp < 0) {
        return {"?", 1};
    }
    if (cp == '\t') {
        return {" ", 1};
    }
    if (cp < 0x20 || cp == 0x7f) {
        return {std::string{'^', static_cast<char>(cp ^ 0x40)}, 2};
    }
    if (cp >= 0x80 && cp < 0xa0) {
        return {"?", 1};
    }
    return {std::string(unit.bytes), utf8proc_charwidth(cp)};
}

}  // namespace

std::size_t count_characters(std::string_view text) {
    std::size_t count = 0;
    for_each_unit(text, [&count](const Unit&) { ++count; });
    return count;
}

bool is_blank(std::string_view text) {
    bool blank = true;
    for_each_unit(text, [&blank](const Unit& unit) {
        if (unit.code_point < 0 || !is_space(unit.code_point)) {
            blank = false;
        }
    });
    return blank;
}

std::string fit_to_width(std::string_view text, int columns) {
    std::vector<Shown> shown;
    int total = 0;
    for_each_unit(text, [&](const Unit& unit) {
        shown.push_back(show(unit));
        total += shown.back().width;
    });
    std::string out;
    if (total <= columns) {
        for (const auto& s : shown) {
            out += s.text;
        }
        return out;
    }
    constexpr std::string_view ellipsis = "...";
    const int room = columns - static_cast<int>(ellipsis.size());
    if (room < 0) {
        return std::string(ellipsis.substr(0, static_cast<std::size_t>(std::max(columns, 0))));
    }
    int used = 0;
    for (const auto& s : shown) {
        if (used + s.width > room) {
            break;
        }
        out += s.text;
        used += s.width;
    }
    out += ellipsis;
    return out;
}

}  // namespace nolu::terminal
