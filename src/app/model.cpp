#include "app/model.hpp"

#include <utility>

#include "config/config.hpp"
#include "utils/secret_mask.hpp"

namespace nolu::app {
namespace {

std::string_view choose(std::string_view requested, const std::string& configured) {
    return requested.empty() ? std::string_view(configured) : requested;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Only the chosen client is built: an OpenAI set-up never reads the Zel
// service's URL or keys.
std::variant<clients::ZelClient, clients::OpenAIClient> provider_for(
    const config::ZelAgentConfig& conf, base::Logger& logger) {
    if (conf.ai_provider() == config::AiProvider::openai) {
        const config::OpenAISettings& settings = conf.openai_settings();
        return std::variant<clients::ZelClient, clients::OpenAIClient>(
            std::in_place_type<clients::OpenAIClient>, settings.model, settings.api_key,
            settings.base_url, settings.context_length, conf.os_name(), logger);
    }
    return std::variant<clients::ZelClient, clients::OpenAIClient>(
        std::in_place_type<clients::ZelClient>, conf.zel_url(),
        config::ZelAgentConfig::force_aksk(), conf.public_ip(), conf.access_key(),
        conf.secret_key(), logger);
}

clients::Masking masking_for(const config::ZelAgentConfig& conf,
                             std::function<void(std::string_view line)> notice) {
    auto on_masked = [notice = std::move(notice)](const std::vector<std::string_view>& kinds) {
        if (notice) {
            notice(utils::masked_notice(config::ZelAgentConfig::exec_name(), kinds));
        }
    };
    return {conf.mask_secrets(), conf.own_secrets(), std::move(on_masked)};
}

}  // namespace

std::function<void(const clients::OpenAIDelta&)> pieces_of_deltas(
    std::function<void(const clients::ChatPiece&)> on_piece) {
    // One piece whose buffer serves every delta: a piece comes per event.
    return [on_piece = std::move(on_piece),
            piece = clients::ChatPiece{{}, false}](const clients::OpenAIDelta& delta) mutable {
        if (!delta.reasoning_content.empty()) {
            piece.content.assign(delta.reasoning_content);
            piece.reasoning = true;
            piece.ends.clear();
            on_piece(piece);
        }
        if (!delta.content.empty()) {
            piece.content.assign(delta.content);
            piece.reasoning = false;
            piece.ends.assign(delta.content_ends.begin(), delta.content_ends.end());
            on_piece(piece);
        }
    };
}

Model::Model(const config::ZelAgentConfig& conf, base::Logger& logger,
             std::function<void(std::string_view line)> notice)
    : Model(provider_for(conf, logger), conf.chat_model(), conf.cmd_model(), conf.code_model()) {
    clients::Masking masking = masking_for(conf, std::move(notice));
    std::visit([&](auto& client) { client.set_masking(std::move(masking)); }, ai_provider_);
}

Model::Model(clients::ZelClient ai_provider, std::string chat_model, std::string cmd_model,
             std::string code_model)
    : Model(Provider(std::move(ai_provider)), std::move(chat_model), std::move(cmd_model),
            std::move(code_model)) {}

Model::Model(clients::OpenAIClient ai_provider)
    : Model(Provider(std::move(ai_provider)), "AUTO", "AUTO", "AUTO") {}

Model::Model(Provider ai_provider, std::string chat_model, std::string cmd_model,
             std::string code_model)
    : ai_provider_(std::move(ai_provider)),
      chat_model_(std::move(chat_model)),
      cmd_model_(std::move(cmd_model)),
      code_model_(std::move(code_model)) {}

void Model::get_chat_response(std::string_view query, std::string_view model,
                              const std::function<void(const clients::ChatPiece&)>& on_piece,
                              const std::function<void()>& on_read_end) {
    if (auto* zel = std::get_if<clients::ZelClient>(&ai_provider_)) {
        zel->get_chat_response(query, choose(model, chat_model_), on_piece, on_read_end);
        return;
    }
    std::get<clients::OpenAIClient>(ai_provider_)
        .get_chat_response(query, pieces_of_deltas(on_piece), on_read_end);
}

void Model::get_side_answer(std::string_view query, std::string_view model,
                            const std::function<void(const clients::ChatPiece&)>& on_piece,
                            const std::function<void()>& on_read_end) {
    if (auto* zel = std::get_if<clients::ZelClient>(&ai_provider_)) {
        zel->get_side_chat_response(query, choose(model, chat_model_), on_piece, on_read_end);
        return;
    }
    std::get<clients::OpenAIClient>(ai_provider_)
        .get_side_chat_response(query, pieces_of_deltas(on_piece), on_read_end);
}

std::string Model::get_cmd_response(std::string_view query, std::string_view model) {
    if (auto* zel = std::get_if<clients::ZelClient>(&ai_provider_)) {
        return remove_command_fence(zel->get_cmd_response(query, choose(model, cmd_model_)));
    }
    // Each command request carries its whole context in its text (a
    // revision holds the sentence and every earlier step), so it opens a
    // conversation of its own rather than following the last one.
    auto& openai = std::get<clients::OpenAIClient>(ai_provider_);
    openai.clear_history();
    // The menu offers one suggestion; the first is the one the model led with.
    std::vector<std::string> commands = openai.get_cmd_response(query);
    return commands.empty() ? std::string() : remove_command_fence(commands.front());
}

std::string Model::get_code_response(std::string_view query, std::string_view model) {
    if (auto* zel = std::get_if<clients::ZelClient>(&ai_provider_)) {
        return remove_code_fence(zel->get_code_response(query, choose(model, code_model_)));
    }
    return remove_code_fence(
        std::get<clients::OpenAIClient>(ai_provider_).get_code_response(query));
}

void Model::save_history(std::string response) {
    std::visit([&](auto& client) { client.save_history(std::move(response)); }, ai_provider_);
}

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

std::string remove_command_fence(std::string_view answer) {
    std::string inner = remove_code_fence(answer);
    if (inner.size() == answer.size() || inner.find("```") != std::string::npos) {
        return std::string(answer);
    }
    if (!inner.empty() && inner.back() == '\n') {
        inner.pop_back();
    }
    return inner;
}

}  // namespace nolu::app
