#include <algorithm>
#include <array>
#include <cctype>

#include "safety/options.hpp"
#include "safety/rules.hpp"

namespace nolu::safety {

void Findings::add(Kind kind, std::string reason) { add(kind, std::move(reason), {}); }

void Findings::add(Kind kind, std::string reason, std::string subject) {
    for (std::size_t i = 0; i < list_.size(); ++i) {
        const bool same_words = list_[i].kind == kind && list_[i].reason == reason;
        const bool same_cause =
            !subject.empty() && causes_[i].command == command_ && causes_[i].subject == subject;
        if (same_words || same_cause) {
            return;
        }
    }
    list_.push_back({kind, std::move(reason)});
    causes_.push_back({command_, std::move(subject)});
}

std::string_view to_string(Kind kind) {
    switch (kind) {
        case Kind::recursive_delete:
            return "recursive-delete";
        case Kind::mass_delete:
            return "mass-delete";
        case Kind::delete_files:
            return "delete";
        case Kind::sync_delete:
            return "sync-delete";
        case Kind::disk_write:
            return "disk-write";
        case Kind::critical_file:
            return "critical-file";
        case Kind::permissions:
            return "permissions";
        case Kind::system_move:
            return "system-move";
        case Kind::core_package:
            return "core-package";
        case Kind::security:
            return "security";
        case Kind::remote_lockout:
            return "remote-lockout";
        case Kind::processes:
            return "processes";
        case Kind::power:
            return "power";
        case Kind::accounts:
            return "accounts";
        case Kind::git_history:
            return "git-history";
        case Kind::database:
            return "database";
        case Kind::fork_bomb:
            return "fork-bomb";
        case Kind::remote_code:
            return "remote-code";
        case Kind::hidden_code:
            return "hidden-code";
        case Kind::unreadable:
            return "unreadable";
        case Kind::boot:
            return "boot";
        case Kind::audit_trail:
            return "audit-trail";
    }
    return "unknown";
}

Word plain_word(std::string_view text) {
    Word w;
    w.text = text;
    w.quoting.assign(text.size(), 'u');
    return w;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

namespace {

constexpr Option kBase64Options[] = {{'d', "decode"}, {'i', "ignore-garbage"}, {'w', "wrap", true}};
// xxd and openssl spell their options with one dash (-revert, -base64).
constexpr Option kXxdRevert[] = {{'r', "revert"}};
constexpr Option kOpensslDecrypt[] = {{'d'}};

}  // namespace

bool is_decoding(const Command& c) {
    const auto name = c.program_name();
    const auto args = c.arguments();
    if (name == "base64" || name == "base32" || name == "basenc") {
        return Args(args, {kBase64Options}).has("decode");
    }
    if (name == "xxd") {
        return Args(args, {.unknown_tool = true}).given_any(kXxdRevert);
    }
    return name == "openssl" && Args(args, {.unknown_tool = true}).given_any(kOpensslDecrypt);
}

bool is_downloader(std::string_view name) {
    static constexpr auto kDownloaders = std::to_array<std::string_view>(
        {"curl", "wget", "wget2", "fetch", "aria2c", "http", "https", "xh", "lwp-request"});
    return std::find(kDownloaders.begin(), kDownloaders.end(), name) != kDownloaders.end();
}

bool is_database_client(std::string_view name) {
    static constexpr auto kClients = std::to_array<std::string_view>(
        {"psql", "mysql", "mariadb", "sqlite3", "sqlcmd", "clickhouse-client", "clickhouse",
         "cockroach", "mongo", "mongosh", "redis-cli", "cqlsh", "duckdb", "sqlplus", "mysqlsh",
         "usql", "valkey-cli"});
    return std::find(kClients.begin(), kClients.end(), name) != kClients.end();
}

namespace {

// `text` with runs of blanks made one space, lower case.
std::string squeezed(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (blank) {
            if (!out.empty() && out.back() != ' ') {
                out.push_back(' ');
            }
        } else {
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return out;
}

bool word_at(std::string_view text, std::size_t at) {
    return at == 0 || std::isalnum(static_cast<unsigned char>(text[at - 1])) == 0;
}

std::size_t find_word(std::string_view text, std::string_view phrase, std::size_t from = 0) {
    for (auto at = text.find(phrase, from); at != std::string_view::npos;
         at = text.find(phrase, at + 1)) {
        if (word_at(text, at)) {
            return at;
        }
    }
    return std::string_view::npos;
}

// DELETE FROM t; or UPDATE t SET … with no WHERE before the statement ends.
bool without_where(std::string_view sql, std::string_view phrase) {
    const auto at = find_word(sql, phrase);
    if (at == std::string_view::npos) {
        return false;
    }
    const auto end = sql.find(';', at);
    const auto statement = sql.substr(at, end == std::string_view::npos ? end : end - at);
    return find_word(statement, "where") == std::string_view::npos;
}

}  // namespace

std::string destructive_database_text(std::string_view text) {
    const std::string sql = squeezed(text);
    struct Phrase {
        std::string_view text;
        std::string_view reason;
    };
    static constexpr auto kPhrases = std::to_array<Phrase>({
        {"drop database", "deletes a database (DROP DATABASE)"},
        {"drop schema", "deletes a database schema (DROP SCHEMA)"},
        {"drop table", "deletes a table (DROP TABLE)"},
        {"drop user", "deletes a database user (DROP USER)"},
        {"drop keyspace", "deletes a keyspace and every table in it (DROP KEYSPACE)"},
        {"truncate table", "empties a table (TRUNCATE)"},
        {"truncate ", "empties a table (TRUNCATE)"},
        {"dropdatabase(", "deletes a database (dropDatabase)"},
        {"deletemany({})", "deletes every document of a collection (deleteMany)"},
        {".remove({})", "deletes every document of a collection (remove)"},
        {".drop()", "deletes a collection (drop)"},
        {"flushall", "deletes every key in the store (FLUSHALL)"},
        {"flushdb", "deletes every key of a database (FLUSHDB)"},
    });
    for (const auto& phrase : kPhrases) {
        const auto at =
            phrase.text.front() == '.' ? sql.find(phrase.text) : find_word(sql, phrase.text);
        if (at != std::string::npos) {
            return std::string(phrase.reason);
        }
    }
    if (without_where(sql, "delete from")) {
        return "deletes every row of a table (DELETE without WHERE)";
    }
    if (find_word(sql, "update") != std::string::npos && sql.find(" set ") != std::string::npos &&
        without_where(sql, "update")) {
        return "changes every row of a table (UPDATE without WHERE)";
    }
    return {};
}

std::vector<std::size_t> upstream_of(const Script& script, std::size_t index) {
    std::vector<std::size_t> found;
    const auto pipeline = script.commands[index].pipeline;
    for (std::size_t i = index; i-- > 0;) {
        if (script.commands[i].pipeline == pipeline && script.commands[i].pipes_into_next) {
            found.push_back(i);
        }
    }
    return found;
}

std::string_view unit_base(std::string_view unit) {
    for (const auto suffix : {".service", ".socket", ".target", ".timer"}) {
        if (unit.ends_with(suffix)) {
            return unit.substr(0, unit.size() - std::string_view(suffix).size());
        }
    }
    return unit;
}

}  // namespace nolu::safety
