/*
 * Gathers host facts by running `ip addr show` and `uname -r`, reading /etc/os-release and calling
 * uname(2), then hands the captured text to parsers built on two local splitters. The address
 * search reads each inet line with a strict IPv4 parser and tests the result against a table of
 * reserved blocks. A non-zero exit from either program, or an os-release that cannot be read or is
 * not UTF-8, yields "". Output from ip or uname that is not UTF-8 throws ConfigError.
 */
#include "config/host_probes.hpp"

#include <sys/utsname.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/errors.hpp"
#include "base/files.hpp"
#include "base/process.hpp"
#include "utils/text.hpp"

namespace nolu::config {
namespace {

// Splits at line feeds, carriage returns and CR LF pairs.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            // A CR LF pair is one break: the LF is skipped, so "a\r\nb" gives two lines rather
            // than an empty one between them.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    // Text after the last break still becomes a line, but a text ending in a break adds no empty
    // last line.
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto pos = s.find(sep, start);
        // At npos, substr clamps to the rest of `s`, so "a..b" gives "a", "", "b" and an empty
        // input gives one empty part.
        parts.push_back(s.substr(start, pos - start));
        if (pos == std::string_view::npos) {
            return parts;
        }
        start = pos + 1;
    }
}

// Strict dotted quad: four decimal fields 0..255, no signs, no leading zeros.
std::uint32_t parse_ipv4(std::string_view ip) {
    const auto fields = split(ip, '.');
    if (fields.size() != 4) {
        throw std::invalid_argument("not an IPv4 address: " + std::string(ip));
    }
    std::uint32_t value = 0;
    for (const auto field : fields) {
        unsigned octet = 0;
        const auto* end = field.data() + field.size();
        const auto [ptr, ec] = std::from_chars(field.data(), end, octet);
        // "0" is accepted; "01" is rejected.
        const bool leading_zero = field.size() > 1 && field[0] == '0';
        if (field.empty() || field.size() > 3 || ec != std::errc() || ptr != end || octet > 255 ||
            leading_zero) {
            throw std::invalid_argument("not an IPv4 address: " + std::string(ip));
        }
        value = (value << 8U) | octet;
    }
    return value;
}

// A network as its base address and its prefix length in bits.
struct Block {
    std::uint32_t base;
    unsigned prefix;
};

constexpr std::uint32_t addr(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24U) | (b << 16U) | (c << 8U) | d;
}

// A match in any block counts as private; each base needs zero host bits, or no address can match
// it.
constexpr std::array<Block, 14> kPrivateBlocks{{
    {addr(0, 0, 0, 0), 8},
    {addr(10, 0, 0, 0), 8},
    {addr(127, 0, 0, 0), 8},
    {addr(169, 254, 0, 0), 16},
    {addr(172, 16, 0, 0), 12},
    {addr(192, 0, 0, 0), 29},
    {addr(192, 0, 0, 170), 31},
    {addr(192, 0, 2, 0), 24},
    {addr(192, 168, 0, 0), 16},
    {addr(198, 18, 0, 0), 15},
    {addr(198, 51, 100, 0), 24},
    {addr(203, 0, 113, 0), 24},
    {addr(240, 0, 0, 0), 4},
    {addr(255, 255, 255, 255), 32},
}};

std::string checked_utf8(std::string text, const char* program) {
    if (!utils::is_valid_utf8(text)) {
        throw base::ConfigError(std::string("the output of ") + program + " is not UTF-8");
    }
    return text;
}

}  // namespace

bool is_private_ip(std::string_view ip) {
    const std::uint32_t value = parse_ipv4(ip);
    for (const auto& block : kPrivateBlocks) {
        const std::uint32_t mask =
            block.prefix == 0 ? 0U : ~std::uint32_t{0} << (32U - block.prefix);
        if ((value & mask) == block.base) {
            return true;
        }
    }
    return false;
}

std::string parse_public_ip(std::string_view ip_addr_output) {
    std::string candidate;
    for (const auto raw : split_lines(ip_addr_output)) {
        const auto line = utils::trim(raw);
        if (line.starts_with("inet6") || !line.starts_with("inet") || line.size() < 10) {
            continue;
        }
        const auto pieces = split(line.substr(4), '/');
        if (pieces.size() < 2) {
            continue;
        }
        // Overwritten on every inet line, so the fallback is the last one seen.
        candidate = std::string(utils::trim(pieces[0]));
        try {
            if (!is_private_ip(candidate)) {
                return candidate;
            }
        } catch (const std::invalid_argument&) {
            // Not an address: it stays the last candidate, and the search goes on.
        }
    }
    return candidate;
}

std::string parse_os_release(std::string_view os_release_text) {
    for (const auto line : split_lines(os_release_text)) {
        const auto pieces = split(line, '=');
        // The key must be exactly PRETTY_NAME, and a value holding '=' splits into three pieces
        // and is skipped.
        if (pieces.size() != 2 || pieces[0] != "PRETTY_NAME") {
            continue;
        }
        std::string value;
        for (const char c : pieces[1]) {
            // Every double quote is dropped, inner ones too; single quotes stay.
            if (c != '"' && c != '\n') {
                value += c;
            }
        }
        return value;
    }
    return "";
}

std::string get_public_ip() {
    const auto run = base::run_capture({"ip", "addr", "show"});
    if (run.status != 0) {
        return "";
    }
    return parse_public_ip(checked_utf8(run.output, "ip"));
}

std::string get_os_release() {
    std::string text;
    try {
        // Files larger than 1 MiB, or files that cannot be read, give "" instead of an error.
        text = base::read_small_file("/etc/os-release", std::size_t{1024} * 1024);
    } catch (const std::system_error&) {
        return "";
    }
    // Unlike the ip and uname probes, bad UTF-8 here yields "" and does not throw.
    if (!utils::is_valid_utf8(text)) {
        return "";
    }
    return parse_os_release(text);
}

std::string get_kernel_release() {
    const auto run = base::run_capture({"uname", "-r"});
    if (run.status != 0) {
        return "";
    }
    std::string out = checked_utf8(run.output, "uname");
    // Removes every line feed, not only the final one.
    std::erase(out, '\n');
    return out;
}

std::string get_os_name() {
    struct utsname names {};
    if (uname(&names) != 0) {
        // When uname(2) fails, the name falls back to "Linux".
        return "Linux";
    }
    return names.sysname;
}

}  // namespace nolu::config
