#pragma once

// Cuts a byte stream that arrives in pieces into lines ended by LF, CR LF or
// CR. A CR at the end of one piece and the LF at the start of the next are
// one line end, not two. Only the unfinished line is buffered, and no longer
// than the line limit, so memory stays bounded however long the stream runs.
// Shared by every streamed reply format.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/errors.hpp"

namespace nolu::net {

// The longest line an event stream may hold.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20U;

class LineSplitter {
  public:
    explicit LineSplitter(std::size_t max_line = kMaxLineBytes) : max_line_(max_line) {}

    // Calls on_line(std::string_view) for every line that `chunk` completes,
    // without its line end. The view is valid only during the call. Throws
    // ReplyFormatError once a line grows past the limit.
    template <typename OnLine>
    void feed(std::string_view chunk, OnLine&& on_line) {
        std::size_t start = 0;
        if (after_cr_ && !chunk.empty()) {
            after_cr_ = false;
            if (chunk.front() == '\n') {
                start = 1;
            }
        }
        // The next CR and the next LF, each looked up (memchr over the rest
        // of the chunk) only once the last one found is passed: a stream
        // without CR costs one scan of the chunk for it, and each line one
        // scan for its LF.
        std::size_t next_cr = chunk.find('\r', start);
        std::size_t next_lf = chunk.find('\n', start);
        for (;;) {
            if (next_cr != std::string_view::npos && next_cr < start) {
                next_cr = chunk.find('\r', start);
            }
            if (next_lf != std::string_view::npos && next_lf < start) {
                next_lf = chunk.find('\n', start);
            }
            const std::size_t end = std::min(next_cr, next_lf);
            if (end == std::string_view::npos) {
                keep(chunk.substr(start));
                return;
            }
            emit(chunk.substr(start, end - start), on_line);
            start = end + 1;
            if (chunk[end] == '\r') {
                if (start == chunk.size()) {
                    after_cr_ = true;
                } else if (chunk[start] == '\n') {
                    ++start;
                }
            }
        }
    }

    // True when the next byte starts a line: no unfinished line is kept and
    // no CR waits to see whether an LF follows it.
    [[nodiscard]] bool idle() const { return partial_.empty() && !after_cr_; }

    // The end of the stream: hands on a last line that had no line end.
    template <typename OnLine>
    void finish(OnLine&& on_line) {
        after_cr_ = false;
        if (!partial_.empty()) {
            std::string last;
            last.swap(partial_);
            on_line(std::string_view(last));
        }
    }

  private:
    void keep(std::string_view head) {
        check_length(partial_.size() + head.size());
        partial_.append(head);
    }

    void check_length(std::size_t length) const {
        if (length > max_line_) {
            throw base::ReplyFormatError("a line of the event stream is longer than " +
                                         std::to_string(max_line_) + " bytes");
        }
    }

    template <typename OnLine>
    void emit(std::string_view tail, OnLine& on_line) {
        check_length(partial_.size() + tail.size());
        if (partial_.empty()) {
            on_line(tail);
            return;
        }
        partial_.append(tail);
        on_line(std::string_view(partial_));
        partial_.clear();
    }

    std::size_t max_line_;
    std::string partial_;
    bool after_cr_ = false;
};

}  // namespace nolu::net
