#include "utils/secret_mask.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

namespace nolu::utils {
namespace {

namespace kind {
constexpr std::string_view private_key = "private key";
constexpr std::string_view aws_key_id = "aws access key id";
constexpr std::string_view aws_secret = "aws secret key";
constexpr std::string_view github = "github token";
constexpr std::string_view gitlab = "gitlab token";
constexpr std::string_view slack = "slack token";
constexpr std::string_view slack_webhook = "slack webhook";
constexpr std::string_view stripe = "stripe key";
constexpr std::string_view google = "google api key";
constexpr std::string_view openai = "openai key";
constexpr std::string_view npm = "npm token";
constexpr std::string_view sendgrid = "sendgrid key";
constexpr std::string_view pypi = "pypi token";
constexpr std::string_view hugging_face = "hugging face token";
constexpr std::string_view digitalocean = "digitalocean token";
constexpr std::string_view shopify = "shopify token";
constexpr std::string_view jwt = "json web token";
constexpr std::string_view bearer = "bearer token";
constexpr std::string_view basic = "basic credentials";
constexpr std::string_view authorization = "authorization";
constexpr std::string_view url_password = "password in a URL";
constexpr std::string_view password = "password";
constexpr std::string_view secret = "secret";
constexpr std::string_view token = "token";
constexpr std::string_view api_key = "api key";
constexpr std::string_view netrc = "netrc password";
constexpr std::string_view kubernetes = "kubernetes secret";
constexpr std::string_view password_hash = "password hash";
}  // namespace kind

constexpr std::string_view kPlaceholderOpen = "[masked: ";
constexpr std::size_t npos = std::string_view::npos;

// Character classes, one table look-up each: the scanner asks on every byte.
enum CharClass : unsigned {
    kDigit = 1U,
    kUpper = 2U,
    kLower = 4U,
    kTokenExtra = 8U,  // "_" and "-"
    kDot = 16U,
    kBlank = 32U,
    kSpaceExtra = 64U,  // line feed, carriage return, form feed, vertical tab
    kHexLetter = 128U,  // a-f, A-F
};

constexpr std::array<unsigned char, 256> kClasses = [] {
    std::array<unsigned char, 256> t{};
    for (int c = '0'; c <= '9'; ++c) {
        t[c] = kDigit;
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        t[c] = kUpper;
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        t[c] = kLower;
    }
    for (int c = 'a'; c <= 'f'; ++c) {
        t[c] |= kHexLetter;
        t[c - 'a' + 'A'] |= kHexLetter;
    }
    t['_'] = t['-'] = kTokenExtra;
    t['.'] = kDot;
    t[' '] = t['\t'] = kBlank;
    t['\n'] = t['\r'] = t['\f'] = t['\v'] = kSpaceExtra;
    return t;
}();

bool has(char c, unsigned classes) {
    return (kClasses[static_cast<unsigned char>(c)] & classes) != 0;
}

bool is_digit(char c) { return has(c, kDigit); }
bool is_upper(char c) { return has(c, kUpper); }
bool is_lower(char c) { return has(c, kLower); }
bool is_alpha(char c) { return has(c, kUpper | kLower); }
bool is_alnum(char c) { return has(c, kDigit | kUpper | kLower); }
bool is_hex_lower(char c) { return is_digit(c) || (is_lower(c) && has(c, kHexLetter)); }
bool is_hex(char c) { return has(c, kDigit | kHexLetter); }
// Letters, digits, "_" and "-": the characters of most service tokens.
bool is_token_char(char c) { return has(c, kDigit | kUpper | kLower | kTokenExtra); }
// What a name in "name=value" is made of.
bool is_name_char(char c) { return has(c, kDigit | kUpper | kLower | kTokenExtra | kDot); }
bool is_blank(char c) { return has(c, kBlank); }
bool is_space(char c) { return has(c, kBlank | kSpaceExtra); }
char lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ci(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Characters of `text` from `pos` that satisfy `pred`, counted up to `limit`.
template <typename Pred>
std::size_t run_length(std::string_view text, std::size_t pos, Pred pred,
                       std::size_t limit = npos) {
    std::size_t end = pos;
    while (end < text.size() && end - pos < limit && pred(text[end])) {
        ++end;
    }
    return end - pos;
}

// The length of the placeholder at `pos` ("[masked: " letters and blanks
// "]"), 0 for none. Only a whole one counts: masking never makes or breaks
// one, so a second pass sees the same placeholders as the first.
std::size_t placeholder_length(std::string_view text, std::size_t pos) {
    if (text.substr(pos, kPlaceholderOpen.size()) != kPlaceholderOpen) {
        return 0;
    }
    const std::size_t name = pos + kPlaceholderOpen.size();
    const std::size_t end =
        name + run_length(
                   text, name, [](char c) { return is_alpha(c) || c == ' '; }, 40);
    return end > name && end < text.size() && text[end] == ']' ? end + 1 - pos : 0;
}

// ---------------------------------------------------------------------------
// Tokens recognised by their published form, wherever they stand.

enum class Chars { alnum, alnum_underscore, token, upper_digit, hex_lower, hex, slack };

bool in_chars(Chars chars, char c) {
    switch (chars) {
        case Chars::alnum:
            return is_alnum(c);
        case Chars::alnum_underscore:
            return is_alnum(c) || c == '_';
        case Chars::token:
            return is_token_char(c);
        case Chars::upper_digit:
            return is_upper(c) || is_digit(c);
        case Chars::hex_lower:
            return is_hex_lower(c);
        case Chars::hex:
            return is_hex(c);
        case Chars::slack:
            return is_alnum(c) || c == '-';
    }
    return false;
}

struct Format {
    std::string_view prefix;
    Chars chars;
    std::size_t min;
    std::size_t max;
    std::string_view kind;
};

constexpr std::size_t kLong = 512;  // the most of any token's body looked at

constexpr std::array kFormats{
    Format{"ghp_", Chars::alnum, 36, kLong, kind::github},
    Format{"gho_", Chars::alnum, 36, kLong, kind::github},
    Format{"ghu_", Chars::alnum, 36, kLong, kind::github},
    Format{"ghs_", Chars::alnum, 36, kLong, kind::github},
    Format{"ghr_", Chars::alnum, 36, kLong, kind::github},
    Format{"github_pat_", Chars::alnum_underscore, 22, kLong, kind::github},
    Format{"glpat-", Chars::token, 20, kLong, kind::gitlab},
    Format{"gldt-", Chars::token, 20, kLong, kind::gitlab},
    Format{"glrt-", Chars::token, 20, kLong, kind::gitlab},
    Format{"glptt-", Chars::token, 20, kLong, kind::gitlab},
    Format{"glcbt-", Chars::token, 20, kLong, kind::gitlab},
    Format{"glsoat-", Chars::token, 20, kLong, kind::gitlab},
    Format{"glft-", Chars::token, 20, kLong, kind::gitlab},
    Format{"xoxb-", Chars::slack, 10, kLong, kind::slack},
    Format{"xoxp-", Chars::slack, 10, kLong, kind::slack},
    Format{"xoxa-", Chars::slack, 10, kLong, kind::slack},
    Format{"xoxo-", Chars::slack, 10, kLong, kind::slack},
    Format{"xoxs-", Chars::slack, 10, kLong, kind::slack},
    Format{"xoxr-", Chars::slack, 10, kLong, kind::slack},
    Format{"xoxe-", Chars::slack, 10, kLong, kind::slack},
    Format{"xapp-", Chars::slack, 10, kLong, kind::slack},
    Format{"sk_live_", Chars::alnum, 10, kLong, kind::stripe},
    Format{"sk_test_", Chars::alnum, 10, kLong, kind::stripe},
    Format{"rk_live_", Chars::alnum, 10, kLong, kind::stripe},
    Format{"rk_test_", Chars::alnum, 10, kLong, kind::stripe},
    Format{"whsec_", Chars::alnum, 20, kLong, kind::stripe},
    Format{"AIza", Chars::token, 35, 35, kind::google},
    Format{"npm_", Chars::alnum, 36, 36, kind::npm},
    Format{"pypi-AgEIcHlwaS5vcmc", Chars::token, 20, kLong, kind::pypi},
    Format{"hf_", Chars::alnum, 30, kLong, kind::hugging_face},
    Format{"dop_v1_", Chars::hex_lower, 64, 64, kind::digitalocean},
    Format{"doo_v1_", Chars::hex_lower, 64, 64, kind::digitalocean},
    Format{"dor_v1_", Chars::hex_lower, 64, 64, kind::digitalocean},
    Format{"shpat_", Chars::hex, 32, 32, kind::shopify},
    Format{"shpss_", Chars::hex, 32, 32, kind::shopify},
    Format{"shpca_", Chars::hex, 32, 32, kind::shopify},
    Format{"shppa_", Chars::hex, 32, 32, kind::shopify},
    // AWS access key ids of long-term and temporary credentials.
    Format{"AKIA", Chars::upper_digit, 16, 16, kind::aws_key_id},
    Format{"ASIA", Chars::upper_digit, 16, 16, kind::aws_key_id},
    Format{"ABIA", Chars::upper_digit, 16, 16, kind::aws_key_id},
    Format{"ACCA", Chars::upper_digit, 16, 16, kind::aws_key_id},
};

// A token found at a position: its length (0 for none) and kind, or how far
// the look went when it failed, so the caller need not look there again.
struct TokenMatch {
    std::size_t length = 0;
    std::string_view kind;
    std::size_t looked = 0;
};

// A JSON Web Token: three base64url parts, the first two JSON objects.
TokenMatch match_jwt(std::string_view text, std::size_t pos) {
    TokenMatch m;
    const auto b64 = [](char c) { return is_token_char(c); };
    std::size_t at = pos;
    for (int part = 0; part < 3; ++part) {
        if (part < 2 && text.substr(at, 3) != "eyJ") {
            m.looked = std::max<std::size_t>(at - pos, 1);
            return m;
        }
        const std::size_t len = run_length(text, at, b64);
        at += len;
        if (part < 2) {
            if (len < 8 || at >= text.size() || text[at] != '.') {
                m.looked = at - pos;
                return m;
            }
            ++at;
        }
    }
    m.length = at - pos;
    m.kind = kind::jwt;
    return m;
}

// "sk-" keys of OpenAI-compatible services (also "sk-proj-", "sk-ant-").
TokenMatch match_sk_key(std::string_view text, std::size_t pos) {
    TokenMatch m;
    const std::size_t len = run_length(text, pos + 3, is_token_char, kLong + 1);
    m.looked = 3 + len;
    if (len < 20 || len > kLong) {
        return m;
    }
    const std::string_view body = text.substr(pos + 3, len);
    const bool digit = std::any_of(body.begin(), body.end(), is_digit);
    const bool upper = std::any_of(body.begin(), body.end(), is_upper);
    if (digit && upper) {
        m.length = 3 + len;
        m.kind = kind::openai;
    }
    return m;
}

// SendGrid: "SG." then two base64url parts of 22 and 43 characters.
TokenMatch match_sendgrid(std::string_view text, std::size_t pos) {
    TokenMatch m;
    const std::size_t first = run_length(text, pos + 3, is_token_char, 23);
    m.looked = 3 + first;
    if (first != 22 || pos + 3 + first >= text.size() || text[pos + 3 + first] != '.') {
        return m;
    }
    const std::size_t second = run_length(text, pos + 3 + first + 1, is_token_char, 44);
    m.looked += 1 + second;
    if (second == 43) {
        m.length = m.looked;
        m.kind = kind::sendgrid;
    }
    return m;
}

// A Slack incoming-webhook URL's secret path.
TokenMatch match_slack_webhook(std::string_view text, std::size_t pos) {
    static constexpr std::string_view kHook = "hooks.slack.com/services/";
    TokenMatch m;
    m.looked = kHook.size();
    const std::size_t len = run_length(
        text, pos + kHook.size(), [](char c) { return is_alnum(c) || c == '/'; }, kLong);
    if (len >= 20) {
        // Only the path after "services/" is the secret; the host stays.
        m.length = len;
        m.kind = kind::slack_webhook;
        m.looked = kHook.size();
    }
    return m;
}

// The formats whose prefix begins with each character, built on first use.
const std::array<std::vector<const Format*>, 256>& formats_by_first_char() {
    static const std::array<std::vector<const Format*>, 256> table = [] {
        std::array<std::vector<const Format*>, 256> t{};
        for (const Format& format : kFormats) {
            t[static_cast<unsigned char>(format.prefix[0])].push_back(&format);
        }
        return t;
    }();
    return table;
}

// A token that starts at `pos` (a word start).
TokenMatch match_token(std::string_view text, std::size_t pos) {
    TokenMatch none;
    none.looked = 1;
    const char c = text[pos];
    if (c == 'e') {
        return match_jwt(text, pos);
    }
    if (c == 's' && text.substr(pos, 3) == "sk-") {
        return match_sk_key(text, pos);
    }
    if (c == 'S' && text.substr(pos, 3) == "SG.") {
        return match_sendgrid(text, pos);
    }
    for (const Format* candidate : formats_by_first_char()[static_cast<unsigned char>(c)]) {
        const Format& format = *candidate;
        if (text.substr(pos, format.prefix.size()) != format.prefix) {
            continue;
        }
        const std::size_t start = pos + format.prefix.size();
        const std::size_t len = run_length(
            text, start, [&](char x) { return in_chars(format.chars, x); }, format.max + 1);
        TokenMatch m;
        m.looked = format.prefix.size() + len;
        // A fixed-length form followed by more of its letters is something else.
        const bool followed = start + len < text.size() && is_alnum(text[start + len]);
        if (len >= format.min && len <= format.max && !(format.min == format.max && followed)) {
            m.length = m.looked;
            m.kind = format.kind;
        }
        return m;
    }
    return none;
}

// The kind of a whole value that is one known token, or "".
std::string_view token_kind_of(std::string_view value) {
    if (value.empty() || !is_alpha(value[0])) {
        return {};
    }
    const TokenMatch m = match_token(value, 0);
    return m.length == value.size() ? m.kind : std::string_view{};
}

// ---------------------------------------------------------------------------
// Names whose values are secrets.

// The kind a value assigned to `name` is masked as, or "" for a name that
// holds nothing secret. Only the end of the name counts: "token" is secret,
// "token_type", "max_tokens" and "password_file" are not. The name is read
// as lower-case words, split at "_", "-", "." and where a lower-case letter
// or digit meets an upper-case one ("apiKey", "APIKey").
std::string_view secret_name_kind(std::string_view name) {
    constexpr std::size_t kMaxName = 64;
    if (name.empty() || name.size() > kMaxName) {
        return {};
    }
    std::array<char, kMaxName> buffer{};
    std::size_t size = 0;
    std::size_t last_word = 0;  // where the last word starts in `buffer`
    std::size_t words = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '_' || c == '-' || c == '.') {
            in_word = false;
            continue;
        }
        const bool camel_break =
            is_upper(c) && i > 0 &&
            (is_lower(name[i - 1]) || is_digit(name[i - 1]) ||
             (is_upper(name[i - 1]) && i + 1 < name.size() && is_lower(name[i + 1])));
        if (!in_word || camel_break) {
            last_word = size;
            ++words;
            in_word = true;
        }
        buffer[size++] = lower(c);
    }
    const std::string_view compact(buffer.data(), size);
    const std::string_view last = compact.substr(last_word);
    if (compact.empty()) {
        return {};
    }
    const auto ends_in = [&](std::initializer_list<std::string_view> ends) {
        return std::any_of(ends.begin(), ends.end(),
                           [&](std::string_view end) { return ends_with(compact, end); });
    };
    // By the last letter first: most names end in none of these.
    switch (compact.back()) {
        case 'd':
            if (ends_in({"password", "passwd"})) {
                return kind::password;
            }
            // PWD and OLDPWD are directories.
            if (last == "pwd" && words >= 2 && compact != "oldpwd") {
                return kind::password;
            }
            return {};
        case 'e':
            if (ends_with(compact, "passphrase")) {
                return kind::password;
            }
            return ends_with(compact, "signature") ? kind::secret : std::string_view{};
        case 't':
            return ends_with(compact, "secret") ? kind::secret : std::string_view{};
        case 'n':
            return ends_with(compact, "token") ? kind::token : std::string_view{};
        case 'y':
            if (ends_with(compact, "secretaccesskey") || compact == "awssecretkey") {
                return kind::aws_secret;
            }
            if (ends_with(compact, "apikey")) {
                return kind::api_key;
            }
            if (ends_in({"accesskey", "secretkey", "privatekey", "accountkey", "signingkey",
                         "masterkey", "encryptionkey", "sharedkey"})) {
                return kind::secret;
            }
            return {};
        case 's':
            if (last == "pass" && words >= 2) {  // DB_PASS, but not "pass" or "bypass"
                return kind::password;
            }
            return ends_with(compact, "credentials") || last == "creds" ? kind::secret
                                                                        : std::string_view{};
        case 'l':
            return ends_with(compact, "credential") ? kind::secret : std::string_view{};
        case 'h':
            return ends_with(compact, "auth") ? kind::secret : std::string_view{};
        case 'g':
            return last == "sig" ? kind::secret : std::string_view{};
        default:
            return {};
    }
}

// Values that stand for a secret without being one: empty, a variable or
// template reference, a placeholder, a switch, a value already hidden.
bool is_stand_in(std::string_view value) {
    if (value.empty() || starts_with(value, kPlaceholderOpen)) {
        return true;
    }
    const char c = value[0];
    if (c == '<' || c == '{' || c == '[' || c == '%') {
        return true;
    }
    if (c == '$' && value.size() > 1 &&
        (is_alpha(value[1]) || value[1] == '_' || value[1] == '{' || value[1] == '(')) {
        return true;
    }
    if (std::all_of(value.begin(), value.end(), [](char x) { return x == '*' || x == '.'; })) {
        return true;
    }
    if (value.size() >= 3 &&
        std::all_of(value.begin(), value.end(), [](char x) { return x == 'x' || x == 'X'; })) {
        return true;
    }
    static constexpr std::array<std::string_view, 23> kWords{
        "null",   "none", "nil",      "true",     "false",     "yes",    "no",    "on",
        "off",    "~",    "required", "optional", "undefined", "string", "str",   "int",
        "number", "bool", "boolean",  "any",      "redacted",  "hidden", "object"};
    std::string_view word = value;
    while (!word.empty() && (word.back() == ';' || word.back() == ',')) {
        word.remove_suffix(1);
    }
    return std::any_of(kWords.begin(), kWords.end(),
                       [&](std::string_view w) { return equals_ci(word, w); });
}

// A value that is program text rather than data: "os.environ", "self.token".
bool looks_like_code(std::string_view value) {
    if (value.find('(') != npos || value.find('[') != npos) {
        return true;
    }
    if (value.empty() || !(is_alpha(value[0]) || value[0] == '_')) {
        return false;
    }
    bool dot = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '.') {
            if (i + 1 >= value.size() || !(is_alpha(value[i + 1]) || value[i + 1] == '_')) {
                return false;
            }
            dot = true;
        } else if (!(is_alnum(c) || c == '_')) {
            return false;
        }
    }
    return dot;
}

// Where an unquoted value written inline ends.
bool ends_inline_value(char c) {
    return is_space(c) || c == ',' || c == ';' || c == '&' || c == '"' || c == '\'' || c == '<' ||
           c == '>' || c == ')' || c == ']' || c == '}' || c == '|' || c == '`';
}

// A crypt(3) hash: "$id$" then salt and hash fields ("$6$salt$hash",
// "$2b$12$...", "$y$j9T$salt$hash", "$argon2id$v=19$...").
std::size_t crypt_hash_length(std::string_view text, std::size_t pos) {
    static constexpr std::array<std::string_view, 12> kIds{
        "$1$", "$5$",  "$6$", "$2a$",   "$2b$",       "$2y$",
        "$y$", "$gy$", "$7$", "$apr1$", "$argon2id$", "$argon2i$"};
    const bool known = std::any_of(kIds.begin(), kIds.end(), [&](std::string_view id) {
        return text.substr(pos, id.size()) == id;
    });
    if (!known) {
        return 0;
    }
    const auto hash_char = [](char c) {
        return is_alnum(c) || c == '.' || c == '/' || c == '$' || c == '=' || c == ',' ||
               c == '+' || c == '-';
    };
    const std::size_t len = run_length(text, pos, hash_char, kLong);
    // A placeholder right after it means part of the run was masked: what is
    // left is no whole hash.
    if (pos + len < text.size() && text[pos + len] == '[') {
        return 0;
    }
    const std::string_view hash = text.substr(pos, len);
    const std::size_t last = hash.rfind('$');
    if (std::count(hash.begin(), hash.end(), '$') < 3 || hash.size() - last - 1 < 16) {
        return 0;
    }
    return len;
}

// ---------------------------------------------------------------------------

struct Span {
    std::size_t begin;
    std::size_t end;
    std::string_view kind;
};

// The line that makes a document a Kubernetes Secret ("kind: Secret", in
// YAML or JSON). It is never masked itself: masking it would change what the
// rest of its document means.
bool is_secret_marker(std::string_view content) {
    if (starts_with(content, "- ")) {
        content.remove_prefix(2);
    }
    return content == "kind: Secret" || starts_with(content, "\"kind\": \"Secret\"") ||
           starts_with(content, "\"kind\":\"Secret\"");
}

// Document ranges of YAML or JSON text that describe a Kubernetes Secret.
std::vector<std::pair<std::size_t, std::size_t>> secret_documents(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> docs;
    if (text.find("Secret") == npos) {
        return docs;
    }
    std::size_t doc_begin = 0;
    bool secret = false;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        while (!line.empty() && (line.back() == '\r' || is_blank(line.back()))) {
            line.remove_suffix(1);
        }
        if (line == "---" || starts_with(line, "--- ")) {
            if (secret) {
                docs.emplace_back(doc_begin, pos);
            }
            doc_begin = pos;
            secret = false;
        } else if (!secret) {
            std::string_view content = line;
            while (!content.empty() && is_blank(content.front())) {
                content.remove_prefix(1);
            }
            secret = is_secret_marker(content);
        }
        if (end == text.size()) {
            break;
        }
        pos = end + 1;
    }
    if (secret) {
        docs.emplace_back(doc_begin, text.size());
    }
    return docs;
}

class Scanner {
  public:
    explicit Scanner(std::string_view text) : t_(text), secret_docs_(secret_documents(text)) {}

    std::vector<Span> run() {
        std::size_t i = 0;
        std::size_t line_seen = npos;
        while (i < t_.size()) {
            if (t_[i] == '\n') {
                ++i;
                continue;
            }
            if ((i == 0 || t_[i - 1] == '\n') && line_seen != i) {
                line_seen = i;
                const std::size_t resume = start_line(i);
                if (resume > i) {
                    i = resume;
                    continue;
                }
            }
            // Nothing starts at a blank or most punctuation.
            if (!has(t_[i], kDigit | kUpper | kLower | kTokenExtra) && t_[i] != '$' &&
                t_[i] != '[' && t_[i] != '}') {
                ++i;
                continue;
            }
            i = std::max(try_at(i), i + 1);
        }
        return std::move(spans_);
    }

  private:
    // Past a placeholder that starts at `k` (its "]", on the same line), or
    // `k`: the extents of values step over placeholders whole, so a text
    // masked once reads the same way again.
    [[nodiscard]] std::size_t past_placeholder(std::size_t k) const {
        return t_[k] == '[' ? k + placeholder_length(t_, k) : k;
    }

    // The character before `pos` as a second masking of the output will
    // see it: right after a masked value, the placeholder's "]".
    [[nodiscard]] char before_char(std::size_t pos) const {
        if (!spans_.empty() && spans_.back().end == pos) {
            return ']';
        }
        return pos > 0 ? t_[pos - 1] : '\0';
    }

    void add(std::size_t begin, std::size_t end, std::string_view kind) {
        if (end > begin) {
            spans_.push_back({begin, end, kind});
        }
    }

    [[nodiscard]] bool in_secret_doc(std::size_t pos) {
        while (doc_index_ < secret_docs_.size() && secret_docs_[doc_index_].second <= pos) {
            ++doc_index_;
        }
        return doc_index_ < secret_docs_.size() && secret_docs_[doc_index_].first <= pos;
    }

    [[nodiscard]] std::size_t line_end_of(std::size_t pos) const {
        const std::size_t end = t_.find('\n', pos);
        return end == npos ? t_.size() : end;
    }

    // The end of a value that runs to the end of its line, trailing blanks
    // and a carriage return left out.
    [[nodiscard]] std::size_t value_to_line_end(std::size_t from) const {
        std::size_t end = line_end_;
        while (end > from && (t_[end - 1] == '\r' || is_blank(t_[end - 1]))) {
            --end;
        }
        return end;
    }

    // Trailing blanks before `end` left out, down to `from`.
    [[nodiscard]] std::size_t value_to_line_end_from(std::size_t from, std::size_t end) const {
        while (end > from && is_blank(t_[end - 1])) {
            --end;
        }
        return end;
    }

    // The context of the line at `begin`; masks a line of a Kubernetes
    // Secret's data block whole and returns where scanning resumes.
    std::size_t start_line(std::size_t begin) {
        line_begin_ = begin;
        line_end_ = line_end_of(begin);
        entry_start_ = entry_start(begin);
        const std::string_view line = t_.substr(begin, line_end_ - begin);
        std::size_t indent = 0;
        while (indent < line.size() && is_blank(line[indent])) {
            ++indent;
        }
        std::string_view content = line.substr(indent);
        while (!content.empty() && (content.back() == '\r' || is_blank(content.back()))) {
            content.remove_suffix(1);
        }

        // .netrc: "machine" or "default" opens an entry, whose words may go
        // on over the next lines.
        const std::string_view first = content.substr(0, content.find_first_of(" \t"));
        if (first == "machine" || first == "default") {
            netrc_ = true;
        } else if (netrc_) {
            netrc_ =
                first == "login" || first == "password" || first == "account" || first == "macdef";
        }
        programs_from_ = begin;
        mysql_ = false;
        curl_ = false;

        if (data_indent_ != npos && !content.empty()) {
            if (indent <= data_indent_ || is_secret_marker(content)) {
                data_indent_ = npos;
                scalar_indent_ = npos;
            } else {
                return data_line(begin + indent, indent, content);
            }
        }
        if (content == "data:" || content == "stringData:") {
            if (in_secret_doc(begin)) {
                data_indent_ = indent;
                scalar_indent_ = npos;
            }
        }
        return begin;
    }

    // One line inside a Secret's "data:" block: "key: value" masks the
    // value; the lines of a "key: |" block are masked whole.
    std::size_t data_line(std::size_t at, std::size_t indent, std::string_view content) {
        const std::size_t end = at + content.size();
        if (scalar_indent_ != npos && indent > scalar_indent_) {
            if (!starts_with(content, kPlaceholderOpen)) {
                add(at, end, kind::kubernetes);
            }
            return line_end_;
        }
        scalar_indent_ = npos;
        const std::size_t colon = content.find(':');
        if (colon == npos) {
            return line_end_;
        }
        std::size_t v = colon + 1;
        while (v < content.size() && is_blank(content[v])) {
            ++v;
        }
        std::string_view value = content.substr(v);
        if (!value.empty() && (value[0] == '|' || value[0] == '>')) {
            scalar_indent_ = indent;
            return line_end_;
        }
        std::size_t vbegin = at + v;
        std::size_t vend = end;
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') &&
            value.back() == value[0]) {
            ++vbegin;
            --vend;
            value = value.substr(1, value.size() - 2);
        }
        if (!value.empty() && !starts_with(value, kPlaceholderOpen)) {
            add(vbegin, vend, kind::kubernetes);
        }
        return line_end_;
    }

    // Whether the text before `pos` on its line is only indentation, an
    // "export " or a YAML list dash: the name at `pos` starts an entry.
    [[nodiscard]] bool at_line_start(std::size_t pos) const { return pos == entry_start_; }

    // Where an entry's name would start on the line at `begin`.
    [[nodiscard]] std::size_t entry_start(std::size_t begin) const {
        std::size_t at = begin;
        const auto skip_blanks = [&] {
            while (at < line_end_ && is_blank(t_[at])) {
                ++at;
            }
        };
        skip_blanks();
        if (t_.substr(at, 7) == "export ") {
            at += 7;
            skip_blanks();
        }
        if (t_.substr(at, 2) == "- ") {
            at += 2;
            skip_blanks();
        }
        return at;
    }

    // A quoted value from its opening quote at `q`: the end of its content
    // (the closing quote, or the line's end when there is none).
    [[nodiscard]] std::size_t quoted_end(std::size_t q) const {
        const char quote = t_[q];
        std::size_t k = q + 1;
        while (k < line_end_ && t_[k] != quote) {
            if (t_[k] == '\\' && quote == '"' && k + 1 < line_end_) {
                ++k;
            }
            ++k;
        }
        return k;
    }

    // Masks the value at `v` (quoted or not) as `name_kind` unless it is a
    // stand-in; `to_line_end` for ini and YAML entries whose unquoted value
    // is the rest of the line. Returns where scanning resumes.
    std::size_t mask_value(std::size_t v, std::string_view name_kind, bool to_line_end,
                           bool require_secret_look = false, bool yaml = false) {
        if (v >= line_end_) {
            return v;
        }
        std::size_t begin = v;
        std::size_t end = 0;
        std::size_t resume = 0;
        const char c = t_[v];
        if (c == '"' || c == '\'') {
            begin = v + 1;
            end = quoted_end(v);
            resume = end;
        } else if (to_line_end) {
            end = value_to_line_end(v);
            resume = v;  // a rejected line end is still scanned for tokens
            if (yaml) {
                // A YAML comment is no part of the value, and words with
                // blanks between them are prose ("passwd: all authentication
                // tokens updated successfully.").
                const std::size_t comment = t_.substr(0, end).find(" #", v);
                if (comment != npos) {
                    end = value_to_line_end_from(v, comment);
                }
                if (t_.substr(v, end - v).find_first_of(" \t") != npos) {
                    return v;
                }
            }
        } else {
            end = v;
            while (end < line_end_) {
                const std::size_t skip = past_placeholder(end);
                if (skip != end) {
                    end = skip;
                } else if (ends_inline_value(t_[end])) {
                    break;
                } else {
                    ++end;
                }
            }
            resume = end;
        }
        const std::string_view value = t_.substr(begin, end - begin);
        if (starts_with(value, "-----BEGIN ")) {
            return begin;  // a key block: its armour stays, its body goes
        }
        if (crypt_hash_length(value, 0) == value.size() && !value.empty()) {
            add(begin, end, kind::password_hash);
            return end;
        }
        const bool code = looks_like_code(value) || (!to_line_end && c != '"' && c != '\'' &&
                                                     end < line_end_ && t_[end] == '(');
        if (is_stand_in(value) || code) {
            return std::max(resume, v);
        }
        if (require_secret_look) {
            const bool digit = std::any_of(value.begin(), value.end(), is_digit);
            const bool alpha = std::any_of(value.begin(), value.end(), is_alpha);
            if (!(digit && alpha && value.size() >= 8)) {
                return std::max(resume, v);
            }
        }
        const std::string_view known = token_kind_of(value);
        add(begin, end, known.empty() ? name_kind : known);
        return end;
    }

    // "Authorization: Bearer x" and the like, with the scheme kept.
    std::size_t authorization_value(std::size_t v) {
        if (v < line_end_ && (t_[v] == '"' || t_[v] == '\'')) {
            ++v;
        }
        const std::size_t word = run_length(t_.substr(0, line_end_), v, is_alpha);
        const std::string_view scheme = t_.substr(v, word);
        std::size_t c = v + word;
        std::string_view credential_kind;
        if (equals_ci(scheme, "bearer")) {
            credential_kind = kind::bearer;
        } else if (equals_ci(scheme, "basic")) {
            credential_kind = kind::basic;
        } else if (equals_ci(scheme, "token") || equals_ci(scheme, "apikey")) {
            credential_kind = kind::authorization;
        } else if (equals_ci(scheme, "digest") || equals_ci(scheme, "negotiate")) {
            return c;
        } else {
            c = v;  // no scheme: the whole value is the credential
            credential_kind = kind::authorization;
        }
        if (c != v) {
            if (c >= line_end_ || !is_blank(t_[c])) {
                return c;
            }
            while (c < line_end_ && is_blank(t_[c])) {
                ++c;
            }
        }
        std::size_t end = c;
        while (end < line_end_) {
            const std::size_t skip = past_placeholder(end);
            if (skip != end) {
                end = skip;
                continue;
            }
            const char x = t_[end];
            if (is_space(x) || x == '"' || x == '\'' || x == ',' || x == ';') {
                break;
            }
            ++end;
        }
        const std::string_view value = t_.substr(c, end - c);
        if (is_stand_in(value)) {
            return std::max(end, c);
        }
        if (credential_kind == kind::bearer || credential_kind == kind::authorization) {
            const std::string_view known = token_kind_of(value);
            if (!known.empty()) {
                credential_kind = known;
            }
        }
        add(c, end, credential_kind);
        return end;
    }

    // "scheme://user:password@host": the password.
    std::size_t url_password(std::size_t after_scheme) {
        const std::size_t u = after_scheme + 3;
        std::size_t k = u;
        std::size_t at = npos;
        std::size_t colon = npos;
        while (k < line_end_) {
            // A placeholder stands whole for the user or the password (an own
            // credential, or a password masked before); anywhere else it
            // ends the look, as whatever it replaced may have.
            const std::size_t skip = past_placeholder(k);
            if (skip != k) {
                if (k != u && (colon == npos || k != colon + 1)) {
                    break;
                }
                k = skip;
                continue;
            }
            const char c = t_[k];
            if (is_space(c) || c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' ||
                c == '<' || c == '>' || c == '`') {
                break;
            }
            if (c == '@') {
                at = k;
            } else if (c == ':' && colon == npos) {
                colon = k;
            }
            ++k;
        }
        if (at == npos || colon == npos || colon > at) {
            return u;
        }
        // A token may stand as the user ("https://TOKEN:x-oauth-basic@host").
        const std::string_view user = t_.substr(u, colon - u);
        const std::string_view user_kind = token_kind_of(user);
        if (!user_kind.empty()) {
            add(u, colon, user_kind);
        }
        const std::string_view password = t_.substr(colon + 1, at - colon - 1);
        if (is_stand_in(password)) {
            return at;
        }
        const std::string_view known = token_kind_of(password);
        add(colon + 1, at, known.empty() ? kind::url_password : known);
        return at;
    }

    // The word after blanks at `pos`, for "--password value" and .netrc.
    std::size_t next_word_value(std::size_t pos, std::string_view kind) {
        if (pos >= line_end_ || !is_blank(t_[pos])) {
            return pos;
        }
        std::size_t v = pos;
        while (v < line_end_ && is_blank(t_[v])) {
            ++v;
        }
        if (v >= line_end_ || t_[v] == '-') {
            return v;
        }
        return mask_value(v, kind, false);
    }

    // The extent of an option's word at `v`, its quotes left out: a quoted
    // word to its closing quote, a bare one to the next blank (a placeholder
    // counts as one piece).
    [[nodiscard]] std::pair<std::size_t, std::size_t> option_word(std::size_t v) const {
        if (v < line_end_ && (t_[v] == '"' || t_[v] == '\'')) {
            return {v + 1, quoted_end(v)};
        }
        std::size_t end = v;
        while (end < line_end_ && !is_space(t_[end])) {
            end = std::max(past_placeholder(end), end + 1);
        }
        return {v, end};
    }

    // A value attached to a short option: "-pSECRET" of mysql.
    std::size_t attached_value(std::size_t v, std::string_view kind) {
        const auto [begin, end] = option_word(v);
        const std::string_view value = t_.substr(begin, end - begin);
        if (is_stand_in(value)) {
            return std::max(end, v);
        }
        add(begin, end, kind);
        return end;
    }

    // curl's "-u user:password" / "--user=user:password": the password.
    std::size_t user_password(std::size_t v) {
        const auto [begin, end] = option_word(v);
        const std::size_t colon = t_.substr(begin, end - begin).find(':');
        if (colon == npos) {
            return std::max(end, v);
        }
        const std::size_t p = begin + colon + 1;
        const std::string_view value = t_.substr(p, end - p);
        if (is_stand_in(value)) {
            return std::max(end, v);
        }
        add(p, end, kind::password);
        return end;
    }

    // Whether the words before `upto` on this line name curl or a MySQL
    // client. Words inside masked values do not count, so that masking a
    // text again reads its options the same way. Each stretch of the line
    // is read once.
    void find_programs(std::size_t upto) {
        std::size_t pos = std::max(programs_from_, line_begin_);
        while (pos < upto) {
            while (cover_ < spans_.size() && spans_[cover_].end <= pos) {
                ++cover_;
            }
            const bool after_span = cover_ > 0 && spans_[cover_ - 1].end == pos;
            const char before = after_span ? ']' : pos > 0 ? t_[pos - 1] : '\0';
            if (!is_alpha(t_[pos]) || is_name_char(before) || before == '$') {
                ++pos;
                continue;
            }
            const std::size_t end = pos + run_length(t_.substr(0, line_end_), pos, is_name_char);
            const bool masked = cover_ < spans_.size() && spans_[cover_].begin <= pos;
            const std::string_view word = t_.substr(pos, end - pos);
            if (!masked) {
                curl_ = curl_ || word == "curl";
                mysql_ = mysql_ || starts_with(word, "mysql") || starts_with(word, "mariadb");
            }
            pos = end;
        }
        programs_from_ = std::max(programs_from_, upto);
    }

    // Whether `pos` lies inside a masked value.
    [[nodiscard]] bool in_span(std::size_t pos) const {
        const auto after =
            std::upper_bound(spans_.begin(), spans_.end(), pos,
                             [](std::size_t p, const Span& span) { return p < span.begin; });
        return after != spans_.begin() && pos < std::prev(after)->end;
    }

    // The word of this line that ends before `end` (blanks before `end`
    // skipped), as a second pass would read it: a masked value, or a
    // placeholder, is one piece of its word, blanks and all.
    [[nodiscard]] std::pair<std::size_t, std::size_t> word_before(std::size_t end) const {
        std::size_t e = end;
        while (e > line_begin_ && is_blank(t_[e - 1]) && !in_span(e - 1)) {
            --e;
        }
        std::size_t b = e;
        while (b > line_begin_) {
            if (in_span(b - 1)) {
                const auto after = std::upper_bound(
                    spans_.begin(), spans_.end(), b - 1,
                    [](std::size_t p, const Span& span) { return p < span.begin; });
                b = std::prev(after)->begin;
                continue;
            }
            if (t_[b - 1] == ']') {
                std::size_t k = b - 1;
                const std::size_t stop = b - 1 > line_begin_ + 60 ? b - 61 : line_begin_;
                while (k > stop && !(t_[k] == '[' && placeholder_length(t_, k) == b - k)) {
                    --k;
                }
                if (t_[k] == '[' && placeholder_length(t_, k) == b - k) {
                    b = k;
                    continue;
                }
            }
            if (is_blank(t_[b - 1])) {
                break;
            }
            --b;
        }
        return {b, e};
    }

    // "password" at `pos` in a .netrc entry: the first word of its line, or
    // after a keyword and its value ("login bob password p"), or after
    // "default". Prose ("machine learning and password hygiene") is not.
    [[nodiscard]] bool netrc_password_at(std::size_t pos) const {
        const auto [b1, e1] = word_before(pos);
        if (b1 == e1) {
            return true;
        }
        const std::string_view w1 = t_.substr(b1, e1 - b1);
        if (w1 == "default") {
            return true;
        }
        const auto [b2, e2] = word_before(b1);
        const std::string_view w2 = t_.substr(b2, e2 - b2);
        return w2 == "machine" || w2 == "login" || w2 == "account" || w2 == "port";
    }

    // A name at `i` (a name's first character); returns where scanning
    // resumes, `i` when nothing was found.
    std::size_t at_name(std::size_t i, std::size_t j) {
        std::string_view name = t_.substr(i, j - i);
        std::size_t dashes = 0;
        while (dashes < name.size() && name[dashes] == '-') {
            ++dashes;
        }
        name.remove_prefix(dashes);
        if (name.empty()) {
            return i;
        }
        // Most words are followed by a blank and are no option: nothing to
        // look at (a name quoted or spaced before its "=" or ":" goes on).
        if (dashes == 0 && !netrc_ && j < line_end_ && is_blank(t_[j])) {
            std::size_t k = j;
            while (k < line_end_ && is_blank(t_[k])) {
                ++k;
            }
            if (k >= line_end_ || (t_[k] != '=' && t_[k] != ':')) {
                return i;
            }
        }

        if (dashes > 0) {
            find_programs(i);
        }
        // Options of commands that take a password glued on or after them.
        if (dashes == 1 && mysql_ && name[0] == 'p' && i + 2 < line_end_ && !is_space(t_[i + 2])) {
            return attached_value(i + 2, kind::password);
        }
        if (curl_ && ((dashes == 1 && name[0] == 'u') || (dashes == 2 && name == "user"))) {
            std::size_t v = i + dashes + (dashes == 1 ? 1 : name.size());
            if (v < line_end_ && (t_[v] == '=' || is_blank(t_[v]))) {
                while (v < line_end_ && (t_[v] == '=' || is_blank(t_[v]))) {
                    ++v;
                }
            } else if (dashes == 2) {
                return i;
            }
            return user_password(v);
        }

        const char before = before_char(i);
        const bool quoted = (before == '"' || before == '\'') && j < line_end_ && t_[j] == before;
        std::size_t k = quoted ? j + 1 : j;
        while (k < line_end_ && is_blank(t_[k])) {
            ++k;
        }
        const bool spaced = k > (quoted ? j + 1 : j);
        const char sep = k < line_end_ ? t_[k] : '\0';
        const char after = k + 1 < line_end_ ? t_[k + 1] : '\0';
        const bool is_equals = sep == '=' && after != '=' && after != '>' && after != '~';
        const bool is_colon = sep == ':' && after != ':' && (after != '/' || quoted);
        // Most words have no value after them: nothing more to look at.
        const bool netrc_word = netrc_ && dashes == 0 && (name == "password" || name == "passwd") &&
                                netrc_password_at(i);
        if (!is_equals && !is_colon && dashes != 2 && !netrc_word) {
            return i;
        }
        const bool line_start = dashes == 0 && at_line_start(quoted ? i - 1 : i);

        std::size_t v = k + 1;
        if (sep == ':' && after == '=') {
            ++v;
        }
        while (v < line_end_ && is_blank(t_[v])) {
            ++v;
        }

        if ((equals_ci(name, "authorization") ||
             (name.size() > 14 && equals_ci(name.substr(name.size() - 14), "-authorization")))) {
            if (is_equals || is_colon) {
                return authorization_value(v);
            }
            return j;
        }

        if (json_data_ && quoted && is_colon && name != "kind") {
            return mask_value(v, kind::kubernetes, false);
        }
        if (quoted && is_colon && (name == "data" || name == "stringData") && v < line_end_ &&
            t_[v] == '{' && in_secret_doc(i)) {
            json_data_ = true;
            return v + 1;
        }

        const std::string_view name_kind = secret_name_kind(name);
        if (name_kind.empty()) {
            return i;
        }
        if (is_equals) {
            // "password = my pass phrase" in an ini file is the whole rest of
            // the line; "PASSWORD=x cmd" ends at the blank.
            const bool rest_of_line = line_start && spaced && !quoted;
            return mask_value(v, name_kind, rest_of_line);
        }
        if (is_colon) {
            if (quoted || line_start) {
                const bool rest_of_line = line_start && !quoted;
                return mask_value(v, name_kind, rest_of_line, false, rest_of_line);
            }
            // Inline "token: x" in prose is mostly words; a header in
            // "curl -v" output ("X-Api-Key: ...") or a value that looks like
            // a key is masked.
            const bool header = name.find('-') != npos;
            return mask_value(v, name_kind, false, !header);
        }
        if (dashes == 2) {
            return next_word_value(j, name_kind);
        }
        if (netrc_word) {
            return next_word_value(j, kind::netrc);
        }
        return i;
    }

    // PEM private key blocks, the label kept and the body masked.
    std::size_t pem_block(std::size_t i) {
        static constexpr std::string_view kBegin = "-----BEGIN ";
        static constexpr std::string_view kDashes = "-----";
        const std::size_t label_end =
            t_.substr(0, std::min(line_end_, i + 100)).find(kDashes, i + kBegin.size());
        if (label_end == npos) {
            return i + kBegin.size();
        }
        const std::string_view label = t_.substr(i + kBegin.size(), label_end - i - kBegin.size());
        if (label.find("PRIVATE KEY") == npos) {
            return label_end + kDashes.size();
        }
        std::size_t body = label_end + kDashes.size();
        for (const std::string_view eol : {std::string_view("\r\n"), std::string_view("\n"),
                                           std::string_view("\\r\\n"), std::string_view("\\n")}) {
            if (t_.substr(body, eol.size()) == eol) {
                body += eol.size();
                break;
            }
        }
        std::size_t end = t_.find("-----END ", body);
        const std::size_t resume = end == npos ? t_.size() : end;
        if (end == npos) {
            end = t_.size();
        } else {
            for (const std::string_view eol :
                 {std::string_view("\r\n"), std::string_view("\n"), std::string_view("\\r\\n"),
                  std::string_view("\\n")}) {
                if (end - body >= eol.size() && t_.substr(end - eol.size(), eol.size()) == eol) {
                    end -= eol.size();
                    break;
                }
            }
        }
        const std::string_view content = t_.substr(body, end - body);
        if (content.empty() || content == mask_placeholder(kind::private_key)) {
            return std::max(resume, body);
        }
        add(body, end, kind::private_key);
        // Whatever line the block ended on starts afresh.
        return end;
    }

    // What starts at `i`; returns where scanning resumes (`i` for nothing).
    std::size_t try_at(std::size_t i) {
        if (i >= line_end_) {
            // Resumed past a span that crossed lines.
            line_end_ = line_end_of(i);
            const std::size_t nl = i == 0 ? npos : t_.rfind('\n', i - 1);
            line_begin_ = nl == npos ? 0 : nl + 1;
            entry_start_ = npos;
            programs_from_ = i;
            mysql_ = false;
            curl_ = false;
        }
        const char c = t_[i];
        if (c == '[') {
            return i + placeholder_length(t_, i);
        }
        if (c == '}' && json_data_) {
            json_data_ = false;
            return i;
        }
        if (c == '-' && t_.substr(i, 11) == "-----BEGIN ") {
            return pem_block(i);
        }
        const char before = before_char(i);
        if (c == '$' && !is_alnum(before) && before != '$') {
            const std::size_t len = crypt_hash_length(t_, i);
            if (len > 0) {
                add(i, i + len, kind::password_hash);
                return i + len;
            }
            return i;
        }
        if (!is_alnum(c) && c != '-' && c != '_') {
            return i;
        }
        std::size_t resume = i;
        if (is_alpha(c) && !is_alnum(before) && before != '_') {
            if (c == 'h' && t_.substr(i, 25) == "hooks.slack.com/services/") {
                const TokenMatch hook = match_slack_webhook(t_, i);
                if (hook.length > 0) {
                    add(i + 25, i + 25 + hook.length, hook.kind);
                    return i + 25 + hook.length;
                }
            }
            const TokenMatch m = match_token(t_.substr(0, line_end_), i);
            if (m.length > 0) {
                add(i, i + m.length, m.kind);
                return i + m.length;
            }
            // A long failed look (a JWT's first part) is not looked at again.
            if (m.looked > 8) {
                resume = i + m.looked;
            }
        }
        if (!is_name_char(before)) {
            const std::size_t j = i + run_length(t_.substr(0, line_end_), i, is_name_char);
            if (is_alpha(c) && t_.substr(j, 3) == "://") {
                return url_password(j);
            }
            const std::size_t after_name = at_name(i, j);
            if (after_name > i) {
                return after_name;
            }
            // Tokens are recognised at the start of a word: the rest of this
            // one holds nothing to look at.
            return std::max(resume, j);
        }
        return resume;
    }

    std::string_view t_;
    std::vector<Span> spans_;
    std::vector<std::pair<std::size_t, std::size_t>> secret_docs_;
    std::size_t doc_index_ = 0;
    std::size_t line_begin_ = 0;
    std::size_t line_end_ = 0;
    std::size_t entry_start_ = npos;
    bool netrc_ = false;
    std::size_t programs_from_ = 0;  // mysql_ and curl_ hold for the line before this
    std::size_t cover_ = 0;          // the first span that may cover what find_programs reads
    bool mysql_ = false;
    bool curl_ = false;
    bool json_data_ = false;
    std::size_t data_indent_ = npos;
    std::size_t scalar_indent_ = npos;
};

// Replaces each span with its placeholder.
void apply(std::string_view text, const std::vector<Span>& spans, MaskResult& result) {
    if (spans.empty()) {
        result.text.assign(text);
        return;
    }
    std::string out;
    out.reserve(text.size() + spans.size() * 24);
    std::size_t at = 0;
    for (const Span& span : spans) {
        out.append(text.substr(at, span.begin - at));
        out.append(kPlaceholderOpen).append(span.kind).push_back(']');
        result.kinds.push_back(span.kind);
        at = span.end;
    }
    out.append(text.substr(at));
    result.text = std::move(out);
}

// Where placeholders stand in `text`.
std::vector<std::pair<std::size_t, std::size_t>> placeholders(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t at = text.find(kPlaceholderOpen); at != npos;
         at = text.find(kPlaceholderOpen, at + 1)) {
        const std::size_t length = placeholder_length(text, at);
        if (length > 0) {
            found.emplace_back(at, at + length);
        }
    }
    return found;
}

// The program's own credentials, wherever they appear but inside a
// placeholder.
std::vector<Span> own_secret_spans(std::string_view text, const std::vector<OwnSecret>& own) {
    std::vector<Span> spans;
    std::vector<std::pair<std::size_t, std::size_t>> kept_out;
    bool kept_out_known = false;
    for (const OwnSecret& secret : own) {
        if (secret.value.size() < kMinOwnSecret) {
            continue;
        }
        std::size_t region = 0;
        for (std::size_t at = text.find(secret.value); at != npos;
             at = text.find(secret.value, at + 1)) {
            if (!kept_out_known) {
                kept_out = placeholders(text);
                kept_out_known = true;
            }
            const std::size_t end = at + secret.value.size();
            while (region < kept_out.size() && kept_out[region].second <= at) {
                ++region;
            }
            if (region < kept_out.size() && kept_out[region].first < end) {
                continue;  // overlaps a placeholder
            }
            spans.push_back({at, end, secret.kind});
            at = end - 1;
        }
    }
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.begin < b.begin; });
    // One credential inside another: the earlier span covers it.
    std::vector<Span> kept;
    for (const Span& span : spans) {
        if (kept.empty() || span.begin >= kept.back().end) {
            kept.push_back(span);
        }
    }
    return kept;
}

}  // namespace

std::string mask_placeholder(std::string_view kind) {
    std::string text(kPlaceholderOpen);
    text.append(kind).push_back(']');
    return text;
}

MaskResult mask_secrets(std::string_view text, const std::vector<OwnSecret>& own_secrets) {
    MaskResult own;
    apply(text, own_secret_spans(text, own_secrets), own);
    MaskResult result;
    apply(own.text, Scanner(own.text).run(), result);
    result.kinds.insert(result.kinds.begin(), own.kinds.begin(), own.kinds.end());
    // A value masked can change how the words around it read (a keyword's
    // value becomes a placeholder, a word the scanner skipped whole is cut),
    // so a text in which something was masked is scanned again until a pass
    // finds nothing: no value a second look would find stays in the clear,
    // and masking what is sent changes nothing. A text without secrets,
    // nearly every request, takes one pass.
    constexpr int kMostPasses = 4;
    for (int pass = 1; pass < kMostPasses && !result.kinds.empty(); ++pass) {
        MaskResult again;
        apply(result.text, Scanner(result.text).run(), again);
        if (again.kinds.empty()) {
            break;
        }
        result.text = std::move(again.text);
        result.kinds.insert(result.kinds.end(), again.kinds.begin(), again.kinds.end());
    }
    return result;
}

std::string masked_notice(std::string_view exec, const std::vector<std::string_view>& kinds) {
    if (kinds.empty()) {
        return "";
    }
    std::vector<std::string_view> distinct;
    for (const std::string_view k : kinds) {
        if (std::find(distinct.begin(), distinct.end(), k) == distinct.end()) {
            distinct.push_back(k);
        }
    }
    std::string line(exec);
    line += ": masked " + std::to_string(kinds.size()) +
            (kinds.size() == 1 ? " secret" : " secrets") + " before sending (";
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        if (i > 0) {
            line += ", ";
        }
        line.append(distinct[i]);
    }
    line += ")";
    return line;
}

const std::vector<std::string_view>& secret_kinds() {
    static const std::vector<std::string_view> kinds{
        kind::private_key,  kind::aws_key_id,   kind::aws_secret,    kind::github,
        kind::gitlab,       kind::slack,        kind::slack_webhook, kind::stripe,
        kind::google,       kind::openai,       kind::npm,           kind::sendgrid,
        kind::pypi,         kind::hugging_face, kind::digitalocean,  kind::shopify,
        kind::jwt,          kind::bearer,       kind::basic,         kind::authorization,
        kind::url_password, kind::password,     kind::secret,        kind::token,
        kind::api_key,      kind::netrc,        kind::kubernetes,    kind::password_hash,
        kOwnSecretKey};
    return kinds;
}

}  // namespace nolu::utils
