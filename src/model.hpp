#pragma once

// What the controller asks for answers: it owns the service client, picks
// the model name for each kind of request and unwraps fenced code answers.

#include <functional>
#include <string>
#include <string_view>

#include "clients/chat_piece.hpp"
#include "clients/zel_client.hpp"

namespace nolu {

class ZelAgentConfig;

class Model {
public:
    // Builds the service client from the configuration's URL, signing switch,
    // public address and credentials.
    explicit Model(const ZelAgentConfig& conf);
    // Over a client built elsewhere (tests point it at a local service).
    Model(ZelClient ai_provider, std::string chat_model, std::string cmd_model, std::string code_model);

    // An empty `model` means the configured model of that kind; any other
    // name is sent as it is.
    void get_chat_response(std::string_view query, std::string_view model,
                           const std::function<void(const ChatPiece&)>& on_piece);
    [[nodiscard]] std::string get_cmd_response(std::string_view query, std::string_view model);
    // The answer without the fence around it (see remove_code_fence).
    [[nodiscard]] std::string get_code_response(std::string_view query, std::string_view model);
    void save_history(std::string_view response);

    [[nodiscard]] ZelClient& ai_provider() { return ai_provider_; }
    [[nodiscard]] const std::string& chat_model() const { return chat_model_; }
    [[nodiscard]] const std::string& cmd_model() const { return cmd_model_; }
    [[nodiscard]] const std::string& code_model() const { return code_model_; }

private:
    ZelClient ai_provider_;
    std::string chat_model_;
    std::string cmd_model_;
    std::string code_model_;
};

// An answer that is exactly one fenced block with a tag of ASCII letters,
// "```tag\n...```" optionally followed by one line feed, gives the text
// inside (its own last line feed kept); with several blocks the text runs
// from after the first tag line to before the final fence. Anything else is
// returned unchanged.
[[nodiscard]] std::string remove_code_fence(std::string_view answer);

}  // namespace nolu
