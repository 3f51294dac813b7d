#pragma once

// The last part of what a command wrote to one of its streams, and the
// cleaning that turns it into plain text for a chat prompt.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nolu::run {

// How many of the last bytes written a tail keeps, and the most it ever holds
// (the slack lets appends trim rarely instead of on every call).
inline constexpr std::size_t kTailKeep = std::size_t{8} * 1024;
inline constexpr std::size_t kTailHoldMax = std::size_t{16} * 1024;

// A bounded tail of a byte stream. Its memory is fixed at kTailHoldMax
// however much is appended; an append costs amortised time proportional to
// its own size and looks at no byte.
class CaptureTail {
  public:
    CaptureTail();

    void append(std::string_view chunk);

    // The last min(written(), kTailKeep) bytes, as written.
    [[nodiscard]] std::string_view bytes() const;
    // True when bytes were written before bytes().
    [[nodiscard]] bool cut() const { return written_ > bytes().size(); }
    [[nodiscard]] std::uint64_t written() const { return written_; }

  private:
    std::string held_;
    std::uint64_t written_ = 0;
};

// The marker put at the start of a cleaned tail whose front was cut.
inline constexpr std::string_view kCutMarker = "\xe2\x80\xa6";  // U+2026 HORIZONTAL ELLIPSIS

// Plain text from a tail of terminal output: escape sequences (CSI, OSC and
// the other strings, two-byte escapes) and other control characters removed
// except LF and TAB; CR LF and lone CR become line ends, where text after a
// lone CR replaces its line, as a progress bar redraws it; invalid UTF-8
// becomes U+FFFD. When `cut_at_front`, the text starts with kCutMarker and
// never mid-character: the partial first line is dropped when a line end
// comes within the first half, otherwise the text resumes at the next
// character. The result is valid UTF-8 whatever the input.
[[nodiscard]] std::string clean_for_chat(std::string_view tail, bool cut_at_front);

// clean_for_chat() of what `tail` holds.
[[nodiscard]] std::string clean_for_chat(const CaptureTail& tail);

}  // namespace nolu::run
