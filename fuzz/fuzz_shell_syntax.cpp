// libFuzzer target for the shell-text lexer, parser and word expansion on
// their own: any bytes as a command line. All three are pure functions over
// text; nothing is run.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "syntax/expansion.hpp"
#include "syntax/lexer.hpp"
#include "syntax/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& token : nolu::syntax::lex(text)) {
        const auto& w =
            token.kind == nolu::syntax::TokenKind::redirect ? token.redirect.target : token.word;
        if (w.text.size() != w.quoting.size()) {
            __builtin_trap();  // one quoting mark per byte, always
        }
    }
    nolu::syntax::Variables vars;
    for (const auto& command : nolu::syntax::parse(text).commands) {
        if (command.program > command.words.size()) {
            __builtin_trap();
        }
        for (const auto& word : command.words) {
            const auto expanded = nolu::syntax::expand(word, vars);
            if (expanded.text.size() != expanded.quoting.size()) {
                __builtin_trap();
            }
            (void)nolu::syntax::brace_alternatives(expanded);
        }
    }
    return 0;
}
