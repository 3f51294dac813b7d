/*
 * Measures and reshapes UTF-8 text for one terminal line. for_each_unit decodes with utf8proc and
 * hands each code point, or each single malformed byte, to a visitor, and every public function
 * here is built on it. show() is the one mapping from a unit to its on-screen text and cell count.
 * Both display_width and fit_to_width go through it, so a width measured here matches what
 * fit_to_width prints. visible_text marks hidden characters more loudly than show() does, and
 * wrap_to_width only splits the text and never rewrites it.
 */
#include "terminal/text_width.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace nolu::terminal {
namespace {

// One decoded code point, or a malformed byte (code_point < 0).
struct Unit {
    // A view into the caller's text, valid only during the visit call.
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
        // On a decoding error only one byte is consumed, so the scan picks up again at the next
        // byte. "\xC3A" gives a malformed unit for 0xC3 and then 'A'.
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
    // The ASCII controls and NEL are checked by value, because their category is Cc, not one of
    // the Z categories tested below.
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
    // Caret notation flips bit 0x40. '\n' (0x0a) becomes "^J", ESC (0x1b) "^[", and DEL (0x7f)
    // 0x3f, so "^?". Each takes two cells.
    if (cp < 0x20 || cp == 0x7f) {
        return {std::string{'^', static_cast<char>(cp ^ 0x40)}, 2};
    }
    // C1 controls would be taken as terminal escapes if printed raw.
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

std::size_t display_width(std::string_view text) {
    // Printable ASCII, nearly all of what is measured, takes one column a
    // byte; the rest is looked up a character at a time.
    std::size_t width = 0;
    // `width` doubles as the byte index. Each printable ASCII byte is one cell, so the prefix
    // length is its width. For "ab\tc" the prefix gives 2, then the tab (shown as a space) adds 1
    // and 'c' adds 1, for 4.
    while (width < text.size()) {
        const auto byte = static_cast<unsigned char>(text[width]);
        if (byte < 0x20 || byte >= 0x7f) {
            break;
        }
        ++width;
    }
    for_each_unit(text.substr(width), [&width](const Unit& unit) {
        // The clamp keeps a negative width from lowering the total.
        width += static_cast<std::size_t>(std::max(show(unit).width, 0));
    });
    return width;
}

bool is_blank(std::string_view text) {
    bool blank = true;
    for_each_unit(text, [&blank](const Unit& unit) {
        // A malformed byte counts as content. Empty text visits nothing and is blank.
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
    // Zero-width units are still copied, so combining marks stay with their base.
    if (total <= columns) {
        for (const auto& s : shown) {
            out += s.text;
        }
        return out;
    }
    constexpr std::string_view ellipsis = "...";
    const int room = columns - static_cast<int>(ellipsis.size());
    // Below three columns only part of the ellipsis fits: 2 columns give "..", 0 or fewer give "".
    if (room < 0) {
        return std::string(ellipsis.substr(0, static_cast<std::size_t>(std::max(columns, 0))));
    }
    int used = 0;
    for (const auto& s : shown) {
        // Stops at the first unit that does not fit rather than skipping it. With 6 columns,
        // "日本語です" (10 cells) leaves room 3 and keeps 日. 本 would make 4, so the result is "日..." in
        // 5 cells.
        if (used + s.width > room) {
            break;
        }
        out += s.text;
        used += s.width;
    }
    out += ellipsis;
    return out;
}

namespace {

std::string code_point_marker(utf8proc_int32_t cp) {
    std::array<char, 16> buffer{};
    // "%04X" pads to at least four digits: 0x202E gives "<U+202E>", 0x1F600 gives "<U+1F600>".
    const int n =
        std::snprintf(buffer.data(), buffer.size(), "<U+%04X>", static_cast<unsigned>(cp));
    return {buffer.data(), static_cast<std::size_t>(n)};
}

// True for what shows as nothing, or as a blank that is not a plain space.
bool hides(utf8proc_int32_t cp) {
    // C1 controls are caught before the property lookup.
    if (cp >= 0x80 && cp < 0xa0) {
        return true;
    }
    const utf8proc_property_t* property = utf8proc_get_property(cp);
    const auto category = static_cast<utf8proc_category_t>(property->category);
    return property->ignorable || category == UTF8PROC_CATEGORY_CF ||
           category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
           category == UTF8PROC_CATEGORY_ZP;
}

}  // namespace

std::string visible_text(std::string_view text) {
    std::string out;
    std::size_t blanks = 0;
    // Flushes pending spaces. Three spaces stay as "   ", five become "<5 spaces>".
    const auto end_run = [&] {
        if (blanks >= kLongBlankRun) {
            out += "<" + std::to_string(blanks) + " spaces>";
        } else {
            out.append(blanks, ' ');
        }
        blanks = 0;
    };
    for_each_unit(text, [&](const Unit& unit) {
        const auto cp = unit.code_point;
        if (cp == ' ') {
            ++blanks;
            return;
        }
        // Every non-space unit closes the run first, so the blanks keep their place before it.
        end_run();
        if (cp < 0) {
            std::array<char, 8> buffer{};
            const int n = std::snprintf(buffer.data(), buffer.size(), "<0x%02X>",
                                        static_cast<unsigned char>(unit.bytes[0]));
            out.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (cp == '\t') {
            out += "<TAB>";
        } else if (cp < 0x20 || cp == 0x7f) {
            out += '^';
            out += static_cast<char>(cp ^ 0x40);
        } else if (hides(cp)) {
            out += code_point_marker(cp);
        } else {
            out.append(unit.bytes);
        }
    });
    // Flushes a run that ends the text.
    end_run();
    return out;
}

std::vector<std::string> wrap_to_width(std::string_view text, int columns) {
    // At least 2 cells, so a double-width character always fits on a fresh line. No line is then
    // left empty, except the single line that empty text yields.
    const int room = std::max(columns, 2);
    std::vector<std::string> lines(1);
    int used = 0;
    for_each_unit(text, [&](const Unit& unit) {
        const int width = unit.code_point < 0
                              ? 1
                              : std::max(0, static_cast<int>(utf8proc_charwidth(unit.code_point)));
        // A zero-width unit never overflows, so it stays on the line of the character before it.
        if (used + width > room) {
            lines.emplace_back();
            used = 0;
        }
        lines.back().append(unit.bytes);
        used += width;
    });
    return lines;
}

}  // namespace nolu::terminal
