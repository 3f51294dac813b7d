#include "clients/openai_clients.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "base/errors.hpp"
#include "base/logger.hpp"

namespace nolu::clients {
namespace {

using nlohmann::ordered_json;

// Compact JSON; text that is not UTF-8 (piped binary input) is sent and
// logged with U+FFFD in place of the bad bytes rather than failing.
std::string render(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string env_or(const char* name, std::string_view fallback) {
    std::string value = env_text(name);
    return value.empty() ? std::string(fallback) : value;
}

OpenAIHistory opening(std::string system_text, std::string_view text) {
    return {{"system", std::move(system_text)}, {"user", std::string(text)}};
}

// The first choice's message content of a reply that was not streamed.
std::string content_of(const ordered_json& reply) {
    const auto fail = [&](const std::string& why) -> std::string {
        throw base::ReplyFormatError("the chat-completions reply " + why + ": " +
                                     render(reply).substr(0, 200));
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

// Ends the transfer once "[DONE]" has arrived: a server that keeps the
// connection open afterwards must not hold the chat until the idle time-out.
struct StreamFinished {};

}  // namespace

std::string os_name() {
    struct utsname names {};
    if (uname(&names) != 0) {
        return "Linux";
    }
    return names.sysname;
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
        const ordered_json parsed = ordered_json::parse(block, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) {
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

std::size_t parse_context_length(const char* value) {
    if (value == nullptr) {
        return OpenAIClient::kDefaultContextLength;
    }
    std::string_view text(value);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return OpenAIClient::kDefaultContextLength;
    }
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    if (text.find_first_not_of("0123456789") != std::string_view::npos) {
        return OpenAIClient::kDefaultContextLength;
    }
    std::size_t limit = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    static_cast<void>(end);
    // Only digits are left, so the one failure is a number too large to
    // hold, which limits nothing.
    return ec == std::errc() ? limit : std::numeric_limits<std::size_t>::max();
}

OpenAIClient::OpenAIClient(net::StreamOptions stream_options)
    : model_(env_or("MODEL", kDefaultModel)),
      api_key_(env_text("API_KEY")),
      base_url_(env_or("API_BASE_URL", kDefaultBaseUrl)),
      logger_(base::get_access_logger()),
      stream_options_(stream_options) {
    while (!base_url_.empty() && base_url_.back() == '/') {
        base_url_.pop_back();
    }
}

OpenAIHistory OpenAIClient::_init_cmd_prompt(std::string_view prompt) {
    return opening(command_system_text(os_name()), prompt);
}

OpenAIHistory OpenAIClient::_init_chat_prompt(std::string_view query) {
    return opening(std::string(kChatSystemText), query);
}

OpenAIHistory OpenAIClient::_init_code_prompt(std::string_view query) {
    return opening(std::string(kChatSystemText), query);
}

void OpenAIClient::_prepare(InitPrompt init, std::string_view text) {
    OpenAIHistory fresh = init(text);
    // A conversation goes on under the system text it began with. A request
    // of another kind (the chat offered after a failed command) starts over:
    // the command's "JSON only" instructions must not shape a chat.
    if (prompts_.empty() || prompts_.front() != fresh.front()) {
        prompts_ = std::move(fresh);
        return;
    }
    prompts_.push_back({"user", std::string(text)});
}

ordered_json OpenAIClient::_get_req(bool stream) const {
    ordered_json messages = ordered_json::array();
    for (const auto& message : prompts_) {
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

net::Request OpenAIClient::_make_request(bool stream) const {
    net::Request request;
    request.method = "POST";
    request.url = endpoint();
    request.headers.emplace_back("Content-Type", "application/json");
    request.headers.emplace_back("Accept", stream ? "text/event-stream" : "application/json");
    if (!api_key_.empty()) {
        request.headers.emplace_back("Authorization", "Bearer " + api_key_);
    }
    request.body = render(_get_req(stream));
    logger_.info("start request openai with url: " + request.url + ", data: " + request.body);
    return request;
}

std::string OpenAIClient::_complete() {
    const net::Response response = net::send_request(_make_request(false));
    const ordered_json reply = ordered_json::parse(response.body, nullptr, false);
    if (reply.is_discarded()) {
        throw base::ReplyFormatError("the chat-completions reply is not JSON: " +
                                     response.body.substr(0, 200));
    }
    logger_.info("end request openai succeed, result: " + render(reply));
    return content_of(reply);
}

std::vector<std::string> OpenAIClient::get_cmd_response(std::string_view prompt) {
    _prepare(&OpenAIClient::_init_cmd_prompt, prompt);
    return extract_commands(_complete());
}

std::string OpenAIClient::get_code_response(std::string_view query) {
    _prepare(&OpenAIClient::_init_code_prompt, query);
    return _complete();
}

void OpenAIClient::get_chat_response(std::string_view query,
                                     const std::function<void(const OpenAIDelta&)>& on_delta) {
    _prepare(&OpenAIClient::_init_chat_prompt, query);
    const net::Request request = _make_request(true);
    OpenAIEventStream events;
    net::StreamHandler handler;
    handler.on_status = [this](int status) {
        logger_.info("start process openai stream response, " + std::to_string(status));
    };
    handler.on_data = [&](std::string_view chunk) {
        events.feed(chunk, on_delta);
        if (events.done()) {
            throw StreamFinished{};
        }
    };
    try {
        static_cast<void>(net::stream_request(request, handler, stream_options_));
        events.finish(on_delta);
    } catch (const StreamFinished&) {
        // "[DONE]" arrived; whatever the server might still send is not read.
    }
    logger_.info("end process openai stream response");
}

const OpenAIHistory& OpenAIClient::save_history(std::string_view response) {
    prompts_.push_back({"assistant", std::string(response)});
    const std::size_t limit = parse_context_length(std::getenv("CONTEXT_LENGTH"));
    if (prompts_.size() > limit) {
        // The two oldest messages after the system message: one exchange.
        const auto stop = static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, prompts_.size()));
        prompts_.erase(prompts_.begin() + 1, prompts_.begin() + stop);
    }
    return prompts_;
}

}  // namespace nolu::clients
