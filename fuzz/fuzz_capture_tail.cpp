// Feeds arbitrary bytes through a capture tail, split into reads of
// arbitrary sizes, and checks what the tail and the cleaning promise: the
// last bytes kept, valid UTF-8 with no control character but LF and TAB, the
// marker when the front was cut, and the same text however the stream was
// split.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "run/capture_tail.hpp"
#include "utils/text.hpp"

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void check_clean(std::string_view text) {
    check(nolu::utils::is_valid_utf8(text));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        check(b == '\n' || b == '\t' || (b >= 0x20 && b != 0x7F));
        // In well-formed UTF-8, C1 controls are C2 80 .. C2 9F.
        if (b == 0xC2 && i + 1 < text.size()) {
            check(static_cast<unsigned char>(text[i + 1]) >= 0xA0);
        }
    }
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // Byte 0: how long the stream is at least (the rest is written again
    // and again, so that streams cross the cut); byte 1: the size of reads.
    const std::size_t at_least = std::size_t{data[0]} * 80;
    const std::size_t read_size = 1 + std::size_t{data[1]} * 37;
    const std::string_view piece(reinterpret_cast<const char*>(data + 2),  // NOLINT
                                 size - 2);
    std::string stream(piece);
    while (!piece.empty() && stream.size() < at_least) {
        stream += piece;
    }

    // At most about a hundred reads, so that an input takes microseconds.
    const std::size_t step = std::max(read_size, stream.size() / 100);
    nolu::run::CaptureTail tail;
    for (std::size_t at = 0; at < stream.size(); at += step) {
        tail.append(std::string_view(stream).substr(at, step));
    }
    const std::size_t keep = std::min(stream.size(), nolu::run::kTailKeep);
    check(tail.bytes() == std::string_view(stream).substr(stream.size() - keep));
    check(tail.written() == stream.size());
    check(tail.cut() == (stream.size() > keep));

    const std::string text = nolu::run::clean_for_chat(tail);
    check_clean(text);
    check(!tail.cut() || text.starts_with(nolu::run::kCutMarker));
    check(text.size() <= 3 * keep + nolu::run::kCutMarker.size() + 1);

    // Cleaning is a function of the bytes alone, however they arrived.
    check(text == nolu::run::clean_for_chat(tail.bytes(), tail.cut()));
    check_clean(nolu::run::clean_for_chat(piece, true));
    return 0;
}
