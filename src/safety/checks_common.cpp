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
    // WHERE 1=1 and WHERE true narrow nothing.
    const auto where = find_word(statement, "where");
    return where == std::string_view::npos || statement.substr(where).starts_with("where 1=1") ||
           statement.substr(where).starts_with("where 1 = 1") ||
           statement.substr(where).starts_with("where true");
}

}  // namespace

namespace {

// The statements of `sql` (squeezed) one by one, without their `;`.
std::vector<std::string_view> statements_of(std::string_view sql) {
    std::vector<std::string_view> out;
    std::size_t from = 0;
    while (from <= sql.size()) {
        const auto end = std::min(sql.find(';', from), sql.size());
        auto statement = sql.substr(from, end - from);
        while (statement.starts_with(' ')) {
            statement.remove_prefix(1);
        }
        if (!statement.empty()) {
            out.push_back(statement);
        }
        from = end + 1;
    }
    return out;
}

// The name a statement such as "drop table if exists t" names after
// `phrase`, or empty.
std::string_view name_after(std::string_view statement, std::string_view phrase) {
    const auto at = find_word(statement, phrase);
    if (at == std::string_view::npos) {
        return {};
    }
    auto rest = statement.substr(at + phrase.size());
    for (const std::string_view filler : {" if exists", " if not exists", " "}) {
        if (rest.starts_with(filler)) {
            rest.remove_prefix(filler.size());
        }
    }
    while (rest.starts_with(' ')) {
        rest.remove_prefix(1);
    }
    return rest.substr(0, std::min(rest.find_first_of(" (;"), rest.size()));
}

// A table the same text made before dropping it: a scratch table.
bool created_earlier(const std::vector<std::string_view>& statements, std::size_t index,
                     std::string_view table) {
    for (std::size_t k = 0; k < index && !table.empty(); ++k) {
        for (const std::string_view phrase :
             {"create table", "create temp table", "create temporary table"}) {
            if (name_after(statements[k], phrase) == table) {
                return true;
            }
        }
    }
    return false;
}

// MATCH … DELETE in Cypher, FOR … REMOVE in AQL: every node, edge or
// document matched, when nothing narrows what is matched.
bool deletes_all_matched(std::string_view statement, std::string_view opener,
                         std::string_view deleter, std::string_view narrower) {
    const auto open = find_word(statement, opener);
    if (open == std::string_view::npos ||
        find_word(statement, deleter, open) == std::string_view::npos ||
        find_word(statement, narrower) != std::string_view::npos) {
        return false;
    }
    // MATCH (n {name: 'x'}): properties in the pattern narrow it too.
    const auto pattern_end = statement.find(')', open);
    return statement
               .substr(open,
                       pattern_end == std::string_view::npos ? pattern_end : pattern_end - open)
               .find('{') == std::string_view::npos;
}

}  // namespace

std::string destructive_database_text(std::string_view text, bool statements_only) {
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
        {"drop role", "deletes a database role (DROP ROLE)"},
        // gh-ost --alter="DROP COLUMN c": the ALTER clause without its ALTER TABLE
        {"drop column", "deletes a column and its data (DROP COLUMN)"},
        {"drop measurement", "deletes a measurement and all its points (DROP MEASUREMENT)"},
        {"drop series", "deletes series and all their points (DROP SERIES)"},
        {"drop keyspace", "deletes a keyspace and every table in it (DROP KEYSPACE)"},
        {"drop all tables", "deletes every table (DROP ALL TABLES)"},
        {"remove database", "deletes a database (REMOVE DATABASE)"},
        {"remove namespace", "deletes a namespace and every database in it (REMOVE NAMESPACE)"},
        {"remove table", "deletes a table and its records (REMOVE TABLE)"},
        {"drop collection", "deletes a collection and its documents (DROP COLLECTION)"},
        {"drop scope", "deletes a scope and every collection in it (DROP SCOPE)"},
        {"drop retention policy",
         "deletes a retention policy and the points kept under it (DROP RETENTION POLICY)"},
        {"drop login", "deletes a database login (DROP LOGIN)"},
        {"drop partition", "deletes table partitions and their rows (DROP PARTITION)"},
        {"with replace", "overwrites a database with a backup (RESTORE … WITH REPLACE)"},
        {"\"drop_all\"", "deletes every predicate and all data of the graph (drop_all)"},
        {"\"drop_op\"", "deletes the graph's data or schema (drop_op)"},
        {"\"drop_attr\"", "deletes a predicate and its data from the graph (drop_attr)"},
        {"create or replace database", "replaces a database with an empty one"},
        {"truncate table", "empties a table (TRUNCATE)"},
        {"truncate ", "empties a table (TRUNCATE)"},
        {"dropdatabase(", "deletes a database (dropDatabase)"},
        {"deletemany({})", "deletes every document of a collection (deleteMany)"},
        {".remove({})", "deletes every document of a collection (remove)"},
        {".drop()", "deletes a collection (drop)"},
        {"._drop(", "deletes a collection (_drop)"},
        {".truncate()", "empties a collection (truncate)"},
        {"clearrange", "deletes every key in a range (clearrange)"},
        {"flushall", "deletes every key in the store (FLUSHALL)"},
        {"flushdb", "deletes every key of a database (FLUSHDB)"},
    });
    const auto statements = statements_of(sql);
    for (std::size_t index = 0; index < statements.size(); ++index) {
        const std::string_view statement = statements[index];
        if (statement.starts_with("explain ")) {
            continue;  // a plan is shown; nothing runs
        }
        for (const auto& phrase : kPhrases) {
            // A bare "truncate" is a word of many tools; one that starts a
            // statement is SQL (TRUNCATE prod.users).
            if (statements_only && phrase.text == "truncate " &&
                !statement.starts_with("truncate ")) {
                continue;
            }
            const auto at = phrase.text.front() == '.' ? statement.find(phrase.text)
                                                       : find_word(statement, phrase.text);
            if (at == std::string_view::npos) {
                continue;
            }
            if (phrase.text == "drop table" &&
                created_earlier(statements, index, name_after(statement, "drop table"))) {
                continue;
            }
            return std::string(phrase.reason);
        }
        // ALTER TABLE t DROP c deletes a column and what it holds (a
        // constraint, an index or a default holds no data); ClickHouse's
        // ALTER TABLE t DELETE WHERE is a DELETE.
        if (const auto alter = find_word(statement, "alter table ");
            alter != std::string_view::npos) {
            const auto altered = statement.substr(alter);
            const auto drop = find_word(altered, "drop");
            if (drop != std::string_view::npos) {
                const auto what = altered.substr(drop + 4);
                if (!what.starts_with(" constraint") && !what.starts_with(" index") &&
                    !what.starts_with(" default") && !what.starts_with(" not null") &&
                    !what.starts_with(" primary key") && !what.starts_with(" foreign key") &&
                    !what.starts_with(" partition")) {
                    return "deletes a column and its data (ALTER TABLE … DROP)";
                }
            }
            if (without_where(altered, "delete")) {
                return "deletes every row of a table (ALTER TABLE … DELETE without WHERE)";
            }
        }
        if (without_where(statement, "delete from")) {
            return "deletes every row of a table (DELETE without WHERE)";
        }
        if (find_word(statement, "update") != std::string::npos &&
            statement.find(" set ") != std::string::npos && without_where(statement, "update")) {
            return "changes every row of a table (UPDATE without WHERE)";
        }
        if (deletes_all_matched(statement, "match", "delete", "where")) {
            return find_word(statement, "detach delete") != std::string_view::npos
                       ? "deletes every graph node it matches and all their relationships "
                         "(MATCH … DETACH DELETE)"
                       : "deletes every graph node or relationship it matches (MATCH … DELETE)";
        }
        if (deletes_all_matched(statement, "for", "remove", "filter")) {
            return "deletes every document of a collection (FOR … REMOVE)";
        }
        // EdgeQL: delete User, with no filter, is every object of the type
        // (SurrealQL's delete user:tmp names one record).
        if (statement.starts_with("delete ") &&
            statement.find(" from ") == std::string_view::npos &&
            statement.find(':') == std::string_view::npos &&
            find_word(statement, "filter") == std::string_view::npos &&
            statement.find(' ', 7) == std::string_view::npos) {
            return "deletes every object of a type (delete without filter)";
        }
    }
    return {};
}

std::optional<std::string> piped_text(const Command& c) {
    const auto name = c.program_name();
    if (name == "echo" || name == "printf") {
        std::string text;
        for (const auto& w : c.arguments()) {
            text += w.text + " ";
        }
        return text;
    }
    for (const auto& r : c.redirects) {
        if (r.feeds_input_text()) {
            return r.here_document;
        }
    }
    return std::nullopt;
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
