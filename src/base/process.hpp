#pragma once

// Starting other programs: the host probes (output captured) and the command
// the user accepted (run in the user's terminal, nothing captured).

#include <string>
#include <vector>

namespace nolu::base {

struct CapturedRun {
    int status = 0;      // exit status, or 128+N when killed by signal N
    std::string output;  // standard output, bytes as written
};

// Runs `argv` (looked up on PATH) with standard output captured and standard
// error left alone. Throws std::system_error when the program cannot be started.
CapturedRun run_capture(const std::vector<std::string>& argv);

// Runs `/bin/sh -c command` with the process's standard streams, the way
// system() does: Ctrl+C and Ctrl+\ reach only the command while it runs.
// Returns the exit status, or 128+N when the command was killed by signal N.
int run_shell(const std::string& command);

}  // namespace nolu::base
