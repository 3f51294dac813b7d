#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/menu.hpp"

namespace nolu::terminal {
namespace {

std::vector<MenuKey> decode(const std::string& bytes) {
    MenuKeyDecoder decoder;
    std::vector<MenuKey> keys;
    for (const char c : bytes) {
        const MenuKey key = decoder.feed(static_cast<unsigned char>(c));
        if (key != MenuKey::none) {
            keys.push_back(key);
        }
    }
    return keys;
}

TEST(MenuKeyDecoder, DecodesArrowsEnterAndCancel) {
    using K = MenuKey;
    struct Case {
        std::string bytes;
        std::vector<MenuKey> keys;
    };
    const std::vector<Case> cases = {
        {"\x1b[A\x1b[B", {K::up, K::down}},
        {"\x1bOA\x1bOB", {K::up, K::down}},  // application cursor mode
        {"\r", {K::enter}},
        {"\n", {K::enter}},
        {"\x03", {K::cancel}},
        {"\x04", {K::cancel}},
        // Other keys and sequences are ignored, not half-read.
        {"x\x1b[C\x1b[1;5B\x1b[5~\r", {K::down, K::enter}},
        // Esc and q cancel like Ctrl+C; an Esc followed by another key is the Esc key.
        {"q", {K::cancel}},
        {"\x1b\r", {K::cancel}},
        {"\x1b\x1b[B", {K::cancel, K::down}},
        // Sequence letters mean nothing outside a sequence.
        {"AB[O", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(c.bytes);
    }
}

TEST(MenuKeyDecoder, AnEscapeWithNothingAfterItIsTheEscKey) {
    MenuKeyDecoder decoder;
    EXPECT_EQ(decoder.escape_alone(), MenuKey::none);
    EXPECT_EQ(decoder.feed(0x1b), MenuKey::none);
    EXPECT_TRUE(decoder.awaiting_sequence());
    EXPECT_EQ(decoder.escape_alone(), MenuKey::cancel);
    EXPECT_FALSE(decoder.awaiting_sequence());
    // An arrow key's sequence is not cut short by the wait.
    EXPECT_EQ(decoder.feed(0x1b), MenuKey::none);
    EXPECT_EQ(decoder.feed('['), MenuKey::none);
    EXPECT_FALSE(decoder.awaiting_sequence());
    EXPECT_EQ(decoder.feed('B'), MenuKey::down);
}

// The menu's action keys ('?', 'r') also occur inside escape sequences (a
// function key's "ESC [ ? ..." or "ESC O r"): only a byte between keys is a
// key of its own.
TEST(MenuKeyDecoder, TellsAKeyOfItsOwnFromTheInsideOfASequence) {
    struct Case {
        std::string bytes;
        std::vector<bool> between_before_each;
    };
    const std::vector<Case> cases = {
        {"?r", {true, true}},
        {"\x1b[?1r", {true, false, false, false, false}},
        {"\x1bOr?", {true, false, false, true}},
        {"\x1b[Ar", {true, false, false, true}},
    };
    for (const Case& c : cases) {
        MenuKeyDecoder decoder;
        std::vector<bool> seen;
        for (const char byte : c.bytes) {
            seen.push_back(decoder.between_keys());
            static_cast<void>(decoder.feed(static_cast<unsigned char>(byte)));
        }
        EXPECT_EQ(seen, c.between_before_each) << testing::PrintToString(c.bytes);
    }
}

}  // namespace
}  // namespace nolu::terminal
