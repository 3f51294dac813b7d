#include "utils/secret_mask.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace nolu::utils {
namespace {

// Fake tokens in the published shapes, put together from pieces so that no
// part of the source reads as a leaked credential. Every one is made up.
std::string fake(std::string_view a, std::string_view b, std::string_view rest) {
    std::string s(a);
    s.append(b).append(rest);
    return s;
}

const std::vector<std::pair<std::string, std::string>>& fakes() {
    static const std::vector<std::pair<std::string, std::string>> table{
        {"{GH}", fake("gh", "p_", "FAKE0123456789abcdefghijklmnopqrstuv")},
        {"{GHO}", fake("gh", "o_", "FAKE0123456789abcdefghijklmnopqrstuv")},
        {"{GHPAT}", fake("github", "_pat_", "11FAKEFAKE0123456789_abcdefghijklmnop")},
        {"{GL}", fake("gl", "pat-", "FAKEfake0123456789xy")},
        {"{SLACK}", fake("xo", "xb-", "0000000000-1111111111-FAKEfakeFAKEfake")},
        {"{HOOK}", fake("T00000000/B00000000/", "FAKEfake", "FAKEfakeFAKEfake")},
        {"{STRIPE}", fake("sk_", "live_", "FAKE0000fake1111FAKE2222")},
        {"{GOOG}", fake("AI", "za", "SyFAKE0000fake1111FAKE2222fake33334")},
        {"{OPENAI}", fake("sk", "-proj-", "FAKE0000fake1111FAKE2222fake3333")},
        {"{NPM}", fake("np", "m_", "FAKE0000fake1111FAKE2222fake3333abcd")},
        {"{SG}",
         fake("SG", ".FAKE0000fake1111FAKE22.", "FAKE0000fake1111FAKE2222fake3333FAKE4444fak")},
        {"{PYPI}", fake("pypi-", "AgEIcHlwaS5vcmc", "FAKE0000fake1111FAKE2222")},
        {"{HF}", fake("h", "f_", "FAKEfakeFAKEfakeFAKEfakeFAKEfakeAB")},
        {"{DO}", fake("do", "p_v1_", std::string(64, 'f'))},
        {"{SHOP}", fake("shp", "at_", "fa4efa4efa4efa4efa4efa4efa4efa4e")},
        {"{AWS}", fake("AK", "IA", "FAKEFAKEFAKE0000")},
        {"{AWSSECRET}", fake("fakeFAKE", "fakeFAKE", "fakeFAKEfakeFAKEfake0000")},
        {"{JWT}", fake("ey", "JhbGciOiJIUzI1NiJ9.ey", "JzdWIiOiJmYWtlIn0.ZmFrZXNpZ25hdHVyZQ")},
        {"{HASH6}", fake("$6$", "fakesalt$", std::string(86, 'F'))},
        {"{HASHY}", fake("$y$", "j9T$fakesaltfakesalt$", std::string(43, 'f'))},
        {"{BCRYPT}", fake("$2b$", "12$", std::string(53, 'F'))},
        {"{BEGIN_RSA}", fake("-----BEGIN ", "RSA PRIVATE ", "KEY-----")},
        {"{END_RSA}", fake("-----END ", "RSA PRIVATE ", "KEY-----")},
        {"{BEGIN_SSH}", fake("-----BEGIN ", "OPENSSH PRIVATE ", "KEY-----")},
        {"{END_SSH}", fake("-----END ", "OPENSSH PRIVATE ", "KEY-----")},
        {"{BEGIN_PK}", fake("-----BEGIN ", "PRIVATE ", "KEY-----")},
        {"{END_PK}", fake("-----END ", "PRIVATE ", "KEY-----")},
    };
    return table;
}

std::string expand(std::string text) {
    for (const auto& [marker, value] : fakes()) {
        for (std::size_t at = text.find(marker); at != std::string::npos;
             at = text.find(marker, at + value.size())) {
            text.replace(at, marker.size(), value);
        }
    }
    return text;
}

struct Case {
    const char* in;
    const char* out;  // nullptr: unchanged
};

// Secrets in the shapes they have in files, commands and output.
const Case kMasked[] = {
    // Tokens by their published form, anywhere in a line.
    {"token {GH} expired", "token [masked: github token] expired"},
    {"git push https://{GHO}@github.com/o/r",
     "git push https://[masked: github token]@github.com/o/r"},
    {"{GHPAT}", "[masked: github token]"},
    {"remote: {GL} rejected", "remote: [masked: gitlab token] rejected"},
    {"slack={SLACK}", "slack=[masked: slack token]"},
    {"POST https://hooks.slack.com/services/{HOOK}",
     "POST https://hooks.slack.com/services/[masked: slack webhook]"},
    {"stripe.api_key = '{STRIPE}'", "stripe.api_key = '[masked: stripe key]'"},
    {"maps?key={GOOG}&q=x", "maps?key=[masked: google api key]&q=x"},
    {"using {OPENAI} now", "using [masked: openai key] now"},
    {"//registry.example/:_authToken={NPM}", "//registry.example/:_authToken=[masked: npm token]"},
    {"sendgrid: {SG}", "sendgrid: [masked: sendgrid key]"},
    {"password = {PYPI}", "password = [masked: pypi token]"},
    {"HF {HF}", "HF [masked: hugging face token]"},
    {"doctl auth init -t {DO}", "doctl auth init -t [masked: digitalocean token]"},
    {"X-Shopify-Access-Token: {SHOP}", "X-Shopify-Access-Token: [masked: shopify token]"},
    {"aws_access_key_id = {AWS}", "aws_access_key_id = [masked: aws access key id]"},
    {"\"AccessKeyId\": \"{AWS}\",", "\"AccessKeyId\": \"[masked: aws access key id]\","},
    {"aws_secret_access_key = {AWSSECRET}", "aws_secret_access_key = [masked: aws secret key]"},
    {"AWS_SECRET_ACCESS_KEY={AWSSECRET}", "AWS_SECRET_ACCESS_KEY=[masked: aws secret key]"},
    {"\"SecretAccessKey\": \"{AWSSECRET}\"", "\"SecretAccessKey\": \"[masked: aws secret key]\""},
    {"cookie: session={JWT}; path=/", "cookie: session=[masked: json web token]; path=/"},
    {"id_token {JWT}", "id_token [masked: json web token]"},
    // Authorization headers keep their scheme.
    {"Authorization: Bearer abc.def-123", "Authorization: Bearer [masked: bearer token]"},
    {"curl -H 'Authorization: Basic dXNlcjpwYXNz' https://x",
     "curl -H 'Authorization: Basic [masked: basic credentials]' https://x"},
    {"> authorization: bearer {JWT}", "> authorization: bearer [masked: json web token]"},
    {"\"Authorization\": \"Bearer opaque-value-42\"",
     "\"Authorization\": \"Bearer [masked: bearer token]\""},
    {"Proxy-Authorization: Basic Zm9vOmJhcg==",
     "Proxy-Authorization: Basic [masked: basic credentials]"},
    {"Authorization: token {GH}", "Authorization: token [masked: github token]"},
    // Passwords in URLs.
    {"DATABASE_URL=postgres://app:s3cret@db:5432/app",
     "DATABASE_URL=postgres://app:[masked: password in a URL]@db:5432/app"},
    {"redis://:hunter2@cache:6379/0", "redis://:[masked: password in a URL]@cache:6379/0"},
    {"git clone https://oauth2:{GL}@gitlab.example/g/p.git",
     "git clone https://oauth2:[masked: gitlab token]@gitlab.example/g/p.git"},
    {"amqp://guest:p@ss@rabbit/", "amqp://guest:[masked: password in a URL]@rabbit/"},
    {"https://{GH}:x-oauth-basic@github.com/o/r",
     "https://[masked: github token]:[masked: password in a URL]@github.com/o/r"},
    {"\"url\": \"mongodb+srv://u:Pa55w0rd@cluster0.example.net/db\"",
     "\"url\": \"mongodb+srv://u:[masked: password in a URL]@cluster0.example.net/db\""},
    // Values assigned to secret-looking names: env, ini, YAML, JSON.
    {"PASSWORD=hunter2", "PASSWORD=[masked: password]"},
    {"export DB_PASS=\"correct horse\"", "export DB_PASS=\"[masked: password]\""},
    {"PGPASSWORD=pgsecret psql -h db", "PGPASSWORD=[masked: password] psql -h db"},
    {"MYSQL_PWD=abc123 mysql", "MYSQL_PWD=[masked: password] mysql"},
    {"password = my pass phrase", "password = [masked: password]"},
    {"  password: hunter2", "  password: [masked: password]"},
    {"- client_secret: 'abc'", "- client_secret: '[masked: secret]'"},
    {"api_key: 1234abcd # prod", "api_key: [masked: api key] # prod"},
    {"\"password\": \"hunter2\",", "\"password\": \"[masked: password]\","},
    {"{\"token\":\"t0k3n\",\"user\":\"bob\"}", "{\"token\":\"[masked: token]\",\"user\":\"bob\"}"},
    {"\"apiKey\": 42,", "\"apiKey\": [masked: api key],"},
    {"spring.datasource.password=pw", "spring.datasource.password=[masked: password]"},
    {"GITHUB_TOKEN={GH}", "GITHUB_TOKEN=[masked: github token]"},
    {"SECRET_KEY=django-insecure-xyz", "SECRET_KEY=[masked: secret]"},
    {"private_key: abcdef", "private_key: [masked: secret]"},
    {"auth=user:pw", "auth=[masked: secret]"},
    {"credentials = c2VjcmV0", "credentials = [masked: secret]"},
    {"encryption_key=0011aabb", "encryption_key=[masked: secret]"},
    {"https://api.example/v1?access_token=abc123&page=2",
     "https://api.example/v1?access_token=[masked: token]&page=2"},
    {"docker login --password=s3cret registry",
     "docker login --password=[masked: password] registry"},
    {"app --api-key s3cret --verbose", "app --api-key [masked: api key] --verbose"},
    {"\"Env\": [\"PATH=/bin\", \"DB_PASSWORD=pw1\"],",
     "\"Env\": [\"PATH=/bin\", \"DB_PASSWORD=[masked: password]\"],"},
    {"const token = \"abc123\";", "const token = \"[masked: token]\";"},
    {"X-Api-Key: 0f1e2d", "X-Api-Key: [masked: api key]"},
    {"level=info msg=\"login\" password=hunter2 user=bob",
     "level=info msg=\"login\" password=[masked: password] user=bob"},
    {"bad token: abc123def456", "bad token: [masked: token]"},
    // .netrc, mysql, curl.
    {"machine api.example login bob password s3cret",
     "machine api.example login bob password [masked: netrc password]"},
    {"machine example.com\n  login bob\n  password s3cret\n",
     "machine example.com\n  login bob\n  password [masked: netrc password]\n"},
    {"mysql -u root -pS3cret! mydb", "mysql -u root -p[masked: password] mydb"},
    {"mysqldump -uroot -p'a b' db", "mysqldump -uroot -p'[masked: password]' db"},
    {"curl -u admin:hunter2 https://x/api", "curl -u admin:[masked: password] https://x/api"},
    {"curl --user=admin:hunter2 https://x", "curl --user=admin:[masked: password] https://x"},
    {"curl -uadmin:pw https://x", "curl -uadmin:[masked: password] https://x"},
    {"curl --user 'admin:p w' https://x", "curl --user 'admin:[masked: password]' https://x"},
    // Connection strings.
    {"DefaultEndpointsProtocol=https;AccountName=acct;AccountKey=ab+cd/ef==;EndpointSuffix=core",
     "DefaultEndpointsProtocol=https;AccountName=acct;AccountKey=[masked: "
     "secret];EndpointSuffix=core"},
    {"Server=db;User Id=sa;Password=P@ss;Database=app",
     "Server=db;User Id=sa;Password=[masked: password];Database=app"},
    // Private keys: the body goes, the armour lines stay.
    {"{BEGIN_RSA}\nMIIEfakeFAKE\nfakeFAKE==\n{END_RSA}\n",
     "-----BEGIN RSA PRIVATE KEY-----\n[masked: private key]\n-----END RSA PRIVATE KEY-----\n"},
    {"{BEGIN_SSH}\r\nb3BlbnNzaC1rZXktdjEAAAAAfake\r\n{END_SSH}",
     "-----BEGIN OPENSSH PRIVATE KEY-----\r\n[masked: private key]\r\n-----END OPENSSH PRIVATE "
     "KEY-----"},
    {"\"private_key\": \"{BEGIN_PK}\\nMIIEvfake\\nFAKE\\n{END_PK}\\n\",",
     "\"private_key\": \"-----BEGIN PRIVATE KEY-----\\n[masked: private key]\\n-----END PRIVATE "
     "KEY-----\\n\","},
    {"key:\n{BEGIN_PK}\nMIIEvfake (cut off here)",
     "key:\n-----BEGIN PRIVATE KEY-----\n[masked: private key]"},
    // Kubernetes Secrets, as kubectl prints them.
    {"apiVersion: v1\ndata:\n  password: cGFzcw==\n  user: YWRtaW4=\nkind: Secret\nmetadata:\n  "
     "name: db\n",
     "apiVersion: v1\ndata:\n  password: [masked: kubernetes secret]\n  user: [masked: kubernetes "
     "secret]\n"
     "kind: Secret\nmetadata:\n  name: db\n"},
    {"kind: Secret\nstringData:\n  config: |\n    line one\n    line two\ntype: Opaque\n",
     "kind: Secret\nstringData:\n  config: |\n    [masked: kubernetes secret]\n    [masked: "
     "kubernetes secret]\ntype: Opaque\n"},
    {"{\n  \"data\": {\n    \"tls.key\": \"a2V5\"\n  },\n  \"kind\": \"Secret\"\n}",
     "{\n  \"data\": {\n    \"tls.key\": \"[masked: kubernetes secret]\"\n  },\n  \"kind\": "
     "\"Secret\"\n}"},
    // Password hashes.
    {"root:{HASH6}:19000:0:99999:7:::", "root:[masked: password hash]:19000:0:99999:7:::"},
    {"bob:{HASHY}:19500::::::", "bob:[masked: password hash]:19500::::::"},
    {"admin:{BCRYPT}", "admin:[masked: password hash]"},
    {"usermod -p '{HASH6}' bob", "usermod -p '[masked: password hash]' bob"},
};

// Look-alikes that are not secrets.
const char* const kKept[] = {
    "id 123e4567-e89b-12d3-a456-426614174000 created",
    "commit 9fceb02d0ae598e95dc970b74767f19372d61af8",
    "image: nginx@sha256:0d17b565c37bcbd895e9d92315a05c1c3c9a29f762b011a10c54a66cd53c9b31",
    "inet 192.168.1.20/24 brd 192.168.1.255 scope global eth0",
    "link/ether 02:42:ac:11:00:02 brd ff:ff:ff:ff:ff:ff",
    "inet6 fe80::42:acff:fe11:2/64 scope link",
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFakeFakeFakeFakeFakeFakeFakeFake user@host",
    "-----BEGIN CERTIFICATE-----\nMIIDfakeFAKE\n-----END CERTIFICATE-----",
    "-----BEGIN PUBLIC KEY-----\nMIIBfakeFAKE\n-----END PUBLIC KEY-----",
    "{\"id\": \"a1b2c3d4e5f6\", \"request_id\": \"4f9d0c\"}",
    "password updated successfully",
    "PasswordAuthentication yes",
    "passwd: all authentication tokens updated successfully.",
    "Enter password:",
    "password:",
    "PASSWORD=",
    "password: \"\"",
    "DB_PASSWORD=${DB_PASSWORD}",
    "token: ${{ secrets.GITHUB_TOKEN }}",
    "api_key: $API_KEY",
    "password: <your password here>",
    "password: null",
    "token = None",
    "secret: true",
    "password = os.environ[\"DB_PASSWORD\"]",
    "token = get_token()",
    "const apiKey = process.env.API_KEY;",
    "if (password == expected) {",
    "password: string;",
    "max_tokens: 1000",
    "\"prompt_tokens\": 12,",
    "token_type: bearer",
    "password_file: /etc/app/pw",
    "secretName: db-credentials",
    "kind: Secret",
    "auth_method: password",
    "PWD=/home/bob",
    "OLDPWD=/tmp",
    "bypass=1",
    "Error: invalid token: expected JSON",
    "the password is wrong",
    "sudo -u root id",
    "docker run -u 1000:1000 img",
    "ps -p 1234",
    "grep -p pattern file",
    "https://example.com/path?page=2&sort=asc",
    "ssh user@host",
    "see https://user@example.com/",
    "ftp://anonymous@ftp.example.org/",
    "Task-force-members-meeting-notes-2024",
    "sk-learn is a library",
    "desk-0123456789ABCDEFGHIJ",
    "ghp_short",
    "AKIA is a prefix",
    "eyJ alone",
    "password [masked: password] again",
    "token=[masked: token]",
    "kind: ConfigMap\ndata:\n  log_level: debug\n",
    "echo $6 $5 $HOME",
    "price: $1$2",
    "Authorization: Digest username=\"bob\"",
    "Authorization: required",
    "machine learning and password hygiene",
    "login bob password first",
    "authorization_url: https://example.com/auth",
    "oauth:\n  enabled: true",
};

TEST(MaskSecrets, MasksEachKindInItsRealShapes) {
    for (const Case& c : kMasked) {
        const std::string in = expand(c.in);
        const MaskResult result = mask_secrets(in);
        EXPECT_EQ(result.text, c.out) << "input: " << c.in;
        EXPECT_FALSE(result.kinds.empty()) << c.in;
    }
}

TEST(MaskSecrets, LeavesLookAlikesUnchanged) {
    for (const char* text : kKept) {
        const MaskResult result = mask_secrets(text);
        EXPECT_EQ(result.text, text);
        EXPECT_TRUE(result.kinds.empty()) << text;
    }
}

TEST(MaskSecrets, MaskingMaskedTextChangesNothing) {
    for (const Case& c : kMasked) {
        const MaskResult again = mask_secrets(c.out);
        EXPECT_EQ(again.text, c.out);
        EXPECT_TRUE(again.kinds.empty()) << c.out;
    }
}

TEST(MaskSecrets, ReportsOneKindPerValueInOrder) {
    const MaskResult result = mask_secrets(expand("a {GH} b https://u:pw@h c {GH}\nPASSWORD=x"));
    EXPECT_EQ(result.kinds, (std::vector<std::string_view>{"github token", "password in a URL",
                                                           "github token", "password"}));
}

TEST(MaskSecrets, MasksTheProgramsOwnCredentialsWherever) {
    const std::vector<OwnSecret> own{{"own-secret-value-1", kOwnSecretKey},
                                     {"sk", kOwnApiKey},  // too short to look for
                                     {"api-key-value-22", kOwnApiKey}};
    const MaskResult result = mask_secrets("echo own-secret-value-1|api-key-value-22 sk skip", own);
    EXPECT_EQ(result.text, "echo [masked: secret key]|[masked: api key] sk skip");
    EXPECT_EQ(result.kinds, (std::vector<std::string_view>{"secret key", "api key"}));
}

TEST(MaskedNotice, CountsSecretsAndNamesEachKindOnce) {
    EXPECT_EQ(masked_notice("nolu-agent", {"github token", "password in a URL"}),
              "nolu-agent: masked 2 secrets before sending (github token, password in a URL)");
    EXPECT_EQ(masked_notice("nolu-agent", {"password"}),
              "nolu-agent: masked 1 secret before sending (password)");
    EXPECT_EQ(masked_notice("nolu-agent", {"token", "password", "token"}),
              "nolu-agent: masked 3 secrets before sending (token, password)");
    EXPECT_EQ(masked_notice("nolu-agent", {}), "");
}

std::string source_file(const std::string& path) {
    std::ifstream in(std::string(NOLU_SOURCE_DIR) + "/" + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The README and the man page list the kinds a user may see in a placeholder.
TEST(SecretKinds, AreEachDocumented) {
    const std::string readme = source_file("README.md");
    const std::string man = source_file("packaging/man/nolu-agent.1");
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(man.empty());
    for (const std::string_view kind : secret_kinds()) {
        EXPECT_NE(readme.find(kind), std::string::npos) << kind << " is not in README.md";
        EXPECT_NE(man.find(kind), std::string::npos) << kind << " is not in the man page";
    }
}

}  // namespace
}  // namespace nolu::utils
