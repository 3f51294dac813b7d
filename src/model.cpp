#include "model.hpp"

#include "config.hpp"

namespace nolu {
namespace {

std::string_view choose(std::string_view requested, const std::string& configured) {
    return requested.empty() ? std::string_view(configured) : requested;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

Model::Model(const ZelAgentConfig& conf)
    : Model(ZelClient(conf.zel_url(), ZelAgentConfig::force_aksk(), conf.public_ip(), conf.access_key(),
                      conf.secret_key()),
            conf.chat_model(), conf.cmd_model(), conf.code_model()) {}

Model::Model(ZelClient ai_provider, std::string chat_model, std::string cmd_model, std::string code_model)
    : ai_provider_(std::move(ai_provider)),
      chat_model_(std::move(chat_model)),
      cmd_model_(std::move(cmd_model)),
      code_model_(std::move(code_model)) {}

void Model::get_chat_response(std::string_view query, std::string_view model,
                              const std::function<void(const ChatPiece&)>& on_piece) {
    ai_provider_.get_chat_response(query, choose(model, chat_model_), on_piece);
}

std::string Model::get_cmd_response(std::string_view query, std::string_view model) {
    return ai_provider_.get_cmd_response(query, choose(model, cmd_model_));
}

std::string Model::get_code_response(std::string_view query, std::string_view model) {
    return remove_code_fence(ai_provider_.get_code_response(query, choose(model, code_model_)));
}

void Model::save_history(std::string_view response) { ai_provider_.save_history(response); }

std::string remove_code_fence(std::string_view answer) {
    static constexpr std::string_view kFence = "```";
    if (answer.substr(0, kFence.size()) != kFence) {
        return std::string(answer);
    }
    std::size_t pos = kFence.size();
    while (pos < answer.size() && is_ascii_letter(answer[pos])) {
        ++pos;
    }
    if (pos == kFence.size() || pos == answer.size() || answer[pos] != '\n') {
        return std::string(answer);
    }
    const std::size_t body_start = pos + 1;
    // The body is greedy: the closing fence is the one at the very end, or
    // the one just before a single final line feed.
    std::string_view rest = answer.substr(body_start);
    if (!rest.empty() && rest.back() == '\n') {
        rest.remove_suffix(1);
    }
    if (rest.size() < kFence.size() || rest.substr(rest.size() - kFence.size()) != kFence) {
        return std::string(answer);
    }
    return std::string(rest.substr(0, rest.size() - kFence.size()));
}

}  // namespace nolu
