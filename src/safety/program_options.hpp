#pragma once

// The options of programs that more than one check reads, described once.

#include "safety/options.hpp"

namespace nolu::safety {

inline constexpr Option kMvOptions[] = {
    {'t', "target-directory", true},
    {'S', "", true},
    {0, "suffix", true},
};

inline constexpr Option kTruncateOptions[] = {
    {'s', "size", true},
    {'r', "", true},
    {0, "reference", true},
};

inline constexpr Option kCopyOptions[] = {
    {'t', "target-directory", true},
    {'S', "", true},
    {'m', "", true},
    {'o', "", true},
    {'g', "", true},
    {'b', "", true},
    {0, "suffix", true},
    {0, "mode", true},
    {0, "owner", true},
    {0, "group", true},
    {0, "backup", true},
};

inline constexpr Option kChmodOptions[] = {
    {0, "reference", true},
    {'R', "recursive", false},
};

inline constexpr Option kChownOptions[] = {
    {0, "reference", true},
    {0, "from", true},
    {'R', "recursive", false},
};

// -i[SUFFIX]: the suffix of the backup only ever attaches (-i.bak, -in is suffix n).
inline constexpr Option kSedOptions[] = {
    {'e', "expression", true},
    {'f', "file", true},
    {'l', "line-length", true},
    {'i', "in-place", Value::attached},
};

inline constexpr Option kRsyncOptions[] = {
    {'e', "", true},
    {'T', "", true},
    {'B', "", true},
    {'f', "", true},
    {'M', "", true},
    {0, "exclude", true},
    {0, "include", true},
    {0, "exclude-from", true},
    {0, "include-from", true},
    {0, "filter", true},
    {0, "rsh", true},
    {0, "rsync-path", true},
    {0, "temp-dir", true},
    {0, "compare-dest", true},
    {0, "copy-dest", true},
    {0, "link-dest", true},
    {0, "partial-dir", true},
    {0, "block-size", true},
    {0, "max-size", true},
    {0, "min-size", true},
    {0, "bwlimit", true},
    {0, "timeout", true},
    {0, "port", true},
    {0, "log-file", true},
    {0, "password-file", true},
    {0, "chmod", true},
    {0, "chown", true},
    {0, "files-from", true},
    {0, "backup-dir", true},
    {0, "suffix", true},
    {'n', "dry-run", false},
    {0, "remove-source-files", false},
};

inline constexpr Option kUsermodOptions[] = {
    {'c', "", true},      {'d', "", true},       {'e', "expiredate", true}, {'f', "", true},
    {'g', "", true},      {'G', "groups", true}, {'l', "", true},           {'p', "password", true},
    {'s', "shell", true}, {'u', "", true},       {'R', "", true},           {'P', "", true},
    {'Z', "", true},      {0, "comment", true},  {0, "home", true},         {0, "inactive", true},
    {0, "gid", true},     {0, "login", true},    {0, "password", true},     {0, "uid", true},
    {0, "root", true},    {0, "prefix", true},   {0, "selinux-user", true}, {'L', "lock", false},
};

// --output-error's mode is optional and only ever given as --output-error=MODE:
// the word after it is a file.
inline constexpr Option kTeeOptions[] = {
    {'a', "append", false},
    {'i', "ignore-interrupts", false},
    {'p', "", false},
    {0, "output-error", false},
};

inline constexpr Option kPasswdOptions[] = {
    {'n', "", true},       {'x', "", true},      {'w', "", true},      {'i', "", true},
    {'R', "", true},       {0, "mindays", true}, {0, "maxdays", true}, {0, "warndays", true},
    {0, "inactive", true}, {0, "root", true},    {'l', "lock", false}, {'d', "delete", false},
    {0, "stdin", false},
};

inline constexpr Option kCurlOptions[] = {
    {'o', "output", true},    {'X', "request", true},     {'H', "header", true},
    {'d', "data", true},      {'u', "user", true},        {'A', "user-agent", true},
    {'e', "referer", true},   {'T', "upload-file", true}, {'E', "cert", true},
    {'m', "max-time", true},  {'w', "write-out", true},   {'O', "remote-name", false},
    {0, "data-binary", true}, {0, "data-raw", true},      {0, "data-urlencode", true},
    {0, "json", true},        {'F', "form", true},
};

inline constexpr Option kRpmOptions[] = {
    {'D', "", true},     {0, "root", true},   {0, "dbpath", true},   {0, "define", true},
    {0, "macros", true}, {0, "rcfile", true}, {'e', "erase", false},
};

inline constexpr Option kPacmanOptions[] = {
    {'b', "", true},      {'r', "", true},        {0, "root", true},       {0, "dbpath", true},
    {0, "config", true},  {0, "cachedir", true},  {0, "gpgdir", true},     {0, "hookdir", true},
    {0, "logfile", true}, {'R', "remove", false}, {'c', "cascade", false},
};

inline constexpr Option kDpkgOptions[] = {
    {0, "root", true},      {0, "admindir", true}, {0, "instdir", true},
    {'r', "remove", false}, {'P', "purge", false},
};

inline constexpr Option kSystemctlOptions[] = {
    {'t', "", true},       {'p', "", true},     {'H', "", true},        {'M', "", true},
    {'n', "", true},       {'o', "", true},     {'s', "", true},        {0, "type", true},
    {0, "property", true}, {0, "host", true},   {0, "machine", true},   {0, "lines", true},
    {0, "output", true},   {0, "signal", true}, {0, "kill-whom", true}, {0, "kill-value", true},
    {0, "root", true},     {0, "state", true},  {0, "job-mode", true},  {0, "what", true},
    {0, "message", true},  {0, "when", true},
};

inline constexpr Option kIptablesOptions[] = {
    {'A', "append", true},       {'I', "insert", true},        {'D', "delete", true},
    {'R', "replace", true},      {'P', "policy", true},        {'N', "new-chain", true},
    {'j', "jump", true},         {'g', "goto", true},          {'t', "table", true},
    {'p', "protocol", true},     {'s', "source", true},        {'d', "destination", true},
    {'i', "in-interface", true}, {'o', "out-interface", true}, {'m', "match", true},
    {0, "dport", true},          {0, "sport", true},           {0, "ctstate", true},
    {0, "state", true},          {'X', "delete-chain", false}, {'F', "flush", false},
};

// pgrep reads the same options as pkill.
inline constexpr Option kPkillOptions[] = {
    {'g', "pgroup", true},   {'G', "group", true}, {'P', "parent", true}, {'s', "session", true},
    {'t', "terminal", true}, {'u', "euid", true},  {'U', "uid", true},    {'F', "pidfile", true},
    {0, "signal", true},     {0, "ns", true},
};

inline constexpr Option kCrontabOptions[] = {
    {'u', "", true},        {'c', "", true},      {0, "user", true},
    {'r', "remove", false}, {'l', "list", false},
};

}  // namespace nolu::safety
