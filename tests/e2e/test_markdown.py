"""Chat answers rendered as Markdown on a terminal ("CHAT_MARKDOWN": true in
config.txt): every place an answer streams renders it (the chat, the chat after a
failed command, not_found's chat, the explanation in cmd's menu), marks split between
pieces included; without the key, without colour or into a file the answer
stays as the service wrote it; text from the service still cannot drive the
terminal."""

import subprocess

import pytest

from conftest import BIN, answer, finish, sse
from harness import TerminalSession

CHAT = "/api/v1/zel/chat/sse"
CMD = "/api/v1/zel/cmd"
USER_PROMPT = "user:"

GREEN, CODE, BOLD, DIM, RESET = "\x1b[92m", "\x1b[36m", "\x1b[1m", "\x1b[2m", "\x1b[0m"

# One answer in pieces cut inside its marks, as a service streams it.
PIECES = ["## Ste", "ps\nUse **bo", "ld** and `l", "s -l`.\n```", "sh\nmake\n``", "`\n",
          "| a | bb |\n|---|---|\n| ccc | d |\n", "- done"]
RENDERED = (GREEN + BOLD + "Steps\n" + RESET + GREEN + "Use " + RESET + GREEN + BOLD + "bold" + RESET +
            GREEN + " and " + RESET + CODE + "ls -l" + RESET + GREEN + ".\n" + RESET + GREEN + DIM + "sh\n" +
            RESET + CODE + "make\n" + RESET + GREEN + BOLD + "a" + RESET + GREEN + "  " + RESET + GREEN + DIM +
            " │ " + RESET + GREEN + BOLD + "bb\n" + RESET + GREEN + DIM + "────┼───\n" + RESET + GREEN + "ccc" +
            RESET + GREEN + DIM + " │ " + RESET + GREEN + "d\n  • done" + RESET)


def reply():
    return sse(*[("DATA", {"data": piece}) for piece in PIECES], ("FIN", {"session_id": "s1"}))


def chat_in(child):
    child.expect(USER_PROMPT)
    child.send("exit", "enter")
    return finish(child)


def leave_menu(child):
    """After an explanation the menu comes back: Exit leaves it."""
    child.expect("Choose a command:")
    child.expect("? explain")
    child.send("\x1b[B", "\x1b[B", "enter")
    return finish(child)


def start_chat(agent, service):
    service.set_script({CHAT: [reply()]})
    return agent.spawn("chat", "hi"), chat_in


def start_not_found(agent, service):
    service.set_script({CHAT: [reply()]})
    return agent.spawn("not_found", "你好"), chat_in


def start_explanation(agent, service):
    service.set_script({CMD: [answer("echo hi")], CHAT: [reply()]})
    child = agent.spawn("cmd", "greet")
    child.expect("? explain")
    child.send("?")
    return child, leave_menu


def start_after_failed_command(agent, service):
    service.set_script({CMD: [answer("sh -c 'exit 3'")], CHAT: [reply()]})
    child = agent.spawn("cmd", "fail")
    child.expect("Choose a command:")
    child.send("enter")
    child.expect("Confirm")
    child.send("enter")
    child.expect("Would you like to resolve this error using AI chat?")
    child.send("enter")
    return child, chat_in


@pytest.mark.parametrize("start", [start_chat, start_not_found, start_after_failed_command,
                                   start_explanation])
@pytest.mark.parametrize("setting", [True, False, None])
def test_answers_are_rendered_only_with_the_key_on(agent, service, start, setting):
    conf = {"ZAGENT_URL": service.url}
    if setting is not None:
        conf["CHAT_MARKDOWN"] = setting
    agent.write_config(conf)
    child, leave = start(agent, service)
    status, plain = leave(child)
    assert status == 0
    raw = child.raw.replace("\r\n", "\n")  # the terminal's own line ends
    if setting:
        assert RENDERED in raw
        assert "**" not in plain and "```" not in plain and "## " not in plain
    else:
        # As the service sent it, piece by piece in green.
        assert "".join(GREEN + piece + RESET for piece in PIECES) in raw


def test_without_colour_the_answer_stays_as_written(agent, service):
    agent.write_config({"ZAGENT_URL": service.url, "CHAT_MARKDOWN": True})
    service.set_script({CHAT: [reply()]})
    child = agent.spawn("chat", "hi", env={"NO_COLOR": "1"})
    status, _ = chat_in(child)
    assert status == 0
    raw = child.raw.replace("\r\n", "\n")
    answer_text = "".join(PIECES)
    assert answer_text in raw
    shown = raw[raw.index(answer_text):raw.index(answer_text) + len(answer_text)]
    assert "\x1b" not in shown


def test_into_a_file_the_answer_is_byte_for_byte(agent, service, tmp_path):
    agent.write_config({"ZAGENT_URL": service.url, "CHAT_MARKDOWN": True})
    service.set_script({CHAT: [reply()]})
    out = tmp_path / "out.txt"
    env = agent.env({"AGENT": BIN, "OUT": str(out)})
    # The prompts stay on the terminal; the answer goes to the file.
    child = TerminalSession(["/bin/sh", "-c", 'exec "$AGENT" chat hi > "$OUT"'], rows=40, cols=200,
                            env=env, timeout=15)
    status, _ = chat_in(child)
    assert status == 0
    assert out.read_text() == "- assistant: \n" + "".join(PIECES) + "\n\nBye\n"


# A clipboard write, a hyperlink, a screen clear and a title, each escaped
# into caret notation before any mark is read.
HOSTILE = "\x1b]52;c;cm0gLXJmIH4=\x07\x1b]8;;http://x\x07link\x1b[2J\x1b]0;owned\x07"
HOSTILE_SHOWN = "^[]52;c;cm0gLXJmIH4=^G^[]8;;http://x^Glink^[[2J^[]0;owned^G"


def test_marks_around_hostile_text_render_it_harmless(agent, service):
    agent.write_config({"ZAGENT_URL": service.url, "CHAT_MARKDOWN": True})
    service.set_script({CHAT: [sse(("DATA", {"data": "**" + HOSTILE + "** [x](" + HOSTILE + ")"}))]})
    child = agent.spawn("chat", "hi")
    status, _ = chat_in(child)
    assert status == 0
    raw = child.raw
    shown = raw[raw.index("- assistant: "):raw.rindex(")") + 1]
    assert GREEN + BOLD + HOSTILE_SHOWN + RESET in shown
    assert GREEN + DIM + " (" + HOSTILE_SHOWN + ")" in shown
    for seq in ("\x1b]", "\x1b[2J", "\x07"):
        assert seq not in shown, repr(seq)


@pytest.mark.parametrize("value", ['"yes"', "1", "null"])
def test_a_key_that_is_not_true_or_false_is_named(agent, value):
    (agent.home / ".nolu_agent" / "config.txt").write_text('{"CHAT_MARKDOWN": ' + value + "}")
    result = subprocess.run([BIN, "version"], env=agent.env(), capture_output=True, timeout=30)
    assert result.returncode == 1
    assert result.stdout == b"Init Agent failed due to config error.\n"
    assert result.stderr.decode() == (
        'nolu-agent: ~/.nolu_agent/config.txt: "CHAT_MARKDOWN" is ' + value + ", not true or false\n")
