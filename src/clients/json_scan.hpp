#pragma once

// Scanning and decoding JSON string text quickly, for the stream readers'
// shortcuts that read the common payloads without building a tree. Both
// readers decode strings here, so the tests and fuzz targets that hold each
// shortcut to the full parser check this one decoder.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace nolu::clients {

// How a plain run treats bytes that are not ASCII: as the end of the run,
// for a reader that still has to check them, or as plain, when the whole
// text is known to be UTF-8.
enum class NonAscii { ends_run, plain };

// Where the run of plain string bytes from `from` on ends: at the first
// quote, backslash or control character (or byte that is not ASCII, as
// `non_ascii` says), or at the end of `text`. Eight bytes at a time, the
// first such byte of a word found from its bit pattern, since the text of a
// piece is mostly plain bytes.
[[nodiscard]] inline std::size_t plain_string_run_end(std::string_view text, std::size_t from,
                                                      NonAscii non_ascii) {
    const bool stop_at_non_ascii = non_ascii == NonAscii::ends_run;
    constexpr std::uint64_t kOnes = 0x0101010101010101U;
    constexpr std::uint64_t kTops = 0x8080808080808080U;
    std::size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
        while (text.size() - i >= sizeof(std::uint64_t)) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, sizeof word);
            const std::uint64_t quotes = word ^ (kOnes * '"');
            const std::uint64_t backslashes = word ^ (kOnes * '\\');
            // (x - ones * n) & ~x has a top bit set when some byte of x is
            // below n (n <= 0x80); the bytes that are not ASCII show their
            // own. A borrow only runs upwards, so the lowest byte marked is
            // exactly the first one that is special: the first in memory.
            const std::uint64_t special =
                (((quotes - kOnes) & ~quotes) | ((backslashes - kOnes) & ~backslashes) |
                 ((word - kOnes * 0x20U) & ~word) | (stop_at_non_ascii ? word : 0U)) &
                kTops;
            if (special != 0) {
                return i + static_cast<std::size_t>(std::countr_zero(special)) / 8;
            }
            i += sizeof word;
        }
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\' || c < 0x20U || (stop_at_non_ascii && c >= 0x80U)) {
            return i;
        }
    }
    return text.size();
}

// The `n` bytes at `a` and at `b` are the same. The learnt bytes around a
// stream's texts are a few to a few dozen long, and at such lengths a call
// to memcmp costs more than the comparison: two overlapping loads of a fixed
// width compare them in place.
[[nodiscard, gnu::always_inline]] inline bool same_bytes(const char* a, const char* b,
                                                         std::size_t n) {
    // Each memcmp below is of a constant size, and becomes loads and a compare.
    const auto eq = [&](std::size_t width) {
        return width == 8 ? std::memcmp(a, b, 8) == 0 && std::memcmp(a + n - 8, b + n - 8, 8) == 0
                          : std::memcmp(a, b, 4) == 0 && std::memcmp(a + n - 4, b + n - 4, 4) == 0;
    };
    const auto eq16 = [&](std::size_t at) { return std::memcmp(a + at, b + at, 16) == 0; };
    if (n > 48) {
        return std::memcmp(a, b, n) == 0;
    }
    if (n >= 16) {
        // the first 16 bytes, the last 16, and the 16 after the first when
        // the two leave a gap
        return eq16(0) && eq16(n - 16) && (n <= 32 || eq16(16));
    }
    if (n >= 8) {
        return eq(8);
    }
    if (n >= 4) {
        return eq(4);
    }
    if (n >= 2) {
        return std::memcmp(a, b, 2) == 0 && a[n - 1] == b[n - 1];
    }
    return n == 0 || a[0] == b[0];
}

// `expected` stands at `from` in `text`, compared in place.
[[nodiscard, gnu::always_inline]] inline bool bytes_at(std::string_view text, std::size_t from,
                                                       std::string_view expected) {
    return text.size() - from >= expected.size() &&
           same_bytes(text.data() + from, expected.data(), expected.size());
}

// Many short texts copied one after another onto the end of `out`, as one
// network read brings a stream's answer texts. They are first written into
// `room`, a buffer kept from read to read and only ever grown, so that a
// text of up to 16 bytes, as most are, is one fixed-width copy rather than
// a call to append and to memcpy; `out` gets them all in one append when the
// run ends, into room reserved at its start (so that the append cannot fail).
class TextRun {
  public:
    // Room for `most` more bytes of text.
    TextRun(std::string& room, std::string& out, std::size_t most)
        : room_(room), out_(out), base_(out.size()) {
        if (room_.size() < most + kWidth) {
            room_.resize(most + kWidth);
        }
        out_.reserve(base_ + most);
    }
    TextRun(const TextRun&) = delete;
    TextRun& operator=(const TextRun&) = delete;
    ~TextRun() { out_.append(room_.data(), written_); }

    // The bytes [begin, end) of `source`: at most what is left of `most`.
    void add(std::string_view source, std::size_t begin, std::size_t end) {
        char* to = room_.data() + written_;
        if (end - begin <= kWidth && source.size() - begin >= kWidth) {
            // the bytes copied past the text are overwritten by the next one
            std::memcpy(to, source.data() + begin, kWidth);
        } else {
            std::memcpy(to, source.data() + begin, end - begin);
        }
        written_ += end - begin;
    }
    // The size `out` will have: where the text just added ends in it.
    [[nodiscard]] std::size_t size() const { return base_ + written_; }

  private:
    static constexpr std::size_t kWidth = 16;
    std::string& room_;
    std::string& out_;
    std::size_t base_;
    std::size_t written_ = 0;
};

// `text` == `word`, the word's length known where it is called, so that
// the comparison is a few instructions in place rather than a call per key.
template <std::size_t N>
[[nodiscard]] inline bool is_word(std::string_view text, const char (&word)[N]) {
    return text.size() == N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
}

namespace json_scan_detail {

// The rest of a string once its first plain run stopped at `pos` on
// something other than its closing quote: escapes, bytes that are not
// ASCII, failures. Out of line, so that the plain case stays small where it
// is used.
[[nodiscard]] bool read_json_string_rest(std::string_view json, std::size_t begin, std::size_t& pos,
                                         NonAscii non_ascii, std::string& scratch,
                                         std::string_view& text);

}  // namespace json_scan_detail

// A JSON string from `pos` (at its opening quote), checked as the full
// parser checks it: no control character, known escapes only, surrogates in
// pairs, and (with NonAscii::ends_run) valid UTF-8. On success `pos` is past
// the closing quote and the text is a view of `json` when the string holds
// no escape, else of `scratch`, which then holds it decoded; otherwise false
// (the caller leaves the text to the full parser) and `pos` is anywhere.
[[nodiscard]] inline bool read_json_string(std::string_view json, std::size_t& pos,
                                           NonAscii non_ascii, std::string& scratch,
                                           std::string_view& text) {
    if (pos >= json.size() || json[pos] != '"') {
        return false;
    }
    const std::size_t begin = pos + 1;
    pos = plain_string_run_end(json, begin, non_ascii);
    if (pos < json.size() && json[pos] == '"') {
        text = json.substr(begin, pos - begin);
        ++pos;
        return true;
    }
    return json_scan_detail::read_json_string_rest(json, begin, pos, non_ascii, scratch, text);
}

// The one string of `json` that lies between a learnt `prefix` (ending with
// its opening quote) and a learnt `suffix` (starting with its closing quote),
// read as read_json_string reads it. False unless the string ends exactly
// where the suffix begins: a quote that ends it earlier makes another
// document altogether.
[[nodiscard]] inline bool read_string_between(std::string_view json, std::string_view prefix,
                                              std::string_view suffix, NonAscii non_ascii,
                                              std::string& scratch, std::string_view& text) {
    if (prefix.empty() || json.size() < prefix.size() + suffix.size() ||
        !json.starts_with(prefix) || !json.ends_with(suffix)) {
        return false;
    }
    std::size_t pos = prefix.size() - 1;  // the opening quote
    return read_json_string(json, pos, non_ascii, scratch, text) &&
           pos == json.size() - suffix.size() + 1;
}

}  // namespace nolu::clients
