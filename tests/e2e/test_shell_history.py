"""A command run from `cmd`'s menu joins the history of the interactive bash
or zsh that ran the program, through the packaged shell integration (the
profile.d loader, as `cmake --install` installs it): the real binary on
PATH, the fake service behind it, the shell on a pseudo-terminal with a
throwaway HOME. Only harmless echo commands run."""

import json
import os

import pytest
from conftest import answer
from shell_support import PROFILE_SCRIPT, PROMPT, Shell, install_tree, shell_path

CMD = "/api/v1/zel/cmd"
KEYS = {"NOLU_AGENT_ACCESS_KEY": "ak-e2e-7f3a", "NOLU_AGENT_SECRET_KEY": "sk-e2e-very-secret-91c2"}
# Typed, it reads $((6*7)); only the shell that runs it prints 42.
SUGGESTION = "echo NOLU-HIST-$((6*7))"
ASK = "nolu-agent cmd 'say the answer'"


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    return install_tree(tmp_path_factory.mktemp("prefix"))


@pytest.fixture(params=["bash", "zsh"])
def kind(request):
    shell_path(request.param)
    return request.param


@pytest.fixture
def scratch(tmp_path):
    """The TMPDIR the integration makes its private directory in."""
    d = tmp_path / "scratch"
    d.mkdir()
    return d


@pytest.fixture
def history_shell(kind, home, tmp_path, service, installed, scratch):
    bin_dir = tmp_path / "real-bin"
    bin_dir.mkdir()
    (bin_dir / "nolu-agent").symlink_to(os.environ["NOLU_AGENT_BIN"])
    conf = home / ".nolu_agent"
    conf.mkdir()
    (conf / "config.txt").write_text(json.dumps({"ZAGENT_URL": service.url}))
    shells = []

    def start(env=None):
        full = {**KEYS, "no_proxy": "127.0.0.1,localhost", "TMPDIR": str(scratch), **(env or {})}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                full[name] = os.environ[name]
        sh = Shell(kind, home, f"{bin_dir}:/usr/bin:/bin", full)
        sh.run(f". {installed / 'etc' / 'profile.d' / PROFILE_SCRIPT}")
        shells.append(sh)
        return sh

    yield start
    for sh in shells:
        sh.close()


def last_entry(sh):
    """The history entry before the line that asks for it, as its lines (zsh
    lists a line feed inside an entry as \\n)."""
    out = sh.run("fc -ln -1").replace("\r", "")
    if sh.kind == "zsh":
        out = out.replace("\\n", "\n")
    return [line.strip() for line in out.split("\n")[1:] if line.strip()]


def history_number(sh):
    """The number the shell's next history entry gets."""
    return int(sh.run('echo "number=$HISTCMD"').rsplit("number=", 1)[1].split()[0]) + 1


def ask_and_answer(sh, line, *keys):
    """Types `line` (a numbered menu: the shell's TERM is dumb), then each of
    `keys` once the program is ready for it; waits for the prompt."""
    sh.child.sendline(line)
    for expected, key in keys:
        sh.child.expect_exact(expected)
        sh.child.send(key)
    sh.child.expect_exact(PROMPT)
    return sh.child.before


def test_a_command_run_from_the_menu_joins_the_shell_history(history_shell, service, scratch):
    service.set_script({CMD: [answer(SUGGESTION)]})
    sh = history_shell()
    out = ask_and_answer(sh, ASK, ("Type a number (1-3):", "1"), ("Confirm: (Y/n)", "y\r"))
    assert "NOLU-HIST-42" in out
    assert last_entry(sh) == [SUGGESTION]
    # The line that asked stays too, just before the command.
    assert ASK in sh.run("fc -ln -3 -2").split(SUGGESTION)[0]
    # The private place is gone, and so is the variable that named it.
    assert list(scratch.iterdir()) == []
    assert "NOLU_AGENT_HISTORY_FILE" not in sh.run("env")


def test_the_edited_text_is_what_joins(history_shell, service, scratch):
    service.set_script({CMD: [answer(SUGGESTION)]})
    sh = history_shell()
    out = ask_and_answer(sh, ASK, ("Type a number (1-3):", "2"), ("Edit Prompt:", "-edited\r"),
                         ("Confirm: (Y/n)", "y\r"))
    assert "NOLU-HIST-42-edited" in out
    assert last_entry(sh) == [SUGGESTION + "-edited"]
    assert list(scratch.iterdir()) == []


def test_a_command_of_several_lines_is_one_entry(history_shell, service, scratch):
    service.set_script({CMD: [answer("echo first-line-$((1+1))\necho second-line-$((2+2))")]})
    sh = history_shell()
    before = history_number(sh)
    out = ask_and_answer(sh, ASK, ("Type a number (1-3):", "1"), ("Confirm: (Y/n)", "y\r"))
    lines = [line.strip() for line in out.replace("\r", "").split("\n")]
    assert "first-line-2" in lines and "second-line-4" in lines
    assert last_entry(sh) == ["echo first-line-$((1+1))", "echo second-line-$((2+2))"]
    # The line that asked, the command and the fc line: one entry each.
    assert history_number(sh) == before + 4
    assert list(scratch.iterdir()) == []


def test_the_function_keeps_the_program_status(history_shell, service, scratch):
    service.set_script({CMD: [{"status": 500, "json": {}}]})
    sh = history_shell()
    ask_and_answer(sh, ASK)
    assert sh.status() == 1
    # Cleaned up after a failure too.
    assert list(scratch.iterdir()) == []


@pytest.mark.parametrize("line, keys, env", [
    (ASK, [("Type a number (1-3):", "3")], {}),                                      # Exit
    (ASK, [("Type a number (1-3):", "1"), ("Confirm: (Y/n)", "n\r")], {}),             # declined
    ("nolu-agent cmd --print 'say the answer'", [], {}),                             # printed only
    (ASK, [("Type a number (1-3):", "1"), ("Confirm: (Y/n)", "y\r")], {"NOLU_AGENT_HISTORY": "off"}),
])
def test_nothing_joins_when_nothing_ran_or_it_is_switched_off(history_shell, service, scratch, line, keys, env):
    service.set_script({CMD: [answer(SUGGESTION)]})
    sh = history_shell(env)
    ask_and_answer(sh, line, *keys)
    assert last_entry(sh) == [line]
    assert list(scratch.iterdir()) == []
