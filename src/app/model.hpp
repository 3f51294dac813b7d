#pragma once

// What the controller asks for answers: it owns the service client (the
// program's own service, or an OpenAI-compatible API when config.txt says
// "AI_PROVIDER": "openai"), picks the model name for each kind of request and
// unwraps fenced code answers.

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "app/ports.hpp"
#include "base/logger.hpp"
#include "clients/chat_piece.hpp"
#include "clients/openai_clients.hpp"
#include "clients/zel_client.hpp"

namespace nolu::config {
class ZelAgentConfig;
}  // namespace nolu::config

namespace nolu::app {

// Each OpenAI-compatible delta's reasoning and content as pieces for
// `on_piece` (empty texts are not handed on); reasoning comes before the
// answer it leads to, and the answer texts of several chunks joined stay
// joined.
[[nodiscard]] std::function<void(const clients::OpenAIDelta&)> pieces_of_deltas(
    std::function<void(const clients::ChatPiece&)> on_piece);

class Model final : public ChatModel {
  public:
    // Builds the client the configuration chooses: ZelClient from its URL,
    // signing switch, public address and credentials, or OpenAIClient from
    // its OpenAI-compatible settings and the OS name. The client records its
    // requests in `logger`. Unless config.txt turns it off, the client masks
    // secrets (the program's own credentials among them) in everything it
    // sends and logs, and `notice` is given the line that says what was
    // masked, before the request leaves.
    Model(const config::ZelAgentConfig& conf, base::Logger& logger,
          std::function<void(std::string_view line)> notice = {});
    // Over a client built elsewhere (tests point it at a local service).
    Model(clients::ZelClient ai_provider, std::string chat_model, std::string cmd_model,
          std::string code_model);
    // Over the OpenAI-compatible client, whose model is fixed by its
    // settings: the `model` arguments below are ignored.
    explicit Model(clients::OpenAIClient ai_provider);

    // An empty `model` means the configured model of that kind; any other
    // name is sent as it is. With the OpenAI-compatible client each delta's
    // reasoning and content become a reasoning piece and an answer piece
    // (empty texts are not handed on), a command answer gives its first
    // suggested command ("" when none), and each query joins the client's
    // conversation history.
    void get_chat_response(std::string_view query, std::string_view model,
                           const std::function<void(const clients::ChatPiece&)>& on_piece,
                           const std::function<void()>& on_read_end) override;
    // A command answer that is one fenced block comes without its fence
    // (see remove_command_fence).
    [[nodiscard]] std::string get_cmd_response(std::string_view query,
                                               std::string_view model) override;
    // The answer without the fence around it (see remove_code_fence).
    [[nodiscard]] std::string get_code_response(std::string_view query,
                                                std::string_view model) override;
    void save_history(std::string response) override;
    // Through the chat endpoint (the chat model), outside the conversation.
    void get_side_answer(std::string_view query, std::string_view model,
                         const std::function<void(const clients::ChatPiece&)>& on_piece,
                         const std::function<void()>& on_read_end) override;

    // The client in use; each throws std::bad_variant_access for the other kind.
    [[nodiscard]] clients::ZelClient& ai_provider() {
        return std::get<clients::ZelClient>(ai_provider_);
    }
    [[nodiscard]] clients::OpenAIClient& openai_provider() {
        return std::get<clients::OpenAIClient>(ai_provider_);
    }
    [[nodiscard]] bool uses_openai() const {
        return std::holds_alternative<clients::OpenAIClient>(ai_provider_);
    }
    [[nodiscard]] const std::string& chat_model() const { return chat_model_; }
    [[nodiscard]] const std::string& cmd_model() const { return cmd_model_; }
    [[nodiscard]] const std::string& code_model() const { return code_model_; }

  private:
    using Provider = std::variant<clients::ZelClient, clients::OpenAIClient>;
    Model(Provider ai_provider, std::string chat_model, std::string cmd_model,
          std::string code_model);

    Provider ai_provider_;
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

// A command answer that is exactly one fenced block by the rule above (no
// further fence inside) gives the command inside, without the line feed that
// ends its last line: models fence their answers, and the shell would read
// the backquotes as a command substitution. Anything else is unchanged.
[[nodiscard]] std::string remove_command_fence(std::string_view answer);

}  // namespace nolu::app
