#pragma once

// Starting other programs: the host probes (output captured) and the command
// the user accepted (run in the user's terminal, nothing captured).

#include <spawn.h>
#include <sys/types.h>

#include <csignal>
#include <string>
#include <vector>

namespace nolu::base {

// Owns posix_spawn attributes and file actions.
struct SpawnSetup {
    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
    SpawnSetup();
    ~SpawnSetup();
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    SpawnSetup(SpawnSetup&&) = delete;
    SpawnSetup& operator=(SpawnSetup&&) = delete;
};

// While it lives, SIGINT and SIGQUIT are ignored (they are meant for the
// command in the foreground) and SIGCHLD is blocked, as system() does; all
// three are restored after.
class ShellSignalScope {
  public:
    ShellSignalScope();
    ~ShellSignalScope();
    ShellSignalScope(const ShellSignalScope&) = delete;
    ShellSignalScope& operator=(const ShellSignalScope&) = delete;
    ShellSignalScope(ShellSignalScope&&) = delete;
    ShellSignalScope& operator=(ShellSignalScope&&) = delete;
    // The mask before, which the command gets.
    [[nodiscard]] const sigset_t& old_mask() const { return old_mask_; }

  private:
    struct sigaction old_int_ {};
    struct sigaction old_quit_ {};
    sigset_t old_mask_{};
};

// Starts `/bin/sh -c command` with SIGINT and SIGQUIT at their defaults
// (SIGPIPE too when `default_pipe`), the signal mask `mask`, and only the
// three standard streams, whatever a library left without close-on-exec.
// File actions already in `setup` (dup2s onto 0-2) run first. Throws
// std::system_error when the shell cannot be started.
pid_t spawn_shell(const std::string& command, SpawnSetup& setup, const sigset_t& mask,
                  bool default_pipe);

// The exit status in a raw waitpid status, or 128+N when killed by signal N.
int decode_status(int raw);

// Waits for `pid` to end and returns decode_status of it. Throws
// std::system_error when waitpid fails.
int wait_status(pid_t pid);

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
