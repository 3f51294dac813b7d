#pragma once

// A fuzz input read as up to 16 cut sizes followed by a stream, for the
// targets that check a streaming parser reads the same wherever the network
// happened to split the bytes.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ChunkedInput {
    std::vector<std::size_t> cuts;  // piece sizes, together never past the stream's end
    std::string stream;
};

inline ChunkedInput chunked_input(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    ChunkedInput out;
    out.cuts.resize(input.ConsumeIntegralInRange<std::size_t>(0, 16));
    for (auto& cut : out.cuts) {
        cut = input.ConsumeIntegralInRange<std::size_t>(0, 64);
    }
    out.stream = input.ConsumeRemainingBytesAsString();
    std::size_t total = 0;
    for (auto& cut : out.cuts) {
        cut = std::min(cut, out.stream.size() - total);
        total += cut;
    }
    return out;
}

// Hands `stream` to `feed` in pieces of the sizes in `cuts`, then the rest.
template <typename Feed>
void feed_in_pieces(std::string_view stream, const std::vector<std::size_t>& cuts, Feed feed) {
    std::size_t pos = 0;
    for (const std::size_t size : cuts) {
        feed(stream.substr(pos, size));
        pos += size;
    }
    feed(stream.substr(pos));
}
