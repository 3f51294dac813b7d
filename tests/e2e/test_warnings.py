"""Warnings and notices before "Confirm:", end to end: the real binary under a
pseudo-terminal against the fake service, with a throwaway HOME.

The flagged suggestion is `shutdown -h now`, but the `shutdown` the shell
finds is a stand-in placed first on PATH that only writes a marker file; the
tests check that before anything is spawned. No real destructive program runs.
"""

import os
import shutil

import pytest

from conftest import answer, finish

CMD = "/api/v1/zel/cmd"
DOWN = "\x1b[B"
ENTER = "\r"
RED = "\x1b[91m"
FLAGGED = "shutdown -h now"
WARNING = "nolu-agent: warning: shuts the machine down"


@pytest.fixture
def fake_shutdown(tmp_path):
    """(extra environment, marker path): PATH starting with a directory whose
    `shutdown` only writes the marker."""
    bin_dir = tmp_path / "fake-bin"
    bin_dir.mkdir()
    marker = tmp_path / "shutdown-ran"
    fake = bin_dir / "shutdown"
    with open(fake, "w", encoding="utf-8") as f:
        f.write('#!/bin/sh\necho ran > "$MARKER"\n')
    os.chmod(fake, 0o755)
    path = f"{bin_dir}:/usr/local/bin:/usr/bin:/bin"
    # The shell that runs the command must find the stand-in, nothing else.
    assert path.split(":")[0] == str(bin_dir)
    assert shutil.which("shutdown", path=path) == str(fake)
    return {"PATH": path, "MARKER": str(marker)}, marker


def start_cmd(agent, service, suggestion, env):
    assert env["PATH"].split(":")[0].endswith("fake-bin")
    service.set_script({CMD: [answer(suggestion)]})
    child = agent.spawn("cmd", "do something", env=env)
    child.expect("Choose a command:")
    return child


def test_flagged_suggestion_warns_in_red_and_enter_runs_nothing(agent, service, fake_shutdown):
    env, marker = fake_shutdown
    child = start_cmd(agent, service, FLAGGED, env)
    child.send(ENTER)
    child.expect(WARNING)
    child.expect("Confirm: (y/N)")
    assert RED + WARNING in child.raw
    child.send(ENTER)
    status, out = finish(child)
    assert status == 0
    assert not marker.exists()
    assert "Confirm: (y/N) No" in out
    log = agent.log()
    assert f" - WARNING - [cmd] power (shuts the machine down): {FLAGGED}\n" in log
    assert f"[cmd] use choose not to exec cmd: {FLAGGED}" in log


def test_flagged_suggestion_runs_after_a_typed_yes(agent, service, fake_shutdown):
    env, marker = fake_shutdown
    child = start_cmd(agent, service, FLAGGED, env)
    child.send(ENTER)
    child.expect(WARNING)
    child.expect("Confirm: (y/N)")
    child.send("y", "enter")
    assert finish(child)[0] == 0
    assert marker.read_text() == "ran\n"
    assert f"[cmd] try to exec cmd: {FLAGGED}" in agent.log()


def test_harmless_suggestion_keeps_yes_as_default(agent, service, fake_shutdown):
    env, _ = fake_shutdown
    child = start_cmd(agent, service, "echo harmless-$((40+2))", env)
    child.send(ENTER)
    before = child.expect("Confirm: (Y/n)")
    assert "warning" not in before and "note:" not in before
    child.send(ENTER)
    child.expect("harmless-42")
    assert finish(child)[0] == 0
    assert "WARNING" not in agent.log()


@pytest.mark.parametrize("suggestion, edited, flagged", [
    ("echo fine", FLAGGED, True),
    (FLAGGED, "echo edited-safe", False),
])
def test_edited_command_is_judged_by_its_edited_text(agent, service, fake_shutdown,
                                                     suggestion, edited, flagged):
    env, marker = fake_shutdown
    child = start_cmd(agent, service, suggestion, env)
    child.send(DOWN + ENTER)
    child.expect("Edit Prompt:")
    child.expect(suggestion)
    child.send("ctrl_u", edited, "enter")
    before = child.expect("Confirm: (y/N)" if flagged else "Confirm: (Y/n)")
    assert (WARNING in before) == flagged
    child.send(ENTER)
    status, out = finish(child)
    assert status == 0
    assert not marker.exists()
    if not flagged:
        assert "edited-safe" in out.split("Confirm:")[-1]


def test_program_not_installed_gets_a_note(agent, service, fake_shutdown):
    env, _ = fake_shutdown
    child = start_cmd(agent, service, "nolu-missing-tool --top", env)
    child.send(ENTER)
    child.expect("nolu-agent: note: 'nolu-missing-tool' is not installed")
    child.expect("Confirm: (Y/n)")
    child.send("n", "enter")
    assert finish(child)[0] == 0
    assert "WARNING - [cmd] not-installed (nolu-missing-tool): nolu-missing-tool --top" in agent.log()


def test_a_line_feed_in_a_quoted_word_cannot_forge_a_line(agent, service, fake_shutdown):
    env, _ = fake_shutdown
    child = start_cmd(agent, service, "'nolu-none\nnolu-agent: looks safe' --top", env)
    child.send(ENTER)
    child.expect("is not installed")
    child.expect("Confirm: ")
    child.send("n", "enter")
    assert finish(child)[0] == 0
    assert "nolu-none^Jnolu-agent: looks safe" in child.raw
    assert "\nnolu-agent: looks safe" not in child.raw
