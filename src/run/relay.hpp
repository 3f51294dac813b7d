#pragma once

// Runs the command the user accepted the way system() does, in the user's
// terminal, while relaying its standard output and standard error so that
// the last part of each is known afterwards. Standard input, the controlling
// terminal, the process group and the signal handling are those of a plain
// run; only descriptors 1 and 2 of the command change:
// - one that is a terminal for the program becomes a pseudo-terminal of its
//   own with the terminal's modes and window size (resizes are passed on),
//   except that it does no output processing, so every byte reaches the
//   real terminal as the command wrote it and is translated there once.
//   Mode changes a program makes through it (curses programs set raw mode
//   on their output) are copied to the real terminal, and undone when the
//   command ends. While the command keeps standard error's pty out of
//   canonical mode (a pager reading its keys there), keys typed on the real
//   terminal are passed to it;
// - one that is not a terminal is relayed through a pipe.
// The ptys are never the command's controlling terminal.
// Each byte is written to the program's own descriptor as soon as it is read.

#include <cstdint>
#include <string>

namespace nolu::run {

struct ShellRun {
    int status = 0;  // exit status, or 128+N when the command was killed by signal N
    // The cleaned tails (see clean_for_chat), "" when nothing was captured.
    std::string stdout_tail;
    std::string stderr_tail;
    // Bytes the command wrote to each stream, as relayed.
    std::uint64_t stdout_written = 0;
    std::uint64_t stderr_written = 0;
    // Why the output could not be relayed (then the command ran with the
    // program's own descriptors), or why relaying stopped early; "" otherwise.
    std::string capture_error;
};

// Runs `/bin/sh -c command`. Throws std::system_error only when the shell
// cannot be started; a failure to set up the relay never stops the command.
// Once the command has ended, output still arriving (from a background job
// it left holding the streams) is relayed for a short while at most.
// While the command runs, SIGTERM and SIGHUP to the program wait for it to
// end; then the terminal gets its modes from before the command back and the
// program ends by that signal.
ShellRun run_shell_relayed(const std::string& command);

// Runs `/bin/sh -c command` with the program's own descriptors, nothing
// relayed or captured (the tails stay empty), with the same signal handling:
// for a command that leaves jobs running, whose output must not depend on
// the program's lifetime.
ShellRun run_shell_direct(const std::string& command);

}  // namespace nolu::run
