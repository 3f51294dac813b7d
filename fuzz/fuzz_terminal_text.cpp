// Any bytes through the terminal-text sanitiser and the command display: what
// comes out holds no control character a terminal could act on and no
// character that reorders or hides text, is valid UTF-8, and wrapping it
// loses nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/control_text.hpp"
#include "base/utf8.hpp"
#include "terminal/text_width.hpp"
#include "utils/text.hpp"

namespace {

void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);  // NOLINT

    const std::string escaped = nolu::base::escape_controls(input);
    require(nolu::utils::is_valid_utf8(escaped));
    // Appended after text already held, cut in two anywhere: the bytes of
    // escaping each part alone; and "nothing to escape" means the same bytes.
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    std::string held = "held";
    nolu::base::append_escaped(held, input.substr(0, cut));
    nolu::base::append_escaped(held, input.substr(cut));
    require(held == "held" + nolu::base::escape_controls(input.substr(0, cut)) +
                        nolu::base::escape_controls(input.substr(cut)));
    require(nolu::base::needs_escaping(input) == (escaped != input));
    require(nolu::base::needs_escaping(input, nolu::base::LineEnds::shown) ==
            (nolu::base::escape_controls(input, nolu::base::LineEnds::shown) != input));
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const auto byte = static_cast<unsigned char>(escaped[i]);
        const bool line_end = byte == '\r' && i + 1 < escaped.size() && escaped[i + 1] == '\n';
        require(byte == '\n' || byte == '\t' || line_end || (byte >= 0x20 && byte != 0x7f));
        // No C1 control (U+0080..U+009F) survives in its UTF-8 form.
        require(!(byte == 0xc2 && i + 1 < escaped.size() &&
                  static_cast<unsigned char>(escaped[i + 1]) < 0xa0));
    }

    // No character that reorders or hides text survives either.
    for (std::size_t i = 0; i < escaped.size();) {
        const auto c = nolu::base::front_character(std::string_view(escaped).substr(i));
        require(c.valid);
        const char32_t cp = c.code_point;
        require(!(cp >= 0x202A && cp <= 0x202E) && !(cp >= 0x2066 && cp <= 0x2069) &&
                cp != 0x200B && cp != 0x200E && cp != 0x200F && cp != 0xFEFF &&
                !(cp >= 0xE0000 && cp <= 0xE007F));
        i += c.length;
    }
    for (const char c : nolu::base::escape_controls(input, nolu::base::LineEnds::shown)) {
        const auto byte = static_cast<unsigned char>(c);
        require(byte >= 0x20 && byte != 0x7f);
    }

    const std::string shown = nolu::terminal::visible_text(input);
    require(nolu::utils::is_valid_utf8(shown));
    for (const char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        require(byte >= 0x20 && byte != 0x7f);
    }
    std::string joined;
    for (const auto& line : nolu::terminal::wrap_to_width(shown, 1 + static_cast<int>(size % 80))) {
        joined += line;
    }
    require(joined == shown);
    return 0;
}
