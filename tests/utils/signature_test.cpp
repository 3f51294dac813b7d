#include "utils/signature.hpp"

#include <gtest/gtest.h>

namespace nolu::utils {
namespace {

struct SignatureCase {
    const char* secret;
    const char* method;
    const char* path;
    const char* timestamp;
    QueryParams params;
    const char* expected;
};

// Expected values computed outside the program, with
// `printf '%s' "$CANONICAL" | openssl dgst -sha256 -hmac "$KEY" -binary | base64`
// and Python's hmac/urllib.parse.urlencode.
TEST(GenerateSignature, MatchesIndependentlyComputedVectors) {
    const std::vector<SignatureCase> cases = {
        {"secret",
         "POST",
         "/api/v1/zel/cmd",
         "1700000000",
         {{"timestamp", "1700000000"}},
         "BbDKYTsv8U/89lr2bqYv/qsacdgU1ueCtNCtNO8Suis="},
        // The method is signed in upper case.
        {"secret",
         "post",
         "/api/v1/zel/cmd",
         "1700000000",
         {{"timestamp", "1700000000"}},
         "BbDKYTsv8U/89lr2bqYv/qsacdgU1ueCtNCtNO8Suis="},
        // The key is the secret's UTF-8 bytes.
        {"k3y-Ünïcødé-密钥",
         "POST",
         "/api/v1/zel/chat/sse",
         "1712345678",
         {{"timestamp", "1712345678"}},
         "vGM4IzsDtH1puDZpxSBBS1qt9YietHPqtmqA6MC+oHw="},
        // Parameters in the given order; a space becomes "+".
        {"secret",
         "POST",
         "/api/v1/zel/code",
         "1700000001",
         {{"q", "a b"}, {"timestamp", "1700000001"}},
         "0lykdW+QzC994tUYxlhCfqbwCzenWyMp5fnlFF/OeHA="},
        // Non-ASCII and reserved characters are percent-encoded.
        {"secret",
         "POST",
         "/api/v1/zel/code",
         "1700000002",
         {{"名字", "值 x&y=z/~._-*"}, {"timestamp", "1700000002"}},
         "N/kNurC/L3BuAX03gfSMvaMN+R93/M8p7kzrcniz4qA="},
        {"",
         "POST",
         "/api/v1/zel/cmd",
         "0",
         {{"timestamp", "0"}},
         "gAVHW/HAESWUostwCtvrZmjTG4JHalDJMcjyphdMV4o="},
        // Keys of one whole SHA-256 block, one byte more (hashed first), and
        // several blocks.
        {"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
         "POST",
         "/api/v1/zel/cmd",
         "1700000000",
         {{"timestamp", "1700000000"}},
         "hsm71mYQ3fz2Z2CSYaLcvQAi8lGFDO8BZEqzaDN0trk="},
        {"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
         "POST",
         "/api/v1/zel/cmd",
         "1700000000",
         {{"timestamp", "1700000000"}},
         "0ThdQDDXVJt9LuycyQwHLhK5BUuXxlLVlxkN6bNN7TA="},
        {"long-secret-long-secret-long-secret-long-secret-long-secret-long-secret-long-secret-"
         "long-secret-long-secret-long-secret-long-secret-long-secret-long-secret-long-secret-"
         "long-secret-long-secret-long-secret-long-secret-long-secret-long-secret-",
         "POST",
         "/api/v1/zel/cmd",
         "1700000000",
         {{"timestamp", "1700000000"}},
         "aHOCzd+SwJxwLUsZSlXHESHFtPEhVAJsWv8OlCA3yUw="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " key=" + c.secret);
        const std::string signature =
            generate_signature(c.secret, c.method, c.path, c.timestamp, c.params);
        EXPECT_EQ(signature, c.expected);
        EXPECT_EQ(signature.size(), 44U);
    }
}

TEST(FormUrlencode, EncodesLikeHtmlForms) {
    EXPECT_EQ(form_urlencode({}), "");
    EXPECT_EQ(form_urlencode({{"timestamp", "1700000000"}}), "timestamp=1700000000");
    EXPECT_EQ(form_urlencode({{"b", "2"}, {"a", "1"}}), "b=2&a=1");
    EXPECT_EQ(form_urlencode({{"k y", "a+b c"}}), "k+y=a%2Bb+c");
    EXPECT_EQ(form_urlencode({{"x", "AZaz09-._~!*'()&=/?#%"}}),
              "x=AZaz09-._~%21%2A%27%28%29%26%3D%2F%3F%23%25");
    EXPECT_EQ(form_urlencode({{"名", "é"}}), "%E5%90%8D=%C3%A9");
    EXPECT_EQ(form_urlencode({{"empty", ""}}), "empty=");
}

}  // namespace
}  // namespace nolu::utils
