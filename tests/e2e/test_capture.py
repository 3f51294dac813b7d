"""A failed command's output in the chat: the accepted command runs in the
user's terminal with its output relayed, and the last part of each stream
fills the chat prompt. The real binary under a pseudo-terminal (40 x 200)
against the fake service."""

import os
import re
import signal
import time

from conftest import answer, finish, sse
from harness import _strip_with_positions

CHAT = "/api/v1/zel/chat/sse"
CMD = "/api/v1/zel/cmd"
ENTER = "\r"
DOTS = "\u2026"


def prompt(command, status, stderr, stdout):
    return (f"命令行: {command} 执行后返回: {status} 以及错误输出: {stderr} 和标准输出: {stdout}"
            "，请你告诉我是为什么?")


def start(agent, service, command):
    """Accepts `command` from the menu; returns the session while it runs."""
    service.set_script({CMD: [answer(command)], CHAT: [sse(("DATA", {"data": "because"}))]})
    child = agent.spawn("cmd", "do it")
    child.expect("Choose a command:")
    child.send(ENTER)
    child.expect("Confirm")
    child.send(ENTER)
    return child


def take_chat(child, service, status):
    """Answers yes to the chat after a failure and leaves it; returns the chat request."""
    child.expect(f"nolu-agent: command ends with non-zero return code: {status}")
    child.expect("Would you like to resolve this error using AI chat?")
    child.send(ENTER)
    child.expect("because")
    child.expect("user:")
    child.send("exit", "enter")
    code, out = finish(child)
    assert code == 0 and out.rstrip().endswith("Bye")
    return service.requests(CHAT)[0]["body"]["request"]


def test_both_streams_fill_their_slots_and_still_reach_the_terminal(agent, service):
    command = "sh -c 'echo OUT; echo ERR >&2; exit 3'"
    child = start(agent, service, command)
    request = take_chat(child, service, 3)
    assert request == prompt(command, 3, "ERR\n", "OUT\n")
    # Each line end translated once, by the user's terminal.
    assert "OUT\r\n" in child.raw and "ERR\r\n" in child.raw
    assert "OUT\r\r\n" not in child.raw and "ERR\r\r\n" not in child.raw
    assert "Captured: stderr 4 bytes kept of 4 written, stdout 4 bytes kept of 4 written" in agent.log()


def test_the_command_sees_terminals_of_the_real_size_and_a_resize(agent, service):
    # The window change reaches the pty a moment after the terminal: poll for it.
    command = ("if [ -t 1 ] && [ -t 2 ]; then stty size <&1; stty size <&2 >&2; fi; echo ready; "
               "exec 3>&1; i=0; while [ \"$(stty size <&3)\" != '30 100' ] && [ $i -lt 200 ]; do "
               "sleep 0.05; i=$((i+1)); done; stty size <&1; exit 5")
    child = start(agent, service, command)
    child.expect("ready")
    child.child.setwinsize(30, 100)
    request = take_chat(child, service, 5)
    assert request == prompt(command, 5, "40 200\n", "40 200\nready\n30 100\n")


def test_a_command_reads_the_line_the_user_types(agent, service):
    command = "echo ready; read line; echo \"typed: $line\" >&2; exit 4"
    child = start(agent, service, command)
    child.expect("ready")
    child.send("hello world", ENTER)
    request = take_chat(child, service, 4)
    assert request == prompt(command, 4, "typed: hello world\n", "ready\n")


def test_escape_sequences_and_carriage_returns_never_reach_the_slots(agent, service):
    command = ("printf '\\033[1;31merror:\\033[0m bad\\r\\n\\033]0;title\\007 10%%\\r 50%%\\r100%%\\n' >&2; "
               "printf 'a\\r\\nb\\rB\\n'; exit 1")
    child = start(agent, service, command)
    request = take_chat(child, service, 1)
    assert request == prompt(command, 1, "error: bad\n100%\n", "a\nB\n")
    assert "\x1b[1;31merror:\x1b[0m bad" in child.raw  # the terminal got the colours


def test_curses_programs_get_their_keys_at_once(agent, service):
    # Curses sets raw mode on its output, which is a relayed pty here.
    script = ("import curses; w = curses.initscr(); curses.raw(); curses.noecho(); "
              "w.addstr(0, 0, 'PRESS'); w.refresh(); c = w.getch(); curses.endwin(); print('GOT', c)")
    command = f"python3 -c \"{script}\"; exit 9"
    child = start(agent, service, command)
    child.expect("PRESS")
    child.send("x")  # no Enter: a cooked terminal would hold it back
    child.expect("GOT 120")
    request = take_chat(child, service, 9)
    stdout_slot = request.split(" 和标准输出: ")[1]
    assert "GOT 120\n" in stdout_slot and "\x1b" not in request


def peak_memory_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        return int(re.search(r"VmHWM:\s+(\d+) kB", status.read()).group(1))


def wait_quietly_for(child, text, timeout=60):
    """Reads a flood of output looking only at its end, so that waiting
    costs time in proportion to the output; keeps just the end."""
    deadline = time.monotonic() + timeout
    window = ""
    while time.monotonic() < deadline:
        try:
            window = (window + child.child.read_nonblocking(1 << 16, timeout=0.2))[-4096:]
        except Exception:  # pexpect.TIMEOUT
            pass
        plain, _ = _strip_with_positions(window)
        if text in plain:
            child.raw += window
            child.mark = len(child.raw) - len(window)
            return
    raise AssertionError(f"did not see {text!r}; last output: {window[-300:]!r}")


def test_megabytes_of_output_keep_memory_flat_and_the_slots_bounded(agent, service):
    def peak_after(command, status):
        child = start(agent, service, command)
        wait_quietly_for(child, "Would you like to resolve this error using AI chat?")
        peak = peak_memory_kib(child.child.pid)
        child.send("n")
        assert finish(child)[0] == 0
        return peak

    small = peak_after("echo small; exit 2", 2)
    command = "head -c 8000000 /dev/zero | tr '\\0' x; seq 1 300000 >&2; exit 2"
    big = peak_after(command, 2)
    # Keeping what a command wrote would cost 10 MB; the relay keeps 16 KiB per stream.
    assert big - small < 3 * 1024, (small, big)

    child = start(agent, service, command)
    wait_quietly_for(child, "Would you like to resolve this error using AI chat?")
    child.send(ENTER)
    child.expect("because")
    child.expect("user:")
    child.send("exit", "enter")
    assert finish(child)[0] == 0
    request = service.requests(CHAT)[0]["body"]["request"]
    stderr_slot, stdout_slot = request.split(" 以及错误输出: ")[1].split(" 和标准输出: ")
    assert stderr_slot.startswith(DOTS + "\n") and stderr_slot.endswith("299999\n300000\n")
    assert len(stderr_slot.encode()) <= 8192 + 4
    stdout_slot = stdout_slot.removesuffix("，请你告诉我是为什么?")
    assert stdout_slot == DOTS + "x" * 8192
    assert "Captured: stderr " in agent.log() and "of 8000000 written" in agent.log()


def test_ctrl_c_ends_the_command_and_the_program_carries_on(agent, service):
    child = start(agent, service, "echo sleeping; sleep 30")
    child.expect("sleeping")
    child.send("ctrl_c")
    child.expect("nolu-agent: command ends with non-zero return code: 130")
    child.expect("Would you like to resolve this error using AI chat?")
    child.send("n")
    status, out = finish(child)
    assert status == 0 and "Bye" not in out


def test_a_background_job_does_not_keep_the_program_waiting(agent, service):
    child = start(agent, service, "sleep 30 & echo \"job $!\"; exit 6")
    child.expect("job ")
    job = int(child.expect("\n").strip())
    try:
        started = time.monotonic()
        # Well short of the job's 30 s, with room for a loaded machine.
        child.expect("nolu-agent: command ends with non-zero return code: 6", timeout=15)
        assert time.monotonic() - started < 15
        child.expect("Would you like to resolve this error using AI chat?")
        child.send("n")
        assert finish(child)[0] == 0
    finally:
        os.kill(job, signal.SIGTERM)
