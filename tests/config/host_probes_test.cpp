/*
 * Tests the host probes that turn command output into facts about the machine. is_private_ip
 * classifies a strict dotted quad and throws std::invalid_argument on any other text.
 * parse_public_ip scans "inet" lines of interface listings and picks an address, using
 * is_private_ip to decide which one. parse_os_release pulls the PRETTY_NAME value out of
 * os-release text.
 */
#include "config/host_probes.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace nolu::config {
namespace {

TEST(IsPrivateIp, BlocksAndBoundaries) {
    struct Case {
        const char* ip;
        bool is_private;
    };
    const Case cases[] = {
        {"0.0.0.0", true},         {"0.255.255.255", true},  {"1.0.0.0", false},
        {"10.0.0.1", true},        {"11.0.0.1", false},      {"127.0.0.1", true},
        {"169.254.3.4", true},     {"169.255.0.1", false},   {"172.15.255.255", false},
        {"172.16.0.0", true},      {"172.31.255.255", true}, {"172.32.0.0", false},
        {"192.0.0.7", true},       {"192.0.0.8", false},     {"192.0.0.170", true},
        {"192.0.0.171", true},     {"192.0.0.172", false},   {"192.0.2.9", true},
        {"192.168.1.5", true},     {"192.169.0.1", false},   {"198.18.0.1", true},
        {"198.19.255.255", true},  {"198.20.0.0", false},    {"198.51.100.7", true},
        {"203.0.113.200", true},   {"240.0.0.1", true},      {"239.255.255.255", false},
        {"255.255.255.255", true}, {"100.64.0.1", false},    {"100.127.255.255", false},
        {"8.8.8.8", false},        {"203.0.114.1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_private_ip(c.ip), c.is_private) << c.ip;
    }
}

TEST(IsPrivateIp, RejectsTextThatIsNotADottedQuad) {
    // Each entry breaks one rule of the strict form: four decimal parts, each 0 to 255, no leading
    // zero, sign, whitespace, hex, empty part or trailing text.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.-4", "+1.2.3.4",
                            "01.2.3.4", "1.2.3.4 ", " 1.2.3.4", "1..3.4", "a.b.c.d", "::1",
                            "10.8.0.6 peer 10.8.0.5", "1.2.3.0x4", "1234.1.1.1"}) {
        EXPECT_THROW((void)is_private_ip(bad), std::invalid_argument) << '"' << bad << '"';
    }
}

TEST(ParsePublicIp, PicksFirstPublicElseLastCandidate) {
    struct Case {
        const char* name;
        std::string output;
        std::string expected;
    };
    // A candidate is the text between "inet " and the first '/'; lines with no slash, inet6 lines
    // and candidates like "1.2" give none. The first public candidate wins, otherwise the last
    // candidate is returned, and "" when there is none.
    const Case cases[] = {
        {"only private: last one wins",
         "1: lo: <LOOPBACK>\n    inet 127.0.0.1/8 scope host lo\n    inet6 ::1/128 scope host\n"
         "2: eth0: <UP>\n    inet 192.168.1.5/24 brd 192.168.1.255 scope global eth0\n",
         "192.168.1.5"},
        {"public after private",
         "    inet 10.0.0.2/8 scope global eth0\n    inet 93.184.216.34/24 scope global eth1\n"
         "    inet 8.8.8.8/32 scope global eth2\n",
         "93.184.216.34"},
        {"shared address space is public", "    inet 100.64.0.9/10 scope global\n", "100.64.0.9"},
        {"peer line stays as unparseable candidate",
         "    inet 10.0.0.2/8 scope global eth0\n    inet 10.8.0.6 peer 10.8.0.5/32 scope global "
         "tun0\n",
         "10.8.0.6 peer 10.8.0.5"},
        {"inet6 and short lines skipped",
         "    inet6 2001:db8::1/64 scope global\n    inet 1.2/\n    inet x\n", ""},
        {"no slash means no candidate", "    inet 8.8.8.8 scope global\n", ""},
        {"CR LF output", "    inet 127.0.0.1/8 lo\r\n    inet 203.0.114.7/24 eth0\r\n",
         "203.0.114.7"},
        {"empty output", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_public_ip(c.output), c.expected) << c.name;
    }
}

TEST(ParseOsRelease, TakesPrettyNameOnly) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The value is everything after "PRETTY_NAME=" at the start of a line, with double quotes
    // removed wherever they occur; single quotes and trailing spaces are kept, and a later
    // matching line is the one returned.
    const Case cases[] = {
        {"quoted", "NAME=\"Fedora Linux\"\nPRETTY_NAME=\"Fedora Linux 39 (Workstation Edition)\"\n",
         "Fedora Linux 39 (Workstation Edition)"},
        {"single quotes and spaces stay", "PRETTY_NAME='Rocky  Linux' \n", "'Rocky  Linux' "},
        {"value containing = is ignored", "PRETTY_NAME=\"a=b\"\nPRETTY_NAME=\"later\"\n", "later"},
        {"key must match exactly", " PRETTY_NAME=x\nPRETTY_NAME_X=y\n", ""},
        {"missing", "NAME=x\n", ""},
        {"last line without line feed", "PRETTY_NAME=\"CentOS Stream 9\"", "CentOS Stream 9"},
        {"inner quotes removed", "PRETTY_NAME=\"A \"B\" C\"\n", "A B C"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_os_release(c.text), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace nolu::config
