#include "clients/openai_stream.hpp"

#include <nlohmann/json.hpp>

#include "base/errors.hpp"
#include "clients/json_text.hpp"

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

}  // namespace

OpenAIDelta delta_of_chunk(std::string_view event_data) {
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

void OpenAIEventStream::feed(std::string_view bytes, const OnDelta& on_delta) {
    splitter_.feed(bytes, [&](std::string_view line) { feed_line(line, on_delta); });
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
    std::string data;
    data.swap(data_);
    has_data_ = false;
    saw_event_ = true;
    if (data == kDone) {
        done_ = true;
        return;
    }
    if (is_blank(data)) {
        return;
    }
    on_delta(delta_of_chunk(data));
}

}  // namespace nolu::clients
