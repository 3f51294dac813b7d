#pragma once

// The client of an OpenAI-compatible chat-completions API (OpenAI itself, or
// a local server such as llama.cpp or Ollama). Unlike the program's own
// service it builds the prompts itself: a system message that fixes the
// answer's form, then the user's text, and it keeps the conversation in
// memory. Its settings come from the configuration (MODEL, API_KEY,
// API_BASE_URL and CONTEXT_LENGTH, read once at start).

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/logger.hpp"
#include "clients/masking.hpp"
#include "clients/openai_stream.hpp"
#include "net/http.hpp"

namespace nolu::clients {

struct OpenAIMessage {
    std::string role;  // "system", "user" or "assistant"
    std::string content;

    bool operator==(const OpenAIMessage&) const = default;
};

using OpenAIHistory = std::vector<OpenAIMessage>;

class OpenAIClient {
  public:
    static constexpr std::string_view kCompletionsPath = "chat/completions";
    static constexpr double kTemperature = 0.1;

    static constexpr std::string_view kChatSystemText =
        "you are an AI assistant running on RPM-Based Linux system that can chat with humans.";
    // The command system text is these two pieces with the OS name between.
    // The runs of spaces belong to the text, byte for byte.
    static constexpr std::string_view kCmdSystemTextHead =
        "You are an expert at using Linux shell commands running on RPM-Based Linux system ."
        "            "  // 12
        "I need you to provide a response in the format"
        "             "  // 13
        "`{\"command\": \"your_shell_command_here\"}`. Only"
        "            "  // 12
        "provide a single executable line of shell code as"
        "            "  // 12
        "the value for the \"command\" key."
        "             "  // 13
        "Shell code would be executed on OS:";
    static constexpr std::string_view kCmdSystemTextTail =
        "."
        "            "  // 12
        "Never output any text outside the JSON structure. The command"
        "            "  // 12
        "will be directly executed in a shell. For example,"
        "             "  // 13
        "if I ask to display the message 'Hello, World!',"
        "             "  // 13
        "you should respond with ```json\n{\"command\": \"echo 'Hello, World!'\"}```";

    // `model` is sent with every request; an empty `api_key` sends no
    // Authorization header; `base_url` is checked when a request is sent;
    // the history keeps at most `context_length` messages (see
    // save_history); `os_name` goes into the command system text.
    // `limits` holds every request's time-outs and size cap.
    OpenAIClient(std::string model, std::string api_key, std::string base_url,
                 std::size_t context_length, std::string os_name, base::Logger& logger,
                 net::Limits limits = {});

    // The commands suggested by the answer, in order; possibly none.
    [[nodiscard]] std::vector<std::string> get_cmd_response(std::string_view prompt);
    // Sends the streamed request and calls `on_delta` for every chunk while
    // the reply arrives, until "[DONE]" or the end of the stream, and
    // `on_read_end` (when given) after the chunks of each network read. A
    // reply that brings no event at all and is not declared an event stream
    // (an HTML page, say) raises ReplyFormatError.
    void get_chat_response(std::string_view query,
                           const std::function<void(const OpenAIDelta&)>& on_delta,
                           const std::function<void()>& on_read_end = {});
    // get_chat_response over a conversation of its own (the chat system
    // text, then `query`) that the client's history neither gives to nor
    // keeps: a question asked beside the conversation.
    void get_side_chat_response(std::string_view query,
                                const std::function<void(const OpenAIDelta&)>& on_delta,
                                const std::function<void()>& on_read_end = {});
    // The first choice's message content, as it came.
    [[nodiscard]] std::string get_code_response(std::string_view query);
    // Forgets the conversation, so the next request opens a new one.
    void clear_history() {
        prompts_.clear();
        unmasked_replies_ = 0;
    }

    // Appends the reply as an assistant message and, when the history then
    // holds more than the context length of messages, drops the oldest
    // exchange after the system message. The reply is masked when it is next
    // sent or read (a chat's last reply never is: masking a long reply scans
    // every byte of it).
    void save_history(std::string response);

    // How the user's texts are masked before they join the history (and so
    // every request and log record built from it) or go as a side question;
    // off until set. Replies kept in the history are masked too, since they
    // are sent again.
    void set_masking(Masking masking) { masking_ = std::move(masking); }

    // The two opening messages of each kind of conversation.
    [[nodiscard]] OpenAIHistory _init_cmd_prompt(std::string_view prompt) const;
    [[nodiscard]] static OpenAIHistory _init_chat_prompt(std::string_view query);
    [[nodiscard]] static OpenAIHistory _init_code_prompt(std::string_view query);

    // The request body: model, the whole history, temperature, stream.
    [[nodiscard]] nlohmann::ordered_json _get_req(bool stream) const;
    [[nodiscard]] nlohmann::ordered_json _get_req(const OpenAIHistory& history, bool stream) const;
    // The endpoint: the base with "/chat/completions" appended to its path.
    // Throws RequestError for a base that is not an http or https URL.
    [[nodiscard]] std::string endpoint() const;

    [[nodiscard]] const std::string& model() const { return model_; }
    [[nodiscard]] const std::string& base_url() const { return base_url_; }
    // The history as the next request sends it: every reply masked.
    [[nodiscard]] OpenAIHistory history() const;

  private:
    void _prepare(OpenAIHistory opening, std::string_view text);
    // Masks the replies saved since the last request.
    void _mask_saved_replies();
    [[nodiscard]] net::Request _make_request(const OpenAIHistory& history, bool stream) const;
    void _stream(const OpenAIHistory& history,
                 const std::function<void(const OpenAIDelta&)>& on_delta,
                 const std::function<void()>& on_read_end);
    [[nodiscard]] std::string _complete();

    std::string model_;
    std::string api_key_;  // only ever sent in the Authorization header; never logged
    std::string base_url_;
    std::size_t context_length_;
    std::string os_name_;
    OpenAIHistory prompts_;
    std::size_t unmasked_replies_ = 0;  // the last messages of prompts_, saved as they came
    base::Logger& logger_;
    net::Limits limits_;
    Masking masking_;
};

// The command system text for `os_name`.
[[nodiscard]] std::string command_system_text(std::string_view os_name);

// The commands in a command answer: the "command" of each "```json" ...
// "```" block (left to right, no overlap), or of the whole answer when it
// has no such block. Blocks that are not JSON objects, and commands that are
// missing, null, not text or "", are skipped.
[[nodiscard]] std::vector<std::string> extract_commands(std::string_view answer);

// The first choice's message content of a parsed reply that was not
// streamed; "" for null content. Throws ReplyFormatError for a reply of
// another shape.
[[nodiscard]] std::string content_of(const nlohmann::ordered_json& reply);

}  // namespace nolu::clients
