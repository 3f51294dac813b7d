"""The key that turns the line typed at a bash or zsh prompt into the command
nolu-agent suggests, as `cmake --install` installs it with the profile.d
loader: the real binary on PATH, the fake service behind it, the shell on a
pseudo-terminal, and the screen replayed to see what the user sees."""

import io
import json
import os
import time

import pytest
from conftest import answer
from harness import Screen
from shell_support import PROFILE_SCRIPT, PROMPT, Shell, install_tree, shell_path

CMD = "/api/v1/zel/cmd"
KEYS = {"NOLU_AGENT_ACCESS_KEY": "ak-e2e-7f3a", "NOLU_AGENT_SECRET_KEY": "sk-e2e-very-secret-91c2"}
ALT_E = "\x1be"
# Shows on the screen only when the shell runs it: typed, it reads $((6*7)).
SUGGESTION = "echo NOLU-RAN-$((6*7))"
RAN = "NOLU-RAN-42"


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    return install_tree(tmp_path_factory.mktemp("prefix"))


@pytest.fixture(params=["bash", "zsh"])
def kind(request):
    shell_path(request.param)
    return request.param


class KeyShell:
    """An interactive shell with the loader sourced; everything it writes is
    kept, so that the screen can be replayed at any moment."""

    def __init__(self, kind, home, bin_dir, loader, env):
        self.kind = kind
        full = {**KEYS, "no_proxy": "127.0.0.1,localhost", "TERM": "xterm", **env}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                full[name] = os.environ[name]
        self.sh = Shell(kind, home, f"{bin_dir}:/usr/bin:/bin", full)
        self.sh.run(f". {loader}")
        # The screen from here on, starting with the prompt that run() waited for.
        self.log = io.StringIO(PROMPT)
        self.log.seek(0, io.SEEK_END)
        self.sh.child.logfile_read = self.log

    def screen_lines(self):
        screen = Screen(40, 400)
        screen.feed(self.log.getvalue())
        return screen.lines()

    def wait_until(self, test, timeout=15):
        deadline = time.monotonic() + timeout
        while True:
            lines = self.screen_lines()
            if test(lines):
                return lines
            if time.monotonic() > deadline:
                raise AssertionError("screen never matched:\n" + "\n".join(lines[-8:]))
            try:
                self.sh.child.read_nonblocking(4096, timeout=0.1)
            except Exception:  # pexpect.TIMEOUT: nothing new yet
                pass

    def settle(self, seconds):
        """Keeps reading what the shell writes for `seconds`, so that a check
        after it sees everything written meanwhile."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                self.sh.child.read_nonblocking(4096, timeout=0.1)
            except Exception:  # pexpect.TIMEOUT: nothing new yet
                pass

    def wait_for_line(self, text, timeout=15):
        """Waits until the screen's last line is the prompt with `text` on it."""
        return self.wait_until(lambda lines: bool(lines) and lines[-1] == (PROMPT + text).rstrip(), timeout)

    def wait_for_prompt_line(self, text, timeout=15):
        """Waits until the prompt with `text` on it is on the screen, on
        whichever line."""
        return self.wait_until(lambda lines: (PROMPT + text).rstrip() in lines, timeout)

    def send(self, text):
        self.sh.child.send(text)


@pytest.fixture
def key_shell(kind, home, tmp_path, service, installed):
    bin_dir = tmp_path / "real-bin"
    bin_dir.mkdir()
    (bin_dir / "nolu-agent").symlink_to(os.environ["NOLU_AGENT_BIN"])
    conf = home / ".nolu_agent"
    conf.mkdir()
    (conf / "config.txt").write_text(json.dumps({"ZAGENT_URL": service.url}))
    loader = installed / "etc" / "profile.d" / PROFILE_SCRIPT
    shells = []

    def start(env=None):
        ks = KeyShell(kind, home, bin_dir, loader, env or {})
        shells.append(ks)
        return ks

    yield start
    for ks in shells:
        ks.sh.close()


def test_key_puts_the_suggestion_on_the_line_and_runs_nothing(key_shell, service):
    service.set_script({CMD: [answer(SUGGESTION, delay_ms=800)]})
    ks = key_shell()
    ks.send("say the answer")
    ks.wait_for_line("say the answer")
    ks.send(ALT_E)
    # While the answer is awaited, the line says so.
    ks.wait_until(lambda lines: any("asking for a command" in line for line in lines))
    ks.wait_for_line(SUGGESTION)
    assert service.requests(CMD)[0]["body"]["request"] == "say the answer"
    ks.settle(0.5)
    assert RAN not in "\n".join(ks.screen_lines())
    # The cursor is at the end: typed text goes after the command.
    ks.send(" NOW")
    ks.wait_for_line(SUGGESTION + " NOW")
    ks.send("\r")
    ks.wait_until(lambda lines: f"{RAN} NOW" in lines and lines[-1] == PROMPT.rstrip())


def test_key_shows_the_warning_and_still_puts_the_command_on_the_line(key_shell, service):
    # Flagged because its program is only known when it runs; run by mistake
    # it would only list files.
    flagged = "$NOLU_UNSET_CMD ls"
    service.set_script({CMD: [answer(flagged)]})
    ks = key_shell()
    ks.send("list in a roundabout way")
    ks.wait_for_line("list in a roundabout way")
    ks.send(ALT_E)
    ks.wait_until(lambda lines: any("nolu-agent: warning: runs a program whose name is only "
                                    "known" in line for line in lines))
    ks.wait_for_line(flagged)
    ks.settle(0.3)
    lines = ks.screen_lines()
    warned = next(i for i, line in enumerate(lines) if "nolu-agent: warning:" in line)
    edited = max(i for i, line in enumerate(lines) if flagged in line)
    assert warned < edited  # shown before the line that holds the command


def test_ctrl_c_while_waiting_gives_the_line_back(key_shell, service):
    service.set_script({CMD: [answer(SUGGESTION, delay_ms=20000)]})
    ks = key_shell()
    # A description that can be run harmlessly shows the line came back whole.
    ks.send("echo typed-line-$((1+1))")
    ks.wait_for_line("echo typed-line-$((1+1))")
    ks.send(ALT_E)
    ks.wait_until(lambda lines: any("asking for a command" in line for line in lines))
    # The program is now waiting for the reply, 20 s away.
    ks.wait_until(lambda lines: bool(service.requests(CMD)))
    started = time.monotonic()
    ks.send("\x03")
    ks.wait_for_line("echo typed-line-$((1+1))", timeout=10)
    assert time.monotonic() - started < 10
    assert not any("asking for a command" in line for line in ks.screen_lines())
    ks.send("\r")
    ks.wait_until(lambda lines: "typed-line-2" in lines and lines[-1] == PROMPT.rstrip())


@pytest.mark.parametrize("reply, typed, message", [
    (answer(""), "do the impossible", "nolu-agent: no command found"),
    ({"status": 500, "body": "boom"}, "list files", "服务端遇到了未知问题"),
    # A two-line suggestion never reaches the line, nor runs.
    (answer("echo first\necho NOLU-RAN-$((6*7))"), "two things", "not one line of plain text"),
], ids=["no_command", "service_failure", "two_lines"])
def test_no_usable_suggestion_leaves_the_line_and_says_why(key_shell, service, reply, typed,
                                                           message):
    service.set_script({CMD: [reply]})
    ks = key_shell()
    ks.send(typed)
    ks.wait_for_line(typed)
    ks.send(ALT_E)
    ks.wait_until(lambda lines: any(message in line for line in lines))
    # The typed line is still the one being edited.
    ks.send(" now")
    ks.wait_for_prompt_line(typed + " now")
    assert len(service.requests(CMD)) == 1
    assert RAN not in "\n".join(ks.screen_lines())


@pytest.mark.parametrize("setting, key, bound", [
    ("off", ALT_E, False),
    ("", ALT_E, False),
    ("\\C-g", "\x07", True),
])
def test_key_can_be_changed_or_switched_off(key_shell, service, setting, key, bound):
    service.set_script({CMD: [answer("echo other-key-worked")]})
    ks = key_shell(env={"NOLU_AGENT_KEY": setting})
    ks.send("list files")
    ks.wait_for_line("list files")
    ks.send(key)
    if bound:
        ks.wait_for_line("echo other-key-worked")
    else:
        ks.settle(1.0)
        assert service.requests(CMD) == []
