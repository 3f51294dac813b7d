// The reply parsers of both clients over any body: the answer of a command
// or code reply, the content of a chat completion, one streamed chunk, and
// the commands in a command answer. Each either answers or raises
// ReplyFormatError (JsonTextError for the body itself).

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/errors.hpp"
#include "clients/openai_clients.hpp"
#include "clients/openai_stream.hpp"
#include "clients/zel_client.hpp"
#include "utils/json_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    try {
        const nlohmann::ordered_json reply = nolu::utils::parse_json(body);
        // What the clients log of a reply: it must render whatever it holds.
        static_cast<void>(
            reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        try {
            static_cast<void>(nolu::clients::answer_of(reply));
        } catch (const nolu::base::ReplyFormatError&) {
        }
        try {
            static_cast<void>(nolu::clients::extract_commands(nolu::clients::content_of(reply)));
        } catch (const nolu::base::ReplyFormatError&) {
        }
    } catch (const nolu::utils::JsonTextError&) {
    }
    try {
        static_cast<void>(nolu::clients::delta_of_chunk(body));
    } catch (const nolu::base::ReplyFormatError&) {
    }
    for (const std::string& command : nolu::clients::extract_commands(body)) {
        if (command.empty() || body.find("command") == std::string::npos) {
            std::abort();  // a command that came from nowhere
        }
    }
    return 0;
}
