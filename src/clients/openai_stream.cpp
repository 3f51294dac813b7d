#include "clients/openai_stream.hpp"

#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/errors.hpp"
#include "clients/json_scan.hpp"
#include "clients/json_text.hpp"
#include "utils/text.hpp"

namespace nolu::clients {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kDone = "[DONE]";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A missing or null member reads as "": a chunk may leave any of them out.
std::string optional_text(const ordered_json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return "";
    }
    if (!it->is_string()) {
        throw base::ReplyFormatError(std::string("stream chunk \"") + key +
                                     "\" is not text: " + it->dump());
    }
    return it->get<std::string>();
}

// Servers report a failure that happens mid-stream as an event holding
// {"error": {"message": ...}} instead of a chunk.
[[noreturn]] void throw_reported_error(const ordered_json& error) {
    std::string message = error.dump();
    if (error.is_object()) {
        if (const auto it = error.find("message"); it != error.end() && it->is_string()) {
            message = it->get<std::string>();
        }
    } else if (error.is_string()) {
        message = error.get<std::string>();
    }
    throw base::ReplyFormatError("the chat-completions stream reported an error: " + message);
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// ---- the shortcut for plain chunks ------------------------------------------
//
// Nearly every event of a stream is one small chunk: a few scalar members
// (id, model, created), and "choices" holding one choice whose "delta" has
// the text. Reading that without building a tree is most of the speed of a
// long reply. The reader takes only what it fully understands: anything else
// (nested values it does not need, an "error", a repeated member, an escape
// it does not decode, text the full parser might refuse) makes it give up,
// and the full parser reads the chunk instead, failures and all.

// What the shortcut gives up with.
struct NotPlain {};

// A member of the delta: whether the chunk had it, and where its text's
// quotes are when it is text (npos when it is null).
struct TextSpan {
    bool seen = false;
    std::size_t open = std::string_view::npos;
    std::size_t close = std::string_view::npos;
};

struct DeltaSpans {
    TextSpan content;
    TextSpan reasoning_content;
    TextSpan reasoning;
};

class PlainChunkReader {
  public:
    explicit PlainChunkReader(std::string_view json) : json_(json) {}

    // Where the delta's texts lay in the chunk read.
    [[nodiscard]] const DeltaSpans& spans() const { return spans_; }

    // Into `out`, whose buffers are reused; on NotPlain `out` holds a part.
    void read(OpenAIDelta& out) {
        out.content.clear();
        out.reasoning_content.clear();
        bool seen_choices = false;
        object([&](std::string_view key) {
            if (is_word(key, "choices")) {
                once(seen_choices);
                choices(out);
            } else if (is_word(key, "error")) {
                throw NotPlain{};  // the full reader words the reported failure
            } else {
                scalar();
            }
        });
        space();
        if (pos_ != json_.size()) {
            throw NotPlain{};
        }
    }

  private:
    static void once(bool& seen) {
        if (seen) {
            throw NotPlain{};  // a repeated member: the last one counts, left to the parser
        }
        seen = true;
    }

    [[nodiscard]] bool at(char c) const { return pos_ < json_.size() && json_[pos_] == c; }

    void space() {
        // Chunks are nearly always sent without spaces: one look settles it.
        if (pos_ < json_.size() && static_cast<unsigned char>(json_[pos_]) > ' ') {
            return;
        }
        while (pos_ < json_.size() && (json_[pos_] == ' ' || json_[pos_] == '\t' ||
                                       json_[pos_] == '\n' || json_[pos_] == '\r')) {
            ++pos_;
        }
    }

    void expect(char c) {
        space();
        if (!at(c)) {
            throw NotPlain{};
        }
        ++pos_;
    }

    // An object whose members `on_member` reads, called with each key once
    // the colon is passed.
    template <typename OnMember>
    void object(OnMember&& on_member) {
        expect('{');
        space();
        if (at('}')) {
            ++pos_;
            return;
        }
        for (;;) {
            space();
            // A key is only looked at before its value is read, so the
            // objects inside may decode theirs into the same buffer.
            const std::string_view key = string(key_scratch_);
            expect(':');
            space();
            on_member(key);
            space();
            if (at(',')) {
                ++pos_;
                continue;
            }
            expect('}');
            return;
        }
    }

    void choices(OpenAIDelta& out) {
        space();
        if (literal("null")) {
            return;
        }
        expect('[');
        space();
        if (at(']')) {
            ++pos_;
            return;
        }
        bool seen_delta = false;
        object([&](std::string_view key) {
            if (is_word(key, "delta")) {
                once(seen_delta);
                delta(out);
            } else {
                scalar();
            }
        });
        expect(']');  // a second choice: left to the parser
    }

    void delta(OpenAIDelta& out) {
        if (literal("null")) {
            return;
        }
        std::string reasoning;
        object([&](std::string_view key) {
            if (is_word(key, "content")) {
                once(spans_.content.seen);
                text(out.content, spans_.content);
            } else if (is_word(key, "reasoning_content")) {
                once(spans_.reasoning_content.seen);
                text(out.reasoning_content, spans_.reasoning_content);
            } else if (is_word(key, "reasoning")) {
                once(spans_.reasoning.seen);
                text(reasoning, spans_.reasoning);
            } else {
                scalar();
            }
        });
        if (out.reasoning_content.empty()) {
            out.reasoning_content = std::move(reasoning);
        }
    }

    // Text or null (""); anything else is left to the parser.
    void text(std::string& out, TextSpan& span) {
        if (!literal("null")) {
            span.open = pos_;
            const std::string_view value = string(scratch_);
            span.close = pos_ - 1;
            out.assign(value);
        }
    }

    template <std::size_t N>
    bool literal(const char (&word)[N]) {
        // The first byte settles nearly every call (a value is mostly not null).
        if (!at(word[0]) || json_.size() - pos_ < N - 1 ||
            std::memcmp(json_.data() + pos_, word, N - 1) != 0) {
            return false;
        }
        pos_ += N - 1;
        return true;
    }

    // A string, a number, true, false or null, skipped.
    void scalar() {
        if (at('"')) {
            static_cast<void>(string(scratch_));
        } else if (!literal("null") && !literal("true") && !literal("false")) {
            number();
        }
    }

    void digits() {
        const std::size_t from = pos_;
        while (pos_ < json_.size() && json_[pos_] >= '0' && json_[pos_] <= '9') {
            ++pos_;
        }
        if (pos_ == from) {
            throw NotPlain{};
        }
    }

    // JSON's number grammar exactly: what the parser refuses is not skipped.
    // Nor is a number with an exponent or of more than a few hundred
    // characters, which could pass the largest double: the parser refuses
    // those, and working out which is its business.
    void number() {
        static constexpr std::size_t kLongestFinite = 300;
        const std::size_t from = pos_;
        if (at('-')) {
            ++pos_;
        }
        if (at('0')) {
            ++pos_;
        } else {
            digits();
        }
        if (at('.')) {
            ++pos_;
            digits();
        }
        if (at('e') || at('E') || pos_ - from > kLongestFinite) {
            throw NotPlain{};
        }
    }

    // A string, checked as the parser checks it; its text is a view of the
    // chunk when it holds no escape, else decoded into `scratch`.
    std::string_view string(std::string& scratch) {
        std::string_view text;
        if (!read_json_string(json_, pos_, NonAscii::ends_run, scratch, text)) {
            throw NotPlain{};
        }
        return text;
    }

    std::string_view json_;
    std::size_t pos_ = 0;
    DeltaSpans spans_;
    std::string scratch_;      // the decoded text of a value with escapes
    std::string key_scratch_;  // the decoded text of a key with escapes
};

// The shortcut into `out`: false when it gave up (`out` then holds a part).
bool read_plain_delta(std::string_view event_data, OpenAIDelta& out) {
    try {
        PlainChunkReader(event_data).read(out);
        return true;
    } catch (const NotPlain&) {
        return false;
    }
}

// delta_of_chunk into `out`, whose buffers are reused.
void read_delta(std::string_view event_data, OpenAIDelta& out) {
    if (!read_plain_delta(event_data, out)) {
        out = delta_of_chunk_tree(event_data);
    }
}

}  // namespace

std::optional<OpenAIDelta> plain_delta_of_chunk(std::string_view event_data) {
    OpenAIDelta delta;
    if (!read_plain_delta(event_data, delta)) {
        return std::nullopt;
    }
    return delta;
}

OpenAIDelta delta_of_chunk(std::string_view event_data) {
    OpenAIDelta delta;
    read_delta(event_data, delta);
    return delta;
}

OpenAIDelta delta_of_chunk_tree(std::string_view event_data) {
    const ordered_json chunk = parse_reply_json(event_data, "stream chunk");
    if (!chunk.is_object()) {
        throw base::ReplyFormatError("stream chunk is not a JSON object: " + excerpt(event_data));
    }
    const auto choices = chunk.find("choices");
    if (const auto error = chunk.find("error");
        error != chunk.end() && !error->is_null() && choices == chunk.end()) {
        throw_reported_error(*error);
    }
    if (choices == chunk.end() || choices->is_null()) {
        return {};
    }
    if (!choices->is_array()) {
        throw base::ReplyFormatError("stream chunk \"choices\" is not a list: " +
                                     excerpt(choices->dump()));
    }
    if (choices->empty()) {
        return {};
    }
    const ordered_json& first = choices->front();
    if (!first.is_object()) {
        throw base::ReplyFormatError("stream chunk choice is not an object: " +
                                     excerpt(first.dump()));
    }
    const auto delta = first.find("delta");
    if (delta == first.end() || delta->is_null()) {
        return {};
    }
    if (!delta->is_object()) {
        throw base::ReplyFormatError("stream chunk \"delta\" is not an object: " +
                                     excerpt(delta->dump()));
    }
    OpenAIDelta out;
    out.content = optional_text(*delta, "content");
    out.reasoning_content = optional_text(*delta, "reasoning_content");
    if (out.reasoning_content.empty()) {
        out.reasoning_content = optional_text(*delta, "reasoning");
    }
    return out;
}

bool OpenAIChunkTemplate::learn(std::string_view chunk, OpenAIDelta& out) {
    prefix_.clear();
    suffix_.clear();
    PlainChunkReader reader(chunk);
    try {
        reader.read(out);
    } catch (const NotPlain&) {
        return false;
    }
    // The text that varies: the content; else the reasoning, when only one
    // of its two names is there (with both, which one counts depends on
    // whether the first is empty).
    const DeltaSpans& spans = reader.spans();
    const TextSpan* varying = nullptr;
    if (spans.content.open != std::string_view::npos) {
        varying = &spans.content;
    } else if (spans.reasoning_content.open != std::string_view::npos && !spans.reasoning.seen) {
        varying = &spans.reasoning_content;
    } else if (spans.reasoning.open != std::string_view::npos && !spans.reasoning_content.seen) {
        varying = &spans.reasoning;
    }
    if (varying != nullptr) {
        prefix_.assign(chunk.substr(0, varying->open + 1));
        suffix_.assign(chunk.substr(varying->close));
        varies_content_ = varying == &spans.content;
        fixed_ = out;
    }
    return true;
}

bool OpenAIChunkTemplate::read(std::string_view chunk, OpenAIDelta& out) {
    std::string_view text;
    if (!read_string_between(chunk, prefix_, suffix_, NonAscii::ends_run, scratch_, text)) {
        return false;
    }
    if (varies_content_) {
        out.content.assign(text);
        out.reasoning_content.assign(fixed_.reasoning_content);
    } else {
        out.content.assign(fixed_.content);
        out.reasoning_content.assign(text);
    }
    return true;
}

std::size_t OpenAIEventStream::read_plain_events(std::string_view bytes, std::size_t pos) {
    const std::string_view prefix = template_.answer_prefix();
    if (prefix.empty()) {
        return pos;
    }
    head_.assign("data: ").append(prefix);
    tail_.assign(template_.answer_suffix()).append("\n\n");
    TextRun texts(text_room_, joined_.content, bytes.size() - pos);
    while (bytes_at(bytes, pos, head_)) {
        const std::size_t begin = pos + head_.size();
        const std::size_t end = plain_string_run_end(bytes, begin, NonAscii::plain);
        // The line ends with the tail's first line feed: no longer than any line may be.
        if (!bytes_at(bytes, end, tail_) || end + tail_.size() - 2 - pos > net::kMaxLineBytes) {
            break;
        }
        saw_event_ = true;
        template_misses_ = 0;  // as when read() takes the chunk
        if (end > begin) {
            texts.add(bytes, begin, end);
            joined_.content_ends.push_back(texts.size());
        }
        pos = end + tail_.size();
    }
    return pos;
}

void OpenAIEventStream::deliver_joined(const OnDelta& on_delta) {
    if (joined_.content_ends.empty()) {
        return;
    }
    if (joined_.content_ends.size() == 1) {
        joined_.content_ends.clear();
    }
    on_delta(joined_);
    joined_.content.clear();
    joined_.content_ends.clear();
}

void OpenAIEventStream::read_event(std::string_view event_data) {
    if (template_.read(event_data, delta_)) {
        template_misses_ = 0;
        return;
    }
    // A server that changes bytes outside the text in every chunk (a random
    // padding member, an id) never fits a template: after a few misses in a
    // row its chunks are read without learning one, which would copy each.
    constexpr int kLearnings = 3;
    if (template_misses_ < kLearnings) {
        ++template_misses_;
        if (!template_.learn(event_data, delta_)) {
            delta_ = delta_of_chunk_tree(event_data);
        }
        return;
    }
    read_delta(event_data, delta_);
}

void OpenAIEventStream::feed(std::string_view bytes, const OnDelta& on_delta) {
    const auto by_lines = [&](std::string_view piece) {
        deliver_joined(on_delta);  // what came before goes first
        splitter_.feed(piece, [&](std::string_view line) { feed_line(line, on_delta); });
    };
    // Nearly every event is one "data: " line and the blank line after it,
    // LF-ended, wholly inside one read: such an event is read where it lies,
    // without the line splitter or a copy. A read holding any CR, the first
    // line of the stream (which may open with a byte order mark), an event
    // already begun and everything else go line by line, which reads the
    // same bytes the same way.
    if (bytes.find('\r') != std::string_view::npos) {
        by_lines(bytes);
        return;
    }
    std::size_t pos = 0;
    if (first_line_) {
        pos = bytes.find('\n');
        if (pos == std::string_view::npos) {
            by_lines(bytes);
            return;
        }
        by_lines(bytes.substr(0, ++pos));
    }
    // The read up to its last line end checked for UTF-8 once: the answer
    // texts of the events inside it that fit the template and hold nothing
    // to decode are then joined and go on as one delta (see content_ends).
    const std::size_t last_lf = bytes.rfind('\n');
    const bool checked =
        last_lf != std::string_view::npos && utils::is_valid_utf8(bytes.substr(0, last_lf + 1));
    static constexpr std::string_view kData = "data:";
    while (pos < bytes.size() && !done_) {
        if (checked && splitter_.idle() && !has_data_) {
            pos = read_plain_events(bytes, pos);
            if (pos == bytes.size()) {
                break;
            }
        }
        const std::size_t lf = bytes.find('\n', pos);
        if (lf == std::string_view::npos) {
            by_lines(bytes.substr(pos));
            return;
        }
        const std::string_view line = bytes.substr(pos, lf - pos);
        const bool one_line_event = splitter_.idle() && !has_data_ && line.starts_with(kData) &&
                                    lf + 1 < bytes.size() && bytes[lf + 1] == '\n' &&
                                    line.size() <= net::kMaxLineBytes;
        if (!one_line_event) {
            by_lines(bytes.substr(pos, lf + 1 - pos));
            pos = lf + 1;
            continue;
        }
        std::string_view value = line.substr(kData.size());
        if (!value.empty() && value.front() == ' ') {
            value.remove_prefix(1);
        }
        saw_event_ = true;
        if (value == kDone) {
            done_ = true;
        } else if (!is_blank(value)) {
            deliver_joined(on_delta);
            read_event(value);
            on_delta(delta_);
        }
        pos = lf + 2;
    }
    deliver_joined(on_delta);
}

void OpenAIEventStream::finish(const OnDelta& on_delta) {
    splitter_.finish([&](std::string_view line) { feed_line(line, on_delta); });
    dispatch(on_delta);
}

void OpenAIEventStream::feed_line(std::string_view line, const OnDelta& on_delta) {
    if (done_) {
        return;
    }
    if (first_line_) {
        first_line_ = false;
        if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
            line.remove_prefix(kByteOrderMark.size());
        }
    }
    if (line.empty()) {
        dispatch(on_delta);
        return;
    }
    if (line.front() == ':') {
        return;  // a comment, often sent to keep the connection alive
    }
    const std::size_t colon = line.find(':');
    const std::string_view field = line.substr(0, colon);
    if (field != "data") {
        return;  // event, id, retry: nothing the chunks depend on
    }
    std::string_view value =
        colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') {
        value.remove_prefix(1);
    }
    // Data lines without a blank line between them all join one event, so
    // the event is capped as a line is.
    if (data_.size() + value.size() + 1 > net::kMaxLineBytes) {
        throw base::ReplyFormatError("an event of the chat-completions stream is longer than " +
                                     std::to_string(net::kMaxLineBytes) + " bytes");
    }
    if (has_data_) {
        data_ += '\n';
    }
    data_.append(value);
    has_data_ = true;
}

void OpenAIEventStream::dispatch(const OnDelta& on_delta) {
    if (!has_data_) {
        return;
    }
    has_data_ = false;
    saw_event_ = true;
    if (data_ == kDone) {
        done_ = true;
    } else if (!is_blank(data_)) {
        // The buffers keep their capacity for the next event.
        try {
            read_event(data_);
        } catch (...) {
            data_.clear();
            throw;
        }
        data_.clear();
        on_delta(delta_);
        return;
    }
    data_.clear();
}

}  // namespace nolu::clients
