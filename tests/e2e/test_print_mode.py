"""`cmd --print`: the suggested command alone on standard output, for scripts
and the shells' key binding. The real binary against the fake service, with
and without a terminal."""

import os
import pty
import subprocess

import pytest

from conftest import BIN, answer, finish

CMD = "/api/v1/zel/cmd"


def run(agent, *args, stdin=subprocess.DEVNULL, input_text=None):
    """The binary in a new session: no controlling terminal at all."""
    return subprocess.run([BIN, *args], env=agent.env(), cwd=agent.home, stdin=stdin,
                          input=input_text, capture_output=True, start_new_session=True, timeout=30)


@pytest.mark.parametrize("args", [
    ["cmd", "--print", "largest files here"],
    ["cmd", "largest files here", "--print"],
    ["cmd", "--print", "--", "largest files here"],
    ["cmd", "largest files here", "--print", "--model", "m1"],
])
def test_prints_exactly_the_command_without_a_terminal(agent, service, args):
    service.set_script({CMD: [answer("du -ah . | sort -rh | head -n 10")]})
    proc = run(agent, *args)
    assert (proc.returncode, proc.stdout) == (0, b"du -ah . | sort -rh | head -n 10\n")
    (request,) = service.requests(CMD)
    assert request["body"]["request"] == "largest files here"
    # Nothing was run: the suggestion is only text.
    assert "try to exec cmd" not in agent.log()


def test_piped_text_joins_the_sentence(agent, service):
    service.set_script({CMD: [answer("sort -u")]})
    proc = run(agent, "cmd", "--print", "dedupe: ", stdin=None, input_text=b"b\na\nb\n")
    assert (proc.returncode, proc.stdout) == (0, b"sort -u\n")
    assert service.requests(CMD)[0]["body"]["request"] == "dedupe: b\na\nb\n"


def test_on_a_terminal_only_the_command_reaches_it(agent, service):
    # No menu, no Confirm, no spinner frames: the terminal receives the bytes
    # of the command and its line feed, nothing else.
    service.set_script({CMD: [{"delay_ms": 600, **answer("ls -la")}]})
    session = agent.spawn("cmd", "--print", "list all")
    status = session.wait_exit()
    raw = session.raw
    session.close()
    assert (status, raw) == (0, "ls -la\r\n")


# Standard output carries a found command and nothing else: every other
# message goes to standard error, so a caller can never take one for a command.

def test_a_harmful_suggestion_brings_its_warning_on_standard_error(agent, service):
    # A program word only known when it runs: the check warns, and the text
    # stays exactly the command on standard output. Nothing is ever run here.
    service.set_script({CMD: [answer("$NOLU_UNSET_CMD ls")]})
    proc = run(agent, "cmd", "--print", "x")
    assert (proc.returncode, proc.stdout) == (0, b"$NOLU_UNSET_CMD ls\n")
    assert proc.stderr.decode() == (
        "nolu-agent: warning: runs a program whose name is only known when the line runs "
        "($NOLU_UNSET_CMD), so what it does cannot be read\n")
    assert "unreadable" in agent.log()


def run_with_errors_on_a_terminal(agent, *args, env=None):
    """The binary with standard error on a pseudo-terminal, as a shell's key
    binding has it, and standard output on a pipe: (status, stdout, stderr)."""
    master, slave = pty.openpty()
    try:
        proc = subprocess.Popen([BIN, *args], env=agent.env(env), cwd=agent.home,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave,
                                start_new_session=True)
        os.close(slave)
        slave = None
        out, _ = proc.communicate(timeout=30)
        errors = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # EIO: the terminal's other side is closed and drained
                break
            if not chunk:
                break
            errors += chunk
        return proc.returncode, out, errors
    finally:
        os.close(master)
        if slave is not None:
            os.close(slave)


@pytest.mark.parametrize("env, coloured", [
    ({}, True),
    ({"NO_COLOR": "1"}, False),
])
def test_the_warning_is_red_where_standard_error_is_a_terminal_with_colour(
        agent, service, env, coloured):
    service.set_script({CMD: [answer("$NOLU_UNSET_CMD ls")]})
    status, out, errors = run_with_errors_on_a_terminal(agent, "cmd", "--print", "x", env=env)
    assert (status, out) == (0, b"$NOLU_UNSET_CMD ls\n")
    line = (b"nolu-agent: warning: runs a program whose name is only known when the line runs "
            b"($NOLU_UNSET_CMD), so what it does cannot be read")
    assert errors == ((b"\x1b[91m" + line + b"\x1b[0m" if coloured else line) + b"\r\n")


def test_no_command_found_says_so_on_standard_error(agent, service):
    service.set_script({CMD: [answer("")]})
    proc = run(agent, "cmd", "--print", "the impossible")
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, b"", b"nolu-agent: no command found\n")


@pytest.mark.parametrize("reply, message", [
    ({"status": 500, "body": "boom"}, "nolu_agent: 服务端遇到了未知问题，请稍后再试。\n\n"),
    ({"body": "not json"}, "nolu_agent: 遇到了未知错误，请稍后再试。\n\n"),
])
def test_service_failure_keeps_its_message_and_status(agent, service, reply, message):
    service.set_script({CMD: [reply]})
    proc = run(agent, "cmd", "--print", "x")
    assert (proc.returncode, proc.stdout) == (1, b"")
    assert proc.stderr.decode() == message


@pytest.mark.parametrize("suggestion, shown", [
    ("cd /tmp &&\nls", "cd /tmp &&^Jls"),
    ("echo \x1b]0;owned\x07\x00\rls", "echo ^[]0;owned^G^@^Mls"),
    ("ls \u202eexe.txt", "ls <U+202E>exe.txt"),
])
def test_suggestion_that_is_not_one_plain_line_is_refused(agent, service, suggestion, shown):
    service.set_script({CMD: [answer(suggestion)]})
    proc = run(agent, "cmd", "--print", "x")
    assert (proc.returncode, proc.stdout) == (1, b"")
    err = proc.stderr.decode()
    assert err.startswith("nolu-agent: the suggested command is not one line of plain text")
    assert err.endswith(": " + shown + "\n")


def test_start_up_failures_keep_standard_output_empty(agent):
    agent.write_config({"ZAGENT_URL": 5})
    proc = run(agent, "cmd", "--print", "x")
    assert (proc.returncode, proc.stdout) == (1, b"")
    assert b'"ZAGENT_URL"' in proc.stderr
    agent.write_config({"ZAGENT_URL": "http://127.0.0.1:9"})
    agent.log_path.unlink(missing_ok=True)
    agent.log_path.mkdir()
    proc = run(agent, "cmd", "--print", "x")
    assert (proc.returncode, proc.stdout) == (1, b"")
    assert b"cannot open the log file" in proc.stderr
    agent.log_path.rmdir()
    # A usage mistake, and no sentence at all: the usage text goes to standard error too.
    for args, status in ((["cmd", "--print", "--bogus"], 1), (["cmd", "--print"], 0)):
        proc = run(agent, *args)
        assert (proc.returncode, proc.stdout) == (status, b""), args
        assert b"Usage: nolu-agent <command> <prompt>" in proc.stderr


def test_command_substitution_in_a_script(agent, service, tmp_path):
    service.set_script({CMD: [answer("echo 'it works'")]})
    script = f'suggestion=$("{BIN}" cmd --print "say it works") || exit 9; printf "[%s]" "$suggestion"'
    proc = subprocess.run(["sh", "-c", script], env=agent.env(), cwd=agent.home, stdin=subprocess.DEVNULL,
                          capture_output=True, start_new_session=True, timeout=30)
    assert (proc.returncode, proc.stdout) == (0, b"[echo 'it works']")

