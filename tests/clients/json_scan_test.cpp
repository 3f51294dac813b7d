#include "clients/json_scan.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace nolu::clients {
namespace {

// The in-place comparison takes its loads from both ends of the range, so a
// length off by one at any of its widths would miss a difference at an edge:
// every length up to past the widest in-place case, with one byte changed at
// each position, or none.
TEST(SameBytes, AgreesWithMemcmpAtEveryLengthAndPosition) {
    for (std::size_t n = 0; n <= 80; ++n) {
        std::string a(n + 16, 'x');  // room past the end, which must not count
        for (std::size_t i = 0; i < a.size(); ++i) {
            a[i] = static_cast<char>('a' + i % 26);
        }
        for (std::size_t changed = 0; changed <= n + 1; ++changed) {
            std::string b = a;
            if (changed < b.size()) {
                b[changed] = '#';
            }
            const bool expected = std::memcmp(a.data(), b.data(), n) == 0;
            EXPECT_EQ(same_bytes(a.data(), b.data(), n), expected)
                << "length " << n << ", byte " << changed << " changed";
        }
    }
}

}  // namespace
}  // namespace nolu::clients
