#pragma once

// The rules of the destructive-command check as one table of data. Each
// entry names the programs it covers (each program in exactly one entry),
// the kind of its findings, its check, and example commands that it must
// flag and must leave alone; a unit test classifies every example.

#include <span>
#include <string_view>

#include "safety/classifier.hpp"
#include "safety/rules.hpp"

namespace nolu::safety {

// A check of every command, whatever it runs (its redirections).
using CommandCheck = void (*)(const Command&, const Variables&, Findings&);
// A check of the whole line (a download piped into a shell).
using LineCheck = void (*)(const Script&, Findings&);
// Programs named by a pattern rather than listed: mkfs.ext4, python3.12,
// /etc/init.d/sshd. `written` is the program word as written.
using ProgramPattern = bool (*)(std::string_view name, std::string_view written);

struct Rule {
    std::string_view name;  // what the rule judges, for messages
    Kind kind;              // the kind of finding its examples must get
    // The programs whose commands `check` reads, space-separated.
    std::string_view programs = {};
    ProgramPattern pattern = nullptr;
    Check check = nullptr;
    CommandCheck command_check = nullptr;
    LineCheck line_check = nullptr;
    // A check of a program no entry names: how a careful person reads a tool
    // they have never used.
    Check unnamed_check = nullptr;
    std::span<const std::string_view> flags = {};   // commands it must flag with `kind`
    std::span<const std::string_view> passes = {};  // look-alikes that must get no finding
};

[[nodiscard]] std::span<const Rule> rule_table();

// The entry whose `check` reads a command running `name` (its base name;
// `written` as written), or nullptr.
[[nodiscard]] const Rule* rule_for(std::string_view name, std::string_view written);

}  // namespace nolu::safety
