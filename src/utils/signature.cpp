#include "utils/signature.hpp"

#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "base/shared_library.hpp"

namespace nolu::utils {
namespace {

// libcrypto is only needed to sign a request, so it is loaded with the first
// signature, as libcurl is with the first request: every other run starts
// without mapping and relocating it.
//
// The MAC is built here (RFC 2104) on libcrypto's plain SHA-256 functions:
// the one-call HMAC() first fetches the algorithm through OpenSSL's provider
// machinery, which runs about five million instructions, more than the rest
// of a request's start, to hash a few hundred bytes.
using Sha256Init = int (*)(SHA256_CTX*);
using Sha256Update = int (*)(SHA256_CTX*, const void*, std::size_t);
using Sha256Final = int (*)(unsigned char*, SHA256_CTX*);

struct CryptoApi {
    Sha256Init sha256_init = nullptr;
    Sha256Update sha256_update = nullptr;
    Sha256Final sha256_final = nullptr;
    decltype(&::EVP_EncodeBlock) encode_block = nullptr;
};

const CryptoApi& crypto() {
    static const CryptoApi api = [] {
        const base::SharedLibrary library(NOLU_SONAME("crypto", OPENSSL_SHLIB_VERSION));
        CryptoApi found;
        found.sha256_init = library.function<Sha256Init>("SHA256_Init");
        found.sha256_update = library.function<Sha256Update>("SHA256_Update");
        found.sha256_final = library.function<Sha256Final>("SHA256_Final");
        found.encode_block = library.function<decltype(&::EVP_EncodeBlock)>("EVP_EncodeBlock");
        return found;
    }();
    return api;
}

constexpr std::size_t kBlock = SHA256_CBLOCK;
constexpr std::size_t kDigest = SHA256_DIGEST_LENGTH;
using Digest = std::array<unsigned char, kDigest>;

// Bytes derived from the secret key, wiped when they go however the call
// ends: explicit_bzero, which the compiler cannot drop as a dead store.
template <typename T>
class Wiped {
  public:
    Wiped() = default;
    ~Wiped() { ::explicit_bzero(&value, sizeof value); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    Wiped(Wiped&&) = delete;
    Wiped& operator=(Wiped&&) = delete;

    T value{};
};

Digest sha256_of(const CryptoApi& api, std::string_view first, std::string_view second) {
    Wiped<SHA256_CTX> context;
    Digest digest{};
    if (api.sha256_init(&context.value) != 1 ||
        api.sha256_update(&context.value, first.data(), first.size()) != 1 ||
        api.sha256_update(&context.value, second.data(), second.size()) != 1 ||
        api.sha256_final(digest.data(), &context.value) != 1) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    return digest;
}

std::string_view as_text(const Digest& digest) {
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};  // NOLINT
}

Digest hmac_sha256(const CryptoApi& api, std::string_view key, std::string_view message) {
    // A key longer than a block is hashed first; a shorter one is padded
    // with zeros to a block.
    Wiped<std::array<char, kBlock>> padded;
    if (key.size() > kBlock) {
        Wiped<Digest> hashed;
        hashed.value = sha256_of(api, key, {});
        std::copy(hashed.value.begin(), hashed.value.end(), padded.value.begin());
    } else {
        std::copy(key.begin(), key.end(), padded.value.begin());
    }
    Wiped<std::array<char, kBlock>> inner_pad;
    Wiped<std::array<char, kBlock>> outer_pad;
    for (std::size_t i = 0; i < kBlock; ++i) {
        inner_pad.value[i] = static_cast<char>(padded.value[i] ^ 0x36);
        outer_pad.value[i] = static_cast<char>(padded.value[i] ^ 0x5c);
    }
    Wiped<Digest> inner;
    inner.value = sha256_of(api, {inner_pad.value.data(), kBlock}, message);
    return sha256_of(api, {outer_pad.value.data(), kBlock}, as_text(inner.value));
}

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

    const CryptoApi& api = crypto();
    const Digest digest = hmac_sha256(api, secret_key, canonical);

    // EVP_EncodeBlock writes 4 characters per 3 bytes and a terminating NUL.
    std::array<unsigned char, 4 * ((kDigest + 2) / 3) + 1> encoded{};
    const int n = api.encode_block(encoded.data(), digest.data(), static_cast<int>(kDigest));
    return {reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(n)};  // NOLINT
}

}  // namespace nolu::utils
