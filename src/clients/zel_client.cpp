#include "clients/zel_client.hpp"

#include <chrono>
#include <functional>

#include "base/errors.hpp"
#include "base/logger.hpp"
#include "clients/json_text.hpp"
#include "clients/zel_stream.hpp"
#include "net/line_splitter.hpp"
#include "utils/text.hpp"

namespace nolu::clients {
namespace {

using nlohmann::ordered_json;

std::string unix_time_text() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace

std::string answer_of(const ordered_json& reply) {
    if (!reply.is_object()) {
        throw base::ReplyFormatError("the service's reply is not a JSON object: " +
                                     render_json(reply));
    }
    const auto data = reply.find("data");
    if (data == reply.end()) {
        return "";
    }
    if (!data->is_object()) {
        throw base::ReplyFormatError("\"data\" in the service's reply is not an object: " +
                                     render_json(*data));
    }
    const auto response = data->find("response");
    if (response == data->end() || response->is_null()) {
        return "";
    }
    if (!response->is_string()) {
        throw base::ReplyFormatError("\"response\" in the service's reply is not text: " +
                                     render_json(*response));
    }
    return response->get<std::string>();
}

ZelClient::ZelClient(std::string url, bool enable_aksk, std::string source_ip,
                     std::string access_key, std::string secret_key, base::Logger& logger,
                     net::Limits limits)
    : url_(std::move(url)),
      source_ip_(std::move(source_ip)),
      access_key_(std::move(access_key)),
      secret_key_(std::move(secret_key)),
      enable_aksk_(enable_aksk),
      logger_(logger),
      limits_(limits) {
    if (!url_.empty() && url_.back() == '/') {
        url_.pop_back();
    }
}

ordered_json ZelClient::_get_req(std::string_view query, std::string_view model,
                                 bool stream) const {
    ordered_json body = ordered_json::object();
    body["request"] = std::string(query);
    body["request_user"] = "terminal_user";
    body["client"] = "shell";
    body["session_id"] = session_id_;
    body["request_ip"] = source_ip_;
    body["stream"] = stream;
    body["model"] = std::string(model);
    return body;
}

net::Response ZelClient::make_request(std::string_view method, std::string_view path,
                                      const ordered_json& data, utils::QueryParams params,
                                      const net::StreamHandler* stream) {
    net::Request request;
    request.method = std::string(method);
    if (enable_aksk_) {
        const std::string timestamp = unix_time_text();
        if (params.empty()) {
            params = {{"timestamp", timestamp}};
        }
        request.headers = {
            {"Zel-Access-Key", access_key_},
            {"Zel-Signature",
             utils::generate_signature(secret_key_, method, path, timestamp, params)},
            {"Zel-Timestamp", timestamp},
        };
    }
    request.headers.emplace_back("Content-Type", "application/json");
    if (stream != nullptr) {
        request.headers.emplace_back("Accept", "text/event-stream");
    }
    // The one place every body passes: the user's text leaves masked, and
    // the log below records the same masked body.
    const auto text = data.find("request");
    if (masking_.enabled() && text != data.end() && text->is_string()) {
        ordered_json masked = data;
        masked["request"] = masking_.outgoing(text->get_ref<const std::string&>());
        request.body = render_json(masked);
    } else {
        request.body = render_json(data);
    }
    request.query = utils::form_urlencode(params);

    logger_.info("start request zel with url: " + std::string(path) + ", data: " + request.body);
    request.url = net::resolve_url(url_, path);
    if (stream == nullptr) {
        return net::send_request(request, limits_);
    }
    return net::stream_request(request, *stream, limits_);
}

std::string ZelClient::_get_answer(std::string_view path, std::string_view query,
                                   std::string_view model) {
    const net::Response response = make_request("POST", path, _get_req(query, model));
    const ordered_json reply = parse_reply_json(response.body, "the service's reply");
    logger_.info("end request zel succeed with: " + std::string(path) +
                 ", reult: " + render_json(reply));
    return answer_of(reply);
}

std::string ZelClient::get_cmd_response(std::string_view query, std::string_view model) {
    return _get_answer(kCmdPath, query, model);
}

std::string ZelClient::get_code_response(std::string_view query, std::string_view model) {
    return _get_answer(kCodePath, query, model);
}

void ZelClient::get_chat_response(std::string_view query, std::string_view model,
                                  const std::function<void(const ChatPiece&)>& on_piece,
                                  const std::function<void()>& on_read_end) {
    _stream_chat(_get_req(query, model, true), &session_id_, on_piece, on_read_end);
}

void ZelClient::get_side_chat_response(std::string_view query, std::string_view model,
                                       const std::function<void(const ChatPiece&)>& on_piece,
                                       const std::function<void()>& on_read_end) {
    ordered_json body = _get_req(query, model, true);
    body["session_id"] = "";
    _stream_chat(body, nullptr, on_piece, on_read_end);
}

void ZelClient::_stream_chat(const ordered_json& body, std::string* session_id,
                             const std::function<void(const ChatPiece&)>& on_piece,
                             const std::function<void()>& on_read_end) {
    ZelStreamReader reader;
    bool any_event = false;
    const auto on_stream_piece = [&](const ChatPiece& piece) {
        any_event = true;
        on_piece(piece);
    };
    const auto on_end = [&](ZelStreamEnd&& end) {
        any_event = true;
        logger_.info("end process sse chat, final msg: " + render_json(end.payload));
        if (session_id != nullptr) {
            *session_id = std::move(end.session_id);
        }
    };
    net::StreamHandler handler;
    handler.on_status = [this](int status) {
        logger_.info("start process sse response, " + std::to_string(status));
    };
    handler.on_data = [&](std::string_view chunk) { reader.feed(chunk, on_stream_piece, on_end); };
    handler.on_read_end = on_read_end;
    const net::Response response = make_request("POST", kChatPath, body, {}, &handler);
    reader.finish(on_stream_piece, on_end);
    if (on_read_end) {
        on_read_end();  // a last line that came without its line end
    }
    net::require_events_or_event_stream(any_event, response.content_type, "the chat reply");
}

void ZelClient::save_history(const std::string& /*response*/) {}

}  // namespace nolu::clients
