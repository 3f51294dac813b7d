"""The accepted command owns the user's terminal, as it would without the
program: pagers read their keys, /dev/tty is the real terminal, job control
works, a signal to the program leaves the terminal as it was, background jobs
live on, and the keys after "Confirm:" belong to the command. The real binary
under a pseudo-terminal against the fake service; every file in a temporary
directory."""

import os
import resource
import signal
import subprocess
import time

import pexpect
import pytest

from conftest import BIN, answer, finish
from harness import isolated_environment, require_tool

CMD = "/api/v1/zel/cmd"
ENTER = "\r"
DOWN = "\x1b[B"


@pytest.fixture(autouse=True)
def no_core_files():
    """SIGQUIT's default action dumps core: not into the source tree."""
    old = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (0, old[1]))
    yield
    resource.setrlimit(resource.RLIMIT_CORE, old)


def spawn_cmd(agent, service, command, env=None):
    service.set_script({CMD: [answer(command)]})
    child = agent.spawn("cmd", "do it", env=env)
    child.expect("Choose a command:")
    return child


def accept(agent, service, command, env=None):
    """Starts `cmd` with `command` as the answer and accepts it."""
    child = spawn_cmd(agent, service, command, env)
    child.send(ENTER)
    child.expect("Confirm")
    child.send(ENTER)
    return child


def pager_env():
    # No F in LESS: less waits for q even when the text fits on one screen.
    return {"PAGER": "less", "GIT_PAGER": "less", "LESS": "", "LESSHISTFILE": "-",
            "GIT_CONFIG_NOSYSTEM": "1"}


# less opens the terminal named by its standard error for keys, more reads
# descriptor 2 itself: both ways must reach the real keyboard.
@pytest.mark.parametrize("pager, lines, waiting", [("less", 5, "(END)"), ("more", 200, "--More--")])
def test_a_pager_quits_on_q_and_the_program_ends_with_0(agent, service, tmp_path, pager, lines,
                                                        waiting):
    require_tool(pager)
    text = tmp_path / "pages.txt"
    text.write_text("".join(f"line {i}\n" for i in range(lines)))
    child = accept(agent, service, f"{pager} {text}", env=pager_env())
    child.expect("line 4")
    child.expect(waiting)  # a key typed before the pager asks may be dropped by it
    child.send("q")
    status, out = finish(child)
    assert status == 0, out
    assert "non-zero return code" not in out


def test_git_log_pages_and_quits_on_q(agent, service, tmp_path):
    require_tool("less")
    git = require_tool("git")
    repo = tmp_path / "repo"
    repo.mkdir()
    env = agent.env(pager_env())
    for args in (["init", "-q"], ["-c", "user.name=T", "-c", "user.email=t@example.invalid",
                                  "commit", "-q", "--allow-empty", "-m", "first commit here"]):
        subprocess.run([git, *args], cwd=repo, env=env, check=True, timeout=30)
    child = accept(agent, service, f"cd {repo} && git log", env=pager_env())
    child.expect("first commit here")
    child.send("q")
    status, out = finish(child)
    assert status == 0, out
    assert "non-zero return code" not in out


def test_a_program_reading_dev_tty_gets_the_typed_line(agent, service):
    child = accept(agent, service, "echo ready; read line < /dev/tty; echo \"tty said: $line\"")
    child.expect("ready")
    child.send("from the keyboard", ENTER)
    child.expect("tty said: from the keyboard")
    assert finish(child)[0] == 0


def test_the_line_after_confirm_is_what_was_typed_after_it(agent, service):
    child = spawn_cmd(agent, service, "echo reading; read line; echo \"got [$line]\"")
    child.send(ENTER)
    child.expect("Confirm: (Y/n)")
    child.send("y")
    time.sleep(0.3)  # the y alone does not answer: the prompt waits for its Enter
    child.send(ENTER)
    child.expect("reading")
    child.send("typed next" + ENTER)
    child.expect("got [typed next]")
    assert finish(child)[0] == 0


def test_a_fenced_answer_runs_its_inner_command(agent, service):
    child = spawn_cmd(agent, service, "```bash\necho inner-$((6*7))\n```")
    child.expect("echo inner-$((6*7))")
    child.send(ENTER)
    child.expect("Confirm")
    child.send(ENTER)
    child.expect("inner-42")
    status, out = finish(child)
    assert status == 0 and "```" not in out and "^J" not in out


class InteractiveShell:
    """An interactive bash around the program, as the user has it: the
    program is one of its jobs, not the session leader, so what happens to
    other jobs when the program ends is what would happen without it."""

    PROMPT = "JOBS-PS1> "

    def __init__(self, agent, tmp_path):
        bash = require_tool("bash")
        rc = tmp_path / "bashrc"
        rc.write_text(f"PS1='{self.PROMPT}'\nPATH=/usr/local/bin:/usr/bin:/bin\n")
        self.child = pexpect.spawn(bash, ["--noprofile", "--rcfile", str(rc), "-i"],
                                   env=agent.env(), cwd=str(tmp_path), encoding="utf-8",
                                   timeout=15, dimensions=(40, 200))
        self.child.expect_exact(self.PROMPT)

    def start_cmd(self):
        """Runs `cmd` and accepts the suggestion."""
        self.child.sendline(f"{os.path.abspath(BIN)} cmd 'do it'")
        self.child.expect("Choose a command:")
        self.child.send(ENTER)
        self.child.expect("Confirm")
        self.child.send(ENTER)

    def close(self):
        self.child.close(force=True)


def test_a_background_job_writes_to_the_terminal_after_the_command_ended(agent, service, tmp_path):
    marker = tmp_path / "marker"
    service.set_script({CMD: [answer(
        f"sh -c 'sleep 1; echo job-output && echo done > {marker}' & echo started")]})
    shell = InteractiveShell(agent, tmp_path)
    try:
        shell.start_cmd()
        shell.child.expect("started")
        shell.child.expect_exact(shell.PROMPT)
        shell.child.sendline("echo \"agent status=$?\"")
        shell.child.expect("agent status=0")
        # The write to the terminal succeeds, or the marker is never written.
        shell.child.expect("job-output")
        deadline = time.monotonic() + 10
        while not marker.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        assert marker.read_text() == "done\n"
    finally:
        shell.close()


def test_sleep_in_the_background_does_not_hold_the_program(agent, service, tmp_path):
    marker = tmp_path / "marker"
    started = time.monotonic()
    child = accept(agent, service, f"sleep 5 & echo done > {marker}")
    status, out = finish(child)
    assert status == 0, out
    assert time.monotonic() - started < 4.5
    assert marker.read_text() == "done\n"


def test_ctrl_z_then_fg_from_the_shell_around_the_program(agent, service, tmp_path):
    service.set_script({CMD: [answer("echo ready; read line; echo \"after fg: $line\"")]})
    shell = InteractiveShell(agent, tmp_path)
    try:
        shell.start_cmd()
        shell.child.expect("ready")
        shell.child.send("\x1a")  # Ctrl+Z
        shell.child.expect("Stopped")
        shell.child.expect_exact(shell.PROMPT)
        shell.child.sendline("fg")
        time.sleep(0.5)
        shell.child.send("resumed" + ENTER)
        shell.child.expect("after fg: resumed")
        shell.child.expect_exact(shell.PROMPT)
        shell.child.sendline("echo \"agent status=$?\"")
        shell.child.expect("agent status=0")
    finally:
        shell.close()


# -- signals ---------------------------------------------------------------

RAW_COMMAND = ("python3 -c \"import sys, termios, tty; fd = sys.stdin.fileno(); "
               "saved = termios.tcgetattr(fd); tty.setraw(fd); print('RAW-READY', flush=True); "
               "sys.stdin.read(1); termios.tcsetattr(fd, termios.TCSANOW, saved)\"")


def stty_of(child):
    """`stty -a` of the program's terminal: asked of the master side, which
    answers for the terminal the program has (the slave may not be reachable
    by name from here)."""
    return subprocess.run(["stty", "-a"], stdin=child.child.child_fd, capture_output=True,
                          text=True, check=True, timeout=10).stdout


def at_menu(child):
    pass


def at_confirm(child):
    child.send(ENTER)
    child.expect("Confirm: (Y/n)")


def at_edit(child):
    child.send(DOWN + ENTER)
    child.expect("Edit Prompt:")


def in_raw_command(child):
    at_confirm(child)
    child.send(ENTER)
    child.expect("RAW-READY")


PLACES = {"menu": at_menu, "confirm": at_confirm, "edit": at_edit, "command": in_raw_command}


@pytest.mark.parametrize("signo", [signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT],
                         ids=["TERM", "HUP", "QUIT"])
@pytest.mark.parametrize("place", [*PLACES, "chat"])
def test_a_signal_leaves_the_terminal_as_it_was(agent, service, signo, place):
    if place == "chat":
        child = agent.spawn("chat")
    else:
        service.set_script({CMD: [answer(RAW_COMMAND)]})
        child = agent.spawn("cmd", "do it")
    before = stty_of(child)
    if place == "chat":
        child.expect("user:")
    else:
        child.expect("Choose a command:")
        PLACES[place](child)
    time.sleep(0.2)
    os.kill(child.child.pid, signo)
    if place == "command":
        # The program waits for the command, which puts back what it changed.
        time.sleep(0.3)
        child.send("x")
    deadline = time.monotonic() + 10
    while child.child.isalive() and time.monotonic() < deadline:
        child.settle(0.1)
    after = stty_of(child)
    status = child.wait_exit()
    if place == "command" and signo == signal.SIGQUIT:
        assert status == 0  # like system(), the program ignores Ctrl+\ while a command runs
    else:
        assert status == -signo
    assert after == before
    assert child.screen().cursor_visible
    child.close()
