#include "clients/openai_clients.hpp"

#include <algorithm>
#include <utility>

#include "base/errors.hpp"
#include "base/logger.hpp"
#include "clients/json_text.hpp"
#include "utils/json_parse.hpp"

namespace nolu::clients {
namespace {

using nlohmann::ordered_json;

OpenAIHistory opening(std::string system_text, std::string_view text) {
    return {{"system", std::move(system_text)}, {"user", std::string(text)}};
}

// The last `count` messages of `history` masked, as replies are before they
// are sent.
void mask_last(OpenAIHistory& history, std::size_t count, const Masking& masking) {
    count = std::min(count, history.size());
    for (auto it = history.end() - static_cast<std::ptrdiff_t>(count); it != history.end(); ++it) {
        it->content = masking.quietly(it->content);
    }
}

}  // namespace

std::string content_of(const ordered_json& reply) {
    const auto fail = [&](const std::string& why) -> std::string {
        throw base::ReplyFormatError("the chat-completions reply " + why + ": " +
                                     excerpt(render_json(reply)));
    };
    if (!reply.is_object()) {
        return fail("is not a JSON object");
    }
    const auto choices = reply.find("choices");
    if (choices == reply.end() || !choices->is_array() || choices->empty()) {
        return fail("has no choices");
    }
    const ordered_json& first = choices->front();
    const auto message = first.find("message");  // end() for anything but an object
    if (message == first.end() || !message->is_object()) {
        return fail("has no message in its first choice");
    }
    const auto content = message->find("content");
    if (content == message->end()) {
        return fail("has no message content");
    }
    if (content->is_null()) {
        return "";
    }
    if (!content->is_string()) {
        return fail("has message content that is not text");
    }
    return content->get<std::string>();
}

std::string command_system_text(std::string_view os) {
    std::string text(OpenAIClient::kCmdSystemTextHead);
    text.append(os);
    text.append(OpenAIClient::kCmdSystemTextTail);
    return text;
}

std::vector<std::string> extract_commands(std::string_view answer) {
    static constexpr std::string_view kOpen = "```json";
    static constexpr std::string_view kClose = "```";
    std::vector<std::string_view> blocks;
    if (answer.find(kOpen) == std::string_view::npos) {
        blocks.push_back(answer);
    } else {
        std::size_t pos = 0;
        while (true) {
            const std::size_t open = answer.find(kOpen, pos);
            if (open == std::string_view::npos) {
                break;
            }
            const std::size_t start = open + kOpen.size();
            const std::size_t close = answer.find(kClose, start);
            if (close == std::string_view::npos) {
                break;
            }
            blocks.push_back(answer.substr(start, close - start));
            pos = close + kClose.size();
        }
    }

    std::vector<std::string> commands;
    for (const std::string_view block : blocks) {
        ordered_json parsed;
        try {
            parsed = utils::parse_json(block);
        } catch (const utils::JsonTextError&) {
            continue;  // not a command block, or one nested too deeply to be one
        }
        if (!parsed.is_object()) {
            continue;
        }
        const auto command = parsed.find("command");
        if (command == parsed.end() || !command->is_string() ||
            command->get_ref<const std::string&>().empty()) {
            continue;
        }
        commands.push_back(command->get<std::string>());
    }
    return commands;
}

OpenAIClient::OpenAIClient(std::string model, std::string api_key, std::string base_url,
                           std::size_t context_length, std::string os_name, base::Logger& logger,
                           net::Limits limits)
    : model_(std::move(model)),
      api_key_(std::move(api_key)),
      base_url_(std::move(base_url)),
      context_length_(context_length),
      os_name_(std::move(os_name)),
      logger_(logger),
      limits_(limits) {
    while (!base_url_.empty() && base_url_.back() == '/') {
        base_url_.pop_back();
    }
}

OpenAIHistory OpenAIClient::_init_cmd_prompt(std::string_view prompt) const {
    return opening(command_system_text(os_name_), prompt);
}

OpenAIHistory OpenAIClient::_init_chat_prompt(std::string_view query) {
    return opening(std::string(kChatSystemText), query);
}

OpenAIHistory OpenAIClient::_init_code_prompt(std::string_view query) {
    return opening(std::string(kChatSystemText), query);
}

void OpenAIClient::_mask_saved_replies() {
    mask_last(prompts_, unmasked_replies_, masking_);
    unmasked_replies_ = 0;
}

OpenAIHistory OpenAIClient::history() const {
    OpenAIHistory shown = prompts_;
    mask_last(shown, unmasked_replies_, masking_);
    return shown;
}

void OpenAIClient::_prepare(OpenAIHistory fresh, std::string_view text) {
    // Only masked text joins the history that every later request sends.
    std::string sent = masking_.outgoing(text);
    // A conversation goes on under the system text it began with. A request
    // of another kind (the chat offered after a failed command) starts over:
    // the command's "JSON only" instructions must not shape a chat.
    if (prompts_.empty() || prompts_.front() != fresh.front()) {
        prompts_ = std::move(fresh);
        prompts_.back().content = std::move(sent);
        unmasked_replies_ = 0;
        return;
    }
    _mask_saved_replies();
    prompts_.push_back({"user", std::move(sent)});
}

ordered_json OpenAIClient::_get_req(bool stream) const { return _get_req(history(), stream); }

ordered_json OpenAIClient::_get_req(const OpenAIHistory& history, bool stream) const {
    ordered_json messages = ordered_json::array();
    for (const auto& message : history) {
        messages.push_back({{"role", message.role}, {"content", message.content}});
    }
    ordered_json body = ordered_json::object();
    body["model"] = model_;
    body["messages"] = std::move(messages);
    body["temperature"] = kTemperature;
    body["stream"] = stream;
    return body;
}

std::string OpenAIClient::endpoint() const {
    // Resolving a relative reference against the base with one "/" after it
    // appends to the base's path and checks the scheme on the way.
    return net::resolve_url(base_url_ + "/", kCompletionsPath);
}

net::Request OpenAIClient::_make_request(const OpenAIHistory& history, bool stream) const {
    net::Request request;
    request.method = "POST";
    request.url = endpoint();
    request.headers.emplace_back("Content-Type", "application/json");
    request.headers.emplace_back("Accept", stream ? "text/event-stream" : "application/json");
    if (!api_key_.empty()) {
        request.headers.emplace_back("Authorization", "Bearer " + api_key_);
    }
    request.body = render_json(_get_req(history, stream));
    logger_.info("start request openai with url: " + net::redact_url(request.url) +
                 ", data: " + request.body);
    return request;
}

std::string OpenAIClient::_complete() {
    const net::Response response = net::send_request(_make_request(prompts_, false), limits_);
    const ordered_json reply = parse_reply_json(response.body, "the chat-completions reply");
    logger_.info("end request openai succeed, result: " + render_json(reply));
    return content_of(reply);
}

std::vector<std::string> OpenAIClient::get_cmd_response(std::string_view prompt) {
    _prepare(_init_cmd_prompt(prompt), prompt);
    return extract_commands(_complete());
}

std::string OpenAIClient::get_code_response(std::string_view query) {
    _prepare(_init_code_prompt(query), query);
    return _complete();
}

void OpenAIClient::get_chat_response(std::string_view query,
                                     const std::function<void(const OpenAIDelta&)>& on_delta,
                                     const std::function<void()>& on_read_end) {
    _prepare(_init_chat_prompt(query), query);
    _stream(prompts_, on_delta, on_read_end);
}

void OpenAIClient::get_side_chat_response(std::string_view query,
                                          const std::function<void(const OpenAIDelta&)>& on_delta,
                                          const std::function<void()>& on_read_end) {
    _stream(_init_chat_prompt(masking_.outgoing(query)), on_delta, on_read_end);
}

void OpenAIClient::_stream(const OpenAIHistory& history,
                           const std::function<void(const OpenAIDelta&)>& on_delta,
                           const std::function<void()>& on_read_end) {
    const net::Request request = _make_request(history, true);
    OpenAIEventStream events;
    net::StreamHandler handler;
    handler.on_status = [this](int status) {
        logger_.info("start process openai stream response, " + std::to_string(status));
    };
    handler.on_data = [&](std::string_view chunk) { events.feed(chunk, on_delta); };
    handler.on_read_end = on_read_end;
    // After "[DONE]" the rest of the body (its chunked end, as a rule) is
    // read but not parsed, so the connection serves the next turn; a server
    // that holds the connection or keeps sending cannot hold the chat.
    handler.reply_complete = [&] { return events.done(); };
    const net::Response response = net::stream_request(request, handler, limits_);
    events.finish(on_delta);
    if (on_read_end) {
        on_read_end();  // a last event that came without its blank line
    }
    net::require_events_or_event_stream(events.saw_event(), response.content_type,
                                        "the chat-completions reply");
    logger_.info("end process openai stream response");
}

void OpenAIClient::save_history(std::string response) {
    prompts_.push_back({"assistant", std::move(response)});
    ++unmasked_replies_;
    if (prompts_.size() > context_length_) {
        // The two oldest messages after the system message: one exchange.
        const std::size_t stop = std::min<std::size_t>(3, prompts_.size());
        // Replies not yet masked are the last messages: those past the
        // dropped ones stay so.
        unmasked_replies_ = std::min(unmasked_replies_, prompts_.size() - stop);
        prompts_.erase(prompts_.begin() + 1, prompts_.begin() + static_cast<std::ptrdiff_t>(stop));
    }
}

}  // namespace nolu::clients
