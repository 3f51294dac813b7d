#pragma once

// The client of the program's AI service: signed JSON requests to the
// command and code endpoints, and the streamed chat endpoint. It holds the
// conversation's session id for the life of the process.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "base/logger.hpp"
#include "clients/chat_piece.hpp"
#include "clients/masking.hpp"
#include "net/http.hpp"
#include "utils/signature.hpp"

namespace nolu::clients {

// The answer of a parsed command or code reply: "data" -> "response", ""
// when the reply has none. Throws ReplyFormatError for a reply of another
// shape.
[[nodiscard]] std::string answer_of(const nlohmann::ordered_json& reply);

class ZelClient {
  public:
    static constexpr std::string_view kCmdPath = "/api/v1/zel/cmd";
    static constexpr std::string_view kCodePath = "/api/v1/zel/code";
    static constexpr std::string_view kChatPath = "/api/v1/zel/chat/sse";

    // `url` loses exactly one trailing "/". Requests and replies are
    // recorded in `logger`. `limits` holds every request's time-outs (300 s
    // each unless a test shortens them) and size cap.
    ZelClient(std::string url, bool enable_aksk, std::string source_ip, std::string access_key,
              std::string secret_key, base::Logger& logger, net::Limits limits = {});

    // The seven-field request body, in the order the service expects.
    [[nodiscard]] nlohmann::ordered_json _get_req(std::string_view query, std::string_view model,
                                                  bool stream = false) const;

    // Signs (when enabled), logs and sends one request to `path` resolved
    // against the base URL. With `stream` null the whole reply is read;
    // otherwise the reply's body goes to `stream` as it arrives and the
    // returned body is empty. Throws HttpStatusError, RequestError,
    // ReplyFormatError (a reply past a size limit), Interrupt.
    net::Response make_request(std::string_view method, std::string_view path,
                               const nlohmann::ordered_json& data, utils::QueryParams params = {},
                               const net::StreamHandler* stream = nullptr);

    // The answer at "data" -> "response", "" when the service has none.
    // Throws ReplyFormatError for a reply that is not JSON or not of that shape.
    [[nodiscard]] std::string get_cmd_response(std::string_view query, std::string_view model);
    [[nodiscard]] std::string get_code_response(std::string_view query, std::string_view model);

    // Sends the chat request now and calls `on_piece` for every piece while
    // the reply streams in, and `on_read_end` (when given) after the pieces
    // of each network read; takes the session id from the reply's end event.
    // A reply that brings no event at all and is not declared an event
    // stream (an HTML page, say) raises ReplyFormatError.
    void get_chat_response(std::string_view query, std::string_view model,
                           const std::function<void(const ChatPiece&)>& on_piece,
                           const std::function<void()>& on_read_end = {});

    // get_chat_response outside the conversation: sent with an empty
    // session id, and the session id its reply ends with is not kept, so it
    // neither joins the chat nor starts the one that may follow.
    void get_side_chat_response(std::string_view query, std::string_view model,
                                const std::function<void(const ChatPiece&)>& on_piece,
                                const std::function<void()>& on_read_end = {});

    // Turns are tied together by the session id alone: nothing to keep.
    void save_history(const std::string& response);

    // How the user's text ("request" in every body) is masked before it is
    // sent and logged; off until set.
    void set_masking(Masking masking) { masking_ = std::move(masking); }

    [[nodiscard]] const std::string& url() const { return url_; }
    [[nodiscard]] const std::string& session_id() const { return session_id_; }
    [[nodiscard]] const std::string& source_ip() const { return source_ip_; }
    [[nodiscard]] const std::string& access_key() const { return access_key_; }
    [[nodiscard]] bool enable_aksk() const { return enable_aksk_; }

  private:
    // Streams the chat reply to `body`; the reply's session id goes to
    // `session_id` unless that is null.
    void _stream_chat(const nlohmann::ordered_json& body, std::string* session_id,
                      const std::function<void(const ChatPiece&)>& on_piece,
                      const std::function<void()>& on_read_end);
    [[nodiscard]] std::string _get_answer(std::string_view path, std::string_view query,
                                          std::string_view model);

    std::string url_;
    std::string session_id_;
    std::string source_ip_;
    std::string access_key_;
    std::string secret_key_;  // only ever used to sign; never sent or logged
    bool enable_aksk_;
    base::Logger& logger_;
    net::Limits limits_;
    Masking masking_;
};

}  // namespace nolu::clients
