"""Hostile files, hostile replies and hostile input on the real binary: JSON
nested deeply enough to overflow any recursion, piped input that never ends,
config files that are symlinks, closed standard streams, the descriptors and
file modes the program leaves behind."""

import datetime
import json
import os
import re
import subprocess
import sys
import termios
import time

import pytest

from conftest import answer, finish
from harness import AGENT_BIN as BIN, TerminalSession

CMD = "/api/v1/zel/cmd"
CODE = "/api/v1/zel/code"
CHAT = "/api/v1/zel/chat/sse"
OPENAI = "/v1/chat/completions"
ENTER = "\r"
CONFIG_FAILED = "Init Agent failed due to config error.\n"
UNKNOWN = "nolu_agent: 遇到了未知错误，请稍后再试。\n\n"
DEEP = "[" * 100_000 + "]" * 100_000  # overflows the stack of any recursive copy or dump
MIB = 1024 * 1024


def today():
    return datetime.date.today().isoformat()


def conf_dir(agent):
    return agent.home / ".nolu_agent"


# --- JSON nested too deeply ---------------------------------------------

@pytest.mark.parametrize("name", ["config.txt", "env.txt"])
def test_deeply_nested_file_is_a_config_error(agent, name):
    target = conf_dir(agent) / name
    if name == "config.txt":
        target.write_text('{"ZAGENT_URL": "http://127.0.0.1:9", "CHAT_MODEL": ' + DEEP + "}")
    else:
        target.write_text('{"updated_at": "' + today() + '", "ZAGENT_OS_RELEASE": ' + DEEP + "}")
    proc = agent.run("help")
    assert (proc.returncode, proc.stdout.decode()) == (1, CONFIG_FAILED)


@pytest.mark.parametrize("path,reply", [
    (CMD, {"body": '{"data": {"response": "ls", "x": ' + DEEP + "}}"}),
    (CODE, {"body": '{"data": {"response": "print(1)", "x": ' + DEEP + "}}"}),
    (CHAT, {"sse": [{"line": "event: [DATA]"}, {"line": 'data: {"data": "x", "y": ' + DEEP + "}"}]}),
    (CHAT, {"sse": [{"line": "event: [FIN]"}, {"line": 'data: {"session_id": ' + DEEP + "}"}]}),
])
def test_deeply_nested_service_reply_is_an_unknown_error(agent, service, path, reply):
    service.set_script({path: [reply]})
    # Without a terminal `cmd` asks only in print mode, whose messages go to standard error.
    command = {CMD: ["cmd", "--print"], CODE: ["code"], CHAT: ["chat"]}[path]
    proc = agent.run(*command, "question")
    assert proc.returncode == 1
    assert (proc.stderr if path == CMD else proc.stdout).decode().endswith(UNKNOWN)
    assert "ReplyFormatError" in agent.log()


@pytest.mark.parametrize("command,reply", [
    ("code", {"body": '{"choices": [{"message": {"content": "x"}}], "x": ' + DEEP + "}"}),
    ("cmd --print", {"body": '{"choices": [{"message": {"content": "x"}}], "x": ' + DEEP + "}"}),
    ("chat", {"sse": [{"line": 'data: {"choices": [{"delta": {"content": "x"}}], "x": ' + DEEP + "}"},
                      {"line": ""}]}),
])
def test_deeply_nested_openai_reply_is_an_unknown_error(agent, service, command, reply):
    agent.write_config({"AI_PROVIDER": "openai"})
    service.set_script({OPENAI: [reply]})
    proc = agent.run(*command.split(), "question", env={"API_BASE_URL": service.url + "/v1"})
    assert proc.returncode == 1
    assert (proc.stderr if "--print" in command else proc.stdout).decode().endswith(UNKNOWN)
    assert len(service.requests(OPENAI)) == 1


# --- piped input past its limit -------------------------------------------

PEAK_RSS = r"""
import resource, subprocess, sys, time
start = time.monotonic()
proc = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
sys.stdout.write("%d %d %.3f\n" % (proc.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss,
                                   time.monotonic() - start))
sys.stdout.write(proc.stdout.decode())
"""


def measured(agent, pipeline):
    """Runs `pipeline` (a shell text using $BIN) in a fresh process; returns
    (status, peak RSS of any process in it in KiB, seconds, output)."""
    out = subprocess.run([sys.executable, "-c", PEAK_RSS, "/bin/sh", "-c", pipeline],
                         env={**agent.env(), "BIN": BIN}, cwd=agent.home, capture_output=True,
                         timeout=60, check=True).stdout.decode()
    head, _, rest = out.partition("\n")
    status, rss, seconds = head.split()
    return int(status), int(rss), float(seconds), rest


@pytest.mark.parametrize("producer", ["yes | head -c 50M", "yes"])
def test_piped_input_past_one_mib_is_refused_at_once(agent, service, producer):
    _, baseline, _, _ = measured(agent, '"$BIN" version')
    status, rss, seconds, out = measured(agent, f'{producer} | "$BIN" chat q')
    assert status == 1
    assert out == ("nolu-agent: piped input is larger than the limit of 1 MiB (1048576 bytes); "
                   "nothing was sent.\n")
    assert seconds < 10
    # Reading on would hold 50 MB (or everything `yes` ever writes).
    assert rss - baseline < 16 * 1024, (rss, baseline)
    assert service.requests() == []
    log = agent.log()
    assert log.count("\n") == 1
    assert log.endswith(" - INFO - refused: piped input is larger than the limit of 1 MiB (1048576 bytes)\n")


def test_piped_input_of_exactly_one_mib_is_sent(agent, service):
    service.set_script({CODE: [answer("ok")]})
    status, _, _, out = measured(agent, 'head -c 1048576 /dev/zero | tr "\\0" x | "$BIN" code 0123456789')
    assert (status, out) == (0, "ok\n")
    assert service.requests(CODE)[0]["body"]["request"] == "0123456789" + "x" * MIB


# --- config files that are symlinks ---------------------------------------

def symlink_cases():
    cases = ["dangling", "loop", "directory"]
    if os.geteuid() != 0:  # nothing is unreadable to root
        cases.append("unreadable")
    return cases


@pytest.mark.parametrize("name", ["config.txt", "env.txt"])
@pytest.mark.parametrize("case", symlink_cases())
def test_unreadable_symlinked_file_is_kept_and_is_a_config_error(agent, tmp_path, name, case):
    link = conf_dir(agent) / name
    target = {"dangling": tmp_path / "gone.txt", "loop": link, "directory": tmp_path,
              "unreadable": tmp_path / "locked.txt"}[case]
    if case == "unreadable":
        target.write_text('{"ZAGENT_URL": "http://127.0.0.1:9"}')
        target.chmod(0)
    link.unlink(missing_ok=True)
    link.symlink_to(target)
    proc = agent.run("help")
    assert (proc.returncode, proc.stdout.decode()) == (1, CONFIG_FAILED)
    assert link.is_symlink() and os.readlink(link) == str(target)
    assert not (tmp_path / "gone.txt").exists()


def test_rewrite_of_symlinked_env_file_goes_to_its_target(agent, tmp_path):
    real = tmp_path / "real-env.txt"
    real.write_text(json.dumps({"updated_at": "2000-01-01"}))
    real.chmod(0o640)
    link = conf_dir(agent) / "env.txt"
    link.symlink_to(real)
    assert agent.run("help").returncode == 0
    assert link.is_symlink()
    assert json.loads(real.read_text())["updated_at"] == today()
    assert real.stat().st_mode & 0o7777 == 0o640


# --- file modes -------------------------------------------------------------

def run_with_umask(home, *args, env=None):
    e = {"HOME": str(home), "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
         "NOLU_AGENT_ACCESS_KEY": "ak", "NOLU_AGENT_SECRET_KEY": "sk", **(env or {})}
    return subprocess.run([BIN, *args], env=e, cwd=home, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=30, preexec_fn=lambda: os.umask(0o022))


def mode(path):
    return path.stat().st_mode & 0o7777


def test_new_directory_and_files_are_private_under_umask_022(tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    assert run_with_umask(home, "help").returncode == 0
    d = home / ".nolu_agent"
    assert {p.name: mode(p) for p in [d, *d.iterdir()]} == {
        ".nolu_agent": 0o700, "config.txt": 0o600, "env.txt": 0o600, "access.log": 0o600}


def test_existing_modes_are_left_alone_and_kept_by_the_env_rewrite(tmp_path):
    home = tmp_path / "home"
    d = home / ".nolu_agent"
    d.mkdir(parents=True)
    d.chmod(0o755)
    files = {"config.txt": ("{}", 0o644), "env.txt": (json.dumps({"updated_at": "2000-01-01"}), 0o640),
             "access.log": ("", 0o604)}
    for name, (text, m) in files.items():
        (d / name).write_text(text)
        (d / name).chmod(m)
    assert run_with_umask(home, "help").returncode == 0
    assert json.loads((d / "env.txt").read_text())["updated_at"] == today()  # rewritten
    assert {p.name: mode(p) for p in [d, *d.iterdir()]} == {
        ".nolu_agent": 0o755, "config.txt": 0o644, "env.txt": 0o640, "access.log": 0o604}


# --- host facts dated in the future ----------------------------------------

def test_host_facts_dated_in_the_future_are_refreshed(agent):
    env = conf_dir(agent) / "env.txt"
    env.write_text(json.dumps({"ZAGENT_SOURCE_IP": "stale", "ZAGENT_OS_RELEASE": "stale",
                               "ZAGENT_KERNEL_RELEASE": "stale", "updated_at": "2999-12-31"}))
    assert agent.run("help").returncode == 0
    facts = json.loads(env.read_text())
    assert facts["updated_at"] == today()
    assert facts["ZAGENT_KERNEL_RELEASE"] == os.uname().release


# --- descriptors ------------------------------------------------------------

def test_accepted_command_inherits_only_the_standard_streams(agent, service):
    service.set_script({CMD: [answer("ls -l /proc/self/fd; echo fds-listed")]})
    child = agent.spawn("cmd", "list my descriptors")
    child.expect("Choose a command:")
    child.send(ENTER)
    child.expect("Confirm")
    child.send(ENTER)
    child.expect("fds-listed")
    status, out = finish(child)
    assert status == 0
    fds = dict(re.findall(r" (\d+) -> (\S+)", out))
    # ls's own descriptor for the directory it lists is the only other one.
    inherited = {fd: target for fd, target in fds.items() if not re.fullmatch(r"/proc/\d+/fd", target)}
    assert set(inherited) == {"0", "1", "2"}, fds


def raw_mode(fd):
    return not termios.tcgetattr(fd)[3] & termios.ICANON


def test_closed_standard_output_is_not_taken_by_the_log(agent, service):
    service.set_script({CMD: [answer("echo should-not-run")]})
    session = TerminalSession(["/bin/sh", "-c", 'exec "$0" "$@" >&-', BIN, "cmd", "x"], env=agent.env())
    try:
        pid = session.child.pid
        deadline = time.monotonic() + 15
        # The menu is open once the request has been answered and the
        # terminal has gone into raw mode.
        while not (service.requests(CMD) and raw_mode(session.child.child_fd)):
            assert time.monotonic() < deadline, "the menu never opened"
            time.sleep(0.02)
        assert os.readlink(f"/proc/{pid}/fd/1") == "/dev/null"
        log_fds = [fd for fd in os.listdir(f"/proc/{pid}/fd")
                   if os.readlink(f"/proc/{pid}/fd/{fd}") == str(agent.log_path)]
        assert log_fds and all(int(fd) > 2 for fd in log_fds)
        session.send("\x03")  # leave the menu
        assert session.wait_exit() == 0
    finally:
        session.close()
    log = agent.log()
    assert "start request zel" in log
    assert "Choose a command" not in log and "Bye" not in log
    # Nothing but the program's own records: every line starts with a time stamp.
    assert all(re.match(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - INFO - ", line) for line in log.splitlines()), log
