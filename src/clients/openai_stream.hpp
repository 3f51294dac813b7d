#pragma once

// The chat-completions event stream: "data: {json}" events separated by blank
// lines, ended by "data: [DONE]". Comments (":" lines) and fields other than
// "data" are ignored; an event spread over several data lines is the lines
// joined by line feeds. Pure: bytes in, in any split, deltas out.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/line_splitter.hpp"

namespace nolu::clients {

// What one streamed chunk brings in its first choice's delta. Both are ""
// when the chunk has none (the role-only first chunk, a usage chunk).
struct OpenAIDelta {
    std::string content;
    // Reasoning text, which compatible servers send for reasoning models as
    // "reasoning_content" (some name it "reasoning").
    std::string reasoning_content;
    // Empty for one chunk's delta. Otherwise `content` is the answer texts of
    // several chunks one network read brought, joined, none holding a
    // control character (and `reasoning_content` is ""), and these are where
    // each ends: see ChatPiece::ends.
    std::vector<std::size_t> content_ends = {};

    bool operator==(const OpenAIDelta&) const = default;
};

// The chunks of one stream mostly differ in their text alone: the same id,
// model and shape around it, byte for byte. Once the shortcut has read a
// chunk whose delta has one text that can vary (its content, or else its
// reasoning), a later chunk with the same bytes before and after that text
// is read by comparing those bytes and decoding the text alone: the bytes
// around a JSON string decide how everything else in the chunk reads.
class OpenAIChunkTemplate {
  public:
    // The shortcut's reading of `chunk` into `out` (its buffers reused), kept
    // as the template when the delta has such a text. False when the
    // shortcut does not take the chunk: no template is kept then.
    bool learn(std::string_view chunk, OpenAIDelta& out);
    // `chunk` read through the template into `out`; false (and `out` as it
    // was) when there is no template or the chunk does not fit it.
    bool read(std::string_view chunk, OpenAIDelta& out);
    // The learnt bytes before and after the text when it is the content of
    // a delta without reasoning; both "" otherwise. A chunk that is these
    // around a text with nothing to decode (no escape, no control character)
    // reads as a delta of that content alone.
    [[nodiscard]] std::string_view answer_prefix() const {
        return answers_plainly() ? std::string_view(prefix_) : std::string_view();
    }
    [[nodiscard]] std::string_view answer_suffix() const {
        return answers_plainly() ? std::string_view(suffix_) : std::string_view();
    }

  private:
    [[nodiscard]] bool answers_plainly() const {
        return varies_content_ && fixed_.reasoning_content.empty() && !prefix_.empty();
    }

    std::string prefix_;           // up to and with the text's opening quote
    std::string suffix_;           // from the text's closing quote on
    bool varies_content_ = false;  // else the reasoning varies
    OpenAIDelta fixed_;            // the learnt chunk's delta
    std::string scratch_;          // a text with escapes, decoded
};

class OpenAIEventStream {
  public:
    // The most data one event may bring, its lines joined.
    static constexpr std::size_t kMaxEventSize = std::size_t{8} * 1024 * 1024;

    using OnDelta = std::function<void(const OpenAIDelta&)>;

    // Calls `on_delta` for every chunk that `bytes` completes. Throws
    // ReplyFormatError for an event that is not a JSON object of the chunk
    // shape, one that reports an error, and a line or an event longer than
    // net::kMaxLineBytes. Nothing after [DONE] is read.
    void feed(std::string_view bytes, const OnDelta& on_delta);
    // The end of the stream: an event left without its blank line still
    // counts, since some servers close right after the last data line.
    void finish(const OnDelta& on_delta);
    // True once "data: [DONE]" has been seen.
    [[nodiscard]] bool done() const { return done_; }
    // True once any event with data has been seen ([DONE] included).
    [[nodiscard]] bool saw_event() const { return saw_event_; }

    // One line without its line end; exposed for tests of the field rules.
    void feed_line(std::string_view line, const OnDelta& on_delta);

  private:
    void dispatch(const OnDelta& on_delta);
    // The answer texts joined so far in this read, as one delta.
    void deliver_joined(const OnDelta& on_delta);
    // From `pos` of `bytes` (known to be UTF-8), the one-line events that
    // fit the template's answer bytes with a plain text: their texts into
    // joined_. Where the first other event begins.
    std::size_t read_plain_events(std::string_view bytes, std::size_t pos);
    // One event's data into delta_.
    void read_event(std::string_view event_data);

    net::LineSplitter splitter_;
    std::string data_;
    OpenAIDelta delta_;      // the last event's, its buffers reused
    OpenAIDelta joined_;     // plain answer texts of the current read
    std::string head_;       // an event's bytes before its text, learnt
    std::string tail_;       // and after it
    std::string text_room_;  // where a read's answer texts are joined (see TextRun)
    OpenAIChunkTemplate template_;
    int template_misses_ = 0;  // chunks in a row the template did not fit
    bool has_data_ = false;
    bool first_line_ = true;
    bool done_ = false;
    bool saw_event_ = false;
};

// The first choice's delta of one chunk (the data of its event). Throws
// ReplyFormatError for a chunk of the wrong shape.
[[nodiscard]] OpenAIDelta delta_of_chunk(std::string_view event_data);

// The two ways delta_of_chunk reads a chunk: the shortcut for the plain
// chunks nearly every event is, read without building a tree (nothing when
// the chunk is not one it fully understands, failures included), and the
// full JSON tree for the rest. The tests and the fuzz target hold the two to
// each other.
[[nodiscard]] std::optional<OpenAIDelta> plain_delta_of_chunk(std::string_view event_data);
[[nodiscard]] OpenAIDelta delta_of_chunk_tree(std::string_view event_data);

}  // namespace nolu::clients
