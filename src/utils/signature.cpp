#include "utils/signature.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <stdexcept>

namespace nolu::utils {
namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void append_encoded(std::string& out, std::string_view text) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4U];
            out += kHex[c & 0x0FU];
        }
    }
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string form_urlencode(const QueryParams& params) {
    std::string out;
    for (const auto& [key, value] : params) {
        if (!out.empty()) {
            out += '&';
        }
        append_encoded(out, key);
        out += '=';
        append_encoded(out, value);
    }
    return out;
}

std::string generate_signature(std::string_view secret_key, std::string_view method,
                               std::string_view path, std::string_view timestamp,
                               const QueryParams& params) {
    std::string canonical;
    for (const char c : method) {
        canonical += ascii_upper(c);
    }
    canonical += '\n';
    canonical += path;
    canonical += '\n';
    canonical += timestamp;
    canonical += '\n';
    canonical += form_urlencode(params);

    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_len = 0;
    // An empty key still needs a valid pointer.
    static constexpr unsigned char kNoKey = 0;
    const void* key = secret_key.empty() ? static_cast<const void*>(&kNoKey) : secret_key.data();
    if (HMAC(EVP_sha256(), key, static_cast<int>(secret_key.size()),
             reinterpret_cast<const unsigned char*>(canonical.data()),  // NOLINT
             canonical.size(), digest.data(), &digest_len) == nullptr) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }

    // EVP_EncodeBlock writes 4 characters per 3 bytes and a terminating NUL.
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> encoded{};
    const int n = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest_len));
    return {reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(n)};  // NOLINT
}

}  // namespace nolu::utils
