#pragma once

// What the program learns about its host: the address it presents, the OS
// release name and the kernel release. The parsers work on captured text so
// they can be tested without the programs.

#include <string>
#include <string_view>

namespace nolu::config {

// True when the dotted-quad IPv4 address lies in a private block. Throws
// std::invalid_argument when `ip` is not an address.
[[nodiscard]] bool is_private_ip(std::string_view ip);

// The first public IPv4 address in `ip addr show` output, else the last
// candidate seen (private or unparseable), else "".
[[nodiscard]] std::string parse_public_ip(std::string_view ip_addr_output);

// The PRETTY_NAME value of os-release text, line feeds and double quotes removed.
[[nodiscard]] std::string parse_os_release(std::string_view os_release_text);

// Probes. A program that exits non-zero yields ""; one that cannot be started,
// or that prints text which is not UTF-8, throws.
[[nodiscard]] std::string get_public_ip();
[[nodiscard]] std::string get_os_release();
[[nodiscard]] std::string get_kernel_release();

}  // namespace nolu::config
