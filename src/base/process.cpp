#include "base/process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>

#include "base/files.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace nolu::base {
namespace {

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const auto& a : argv) {
        out.push_back(
            const_cast<char*>(a.c_str()));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace

SpawnSetup::SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
}

SpawnSetup::~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
}

ShellSignalScope::ShellSignalScope() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGCHLD);
    // The spinner's thread keeps its own mask; this one is the caller's.
    pthread_sigmask(SIG_BLOCK, &block, &old_mask_);
}

ShellSignalScope::~ShellSignalScope() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

pid_t spawn_shell(const std::string& command, SpawnSetup& setup, const sigset_t& mask,
                  bool default_pipe) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    if (default_pipe) {
        sigaddset(&defaults, SIGPIPE);
    }
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setsigmask(&setup.attr, &mask);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    const std::vector<std::string> argv{"/bin/sh", "-c", command};
    auto args = c_argv(argv);
    pid_t pid = 0;
    const int rc =
        ::posix_spawn(&pid, "/bin/sh", &setup.actions, &setup.attr, args.data(), environ);
    if (rc != 0) {
        throw std::system_error(rc, std::generic_category(), "cannot start /bin/sh");
    }
    return pid;
}

int decode_status(int raw) { return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw); }

int wait_status(pid_t pid) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "waitpid");
        }
    }
    return decode_status(raw);
}

CapturedRun run_capture(const std::vector<std::string>& argv) {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), STDOUT_FILENO);
    auto args = c_argv(argv);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
    if (rc != 0) {
        throw std::system_error(rc, std::generic_category(), "cannot start " + argv.at(0));
    }
    write_end.reset();

    CapturedRun result;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(read_end.get(), buffer.data(), buffer.size());
        if (n > 0) {
            result.output.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    result.status = wait_status(pid);
    return result;
}

int run_shell(const std::string& command) {
    const ShellSignalScope scope;
    SpawnSetup setup;
    return wait_status(spawn_shell(command, setup, scope.old_mask(), false));
}

}  // namespace nolu::base
