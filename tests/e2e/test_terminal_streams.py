"""Where each part of the program's output lands: prompts on the user's
terminal even when standard output goes to a file, products on standard
output, failures and diagnostics on standard error, colour and terminal
conventions (NO_COLOR, CLICOLOR_FORCE, TERM=dumb), and text from the service
that must not drive the terminal."""

import subprocess
import time

import pytest

from conftest import BIN, answer, finish, sse, wait_for_request
from harness import TerminalSession, strip_controls

CHAT = "/api/v1/zel/chat/sse"
CMD = "/api/v1/zel/cmd"
CODE = "/api/v1/zel/code"
NETWORK_MESSAGE = "nolu_agent: 遇到了网络问题，请稍后再试。\n"
UNKNOWN_MESSAGE = "nolu_agent: 遇到了未知错误，请稍后再试。\n"
SERVICE_MESSAGE = "nolu_agent: 服务端遇到了未知问题，请稍后再试。\n"


@pytest.fixture
def redirected(agent, tmp_path):
    """Runs the agent under a pseudo-terminal with standard output sent to a file."""
    sessions = []
    out = tmp_path / "out.txt"

    def start(*args, env=None):
        quoted = " ".join("'" + a.replace("'", "'\\''") + "'" for a in args)
        full_env = agent.env(env)
        full_env["AGENT"] = BIN
        s = TerminalSession(["/bin/sh", "-c", f'exec "$AGENT" {quoted} > "{out}"'],
                            rows=40, cols=200, env=full_env, timeout=15)
        sessions.append(s)
        return s

    start.out = out
    yield start
    for s in sessions:
        s.close()


# --- prompts on the terminal, products in the file -----------------------------

def test_menu_and_confirm_on_the_terminal_command_output_in_the_file(redirected, service):
    service.set_script({CMD: [answer("echo listed-$((6*7))")]})
    s = redirected("cmd", "list my files")
    s.expect("Choose a command:")
    s.expect("echo listed-$((6*7))")
    s.send("enter")
    s.expect("Command: echo listed-$((6*7))")
    s.expect("Confirm: (Y/n)")
    s.send("enter")
    assert s.wait_exit() == 0
    assert redirected.out.read_text() == "listed-42\n"
    assert "listed-42" not in strip_controls(s.raw)


def test_chat_into_a_file_keeps_prompts_and_escape_codes_out(redirected, service):
    service.set_script({CHAT: [sse(("DATA", {"reasoning": "thinking"}), ("DATA", {"data": "Hello there"}),
                                   ("FIN", {"session_id": "s1"}))]})
    s = redirected("chat", "hi")
    s.expect("user:")
    s.send("exit", "enter")
    assert s.wait_exit() == 0
    text = redirected.out.read_bytes()
    assert text == "- assistant: \n思考过程：thinkingHello there\n\nBye\n".encode()
    # The user saw the prompt, and the farewell, on the terminal.
    assert "Bye" in strip_controls(s.raw)
    assert "Hello there" not in strip_controls(s.raw)


# --- colour and terminal conventions -------------------------------------------

GREEN = "\x1b[92m"


@pytest.mark.parametrize("env, to_file, coloured", [
    ({}, False, True),
    ({"NO_COLOR": "1"}, False, False),
    ({"NO_COLOR": ""}, False, True),                 # empty counts as unset
    ({}, True, False),                               # a file gets plain text
    ({"CLICOLOR_FORCE": "1"}, True, True),
    ({"CLICOLOR_FORCE": "0"}, True, False),
    ({"CLICOLOR_FORCE": "1", "NO_COLOR": "1"}, True, False),
    ({"TERM": "dumb"}, False, True),                 # dumb: colour stays, movement goes
])
def test_colour_conventions(agent, service, redirected, env, to_file, coloured):
    service.set_script({CHAT: [sse(("DATA", {"data": "Hello there"}))]})
    s = redirected("chat", "hi", env=env) if to_file else agent.spawn("chat", "hi", env=env)
    s.expect("user:")
    s.send("ctrl_c")
    assert s.wait_exit() == 0
    written = redirected.out.read_text() if to_file else s.raw
    assert "Hello there" in written
    if coloured:
        assert GREEN + "Hello there" in written
    else:
        assert GREEN not in written
    if to_file and not coloured:
        assert "\x1b" not in written
    s.close()


def test_dumb_terminal_gets_a_numbered_menu_and_no_cursor_movement(agent, service):
    service.set_script({CMD: [answer("echo dumb-ok", delay_ms=600)]})
    s = agent.spawn("cmd", "say ok", env={"TERM": "dumb"})
    s.expect("Choose a command:")
    s.expect("1) echo dumb-ok")
    s.expect("3) Exit")
    s.expect("Type a number (1-3):")
    s.send("1")
    s.expect("Confirm: (Y/n)")
    s.send("y", "enter")
    s.expect("dumb-ok")
    assert s.wait_exit() == 0
    raw = s.raw
    assert "Processing..." not in raw           # no spinner frames
    for movement in ("\x1b[2K", "\x1b[A", "\x1b[J", "\x1b[?25l"):
        assert movement not in raw, movement


@pytest.mark.parametrize("key", ["q", "\x1b"])
def test_esc_and_q_cancel_the_menu(agent, service, tmp_path, key):
    marker = tmp_path / "ran"
    service.set_script({CMD: [answer(f"touch {marker}")]})
    s = agent.spawn("cmd", "do it")
    s.expect("Exit")
    s.send(key)
    status, out = finish(s)
    assert status == 0 and out.rstrip().endswith("Bye")
    assert "Confirm" not in out and not marker.exists()


# --- failures and diagnostics ---------------------------------------------------

def test_service_failure_with_code_in_a_file_is_also_on_the_terminal(redirected, service):
    service.set_script({CODE: [{"status": 500, "body": "boom"}]})
    s = redirected("code", "print one")
    assert s.wait_exit() == 1
    assert redirected.out.read_text() == SERVICE_MESSAGE + "\n"
    assert SERVICE_MESSAGE.strip() in strip_controls(s.raw)


def test_code_not_found_and_bye_reach_the_terminal_too(redirected, service):
    service.set_script({CODE: [answer("")]})
    s = redirected("code", "nothing")
    assert s.wait_exit() == 0
    assert redirected.out.read_text() == "nolu-agent: Not found any suggestion\nBye\n"
    seen = strip_controls(s.raw)
    assert "nolu-agent: Not found any suggestion" in seen and "Bye" in seen


def test_failure_messages_stay_off_standard_error_on_a_terminal(agent, service):
    service.set_script({CODE: [{"status": 500, "body": "boom"}]})
    s = agent.spawn("code", "x")
    status, out = finish(s)
    assert status == 1
    assert out.count(SERVICE_MESSAGE.strip()) == 1


@pytest.mark.parametrize("config_text, reason", [
    ('{\n    "ZAGENT_URL": "http://127.0.0.1:9",\n    x\n}',
     "nolu-agent: ~/.nolu_agent/config.txt:3:5: syntax error while parsing object key"),
    ('{"ZAGENT_URL": "http://127.0.0.1:9"', "nolu-agent: ~/.nolu_agent/config.txt:1:36: syntax error"),
    ('{"AI_PROVIDER": 5}', 'nolu-agent: ~/.nolu_agent/config.txt: "AI_PROVIDER" is 5, not "zel" or "openai"'),
    ('{"MASK_SECRETS": "no"}', 'nolu-agent: ~/.nolu_agent/config.txt: "MASK_SECRETS" is "no", not true or false'),
    ('[1, 2]', "nolu-agent: ~/.nolu_agent/config.txt: not a JSON object"),
])
def test_config_errors_say_why_on_standard_error(agent, config_text, reason):
    (agent.home / ".nolu_agent" / "config.txt").write_text(config_text)
    result = subprocess.run([BIN, "version"], env=agent.env(), capture_output=True, timeout=30)
    assert result.returncode == 1
    assert result.stdout == b"Init Agent failed due to config error.\n"
    lines = result.stderr.decode().splitlines()
    assert len(lines) == 1 and lines[0].startswith(reason), lines


def test_env_file_value_of_the_wrong_type_is_named(agent):
    (agent.home / ".nolu_agent" / "env.txt").write_text('{"updated_at": 20991231}')
    result = subprocess.run([BIN, "version"], env=agent.env(), capture_output=True, timeout=30)
    assert result.stdout == b"Init Agent failed due to config error.\n"
    assert result.stderr.decode() == 'nolu-agent: ~/.nolu_agent/env.txt: "updated_at" is number, not text\n'


def test_unknown_config_key_is_warned_about_and_the_program_carries_on(agent, service):
    agent.write_config({"ZAGENT_URL": service.url, "ZAGENT_UR": "http://typo", "CODE_MODLE": "x"})
    result = subprocess.run([BIN, "version"], env=agent.env(), capture_output=True, timeout=30)
    assert result.returncode == 0
    assert result.stdout.decode().startswith("nolu-agent VERSION: ")
    assert result.stderr.decode().splitlines() == [
        'nolu-agent: warning: ~/.nolu_agent/config.txt: unknown key "ZAGENT_UR" (did you mean "ZAGENT_URL"?)',
        'nolu-agent: warning: ~/.nolu_agent/config.txt: unknown key "CODE_MODLE" (did you mean "CODE_MODEL"?)',
    ]


def without_terminal(agent, *args):
    """The binary in a new session (no controlling terminal), standard input from /dev/null."""
    return subprocess.run([BIN, *args], env=agent.env(), stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=30, start_new_session=True)


def test_no_terminal_at_all_cmd_asks_nothing_and_points_to_print(agent, service):
    # The answer could never be offered: nothing is sent.
    service.set_script({CMD: [answer("ls")]})
    result = without_terminal(agent, "cmd", "list")
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr.decode() == ("nolu-agent: there is no terminal to ask on: for scripts, "
                                      "`nolu-agent cmd --print` writes the suggested command to standard output\n")
    assert service.requests() == []


def test_no_terminal_at_all_chat_ends_after_the_answer(agent, service):
    service.set_script({CHAT: [sse(("DATA", {"data": "the answer"}))]})
    result = without_terminal(agent, "chat", "a question")
    assert result.returncode == 0
    out = result.stdout.decode()
    assert out.startswith("- assistant:") and "the answer" in out
    assert "Bye" not in out and UNKNOWN_MESSAGE not in out
    assert result.stderr.decode() == "nolu-agent: no terminal to read a next question from; the chat ends\n"
    assert len(service.requests(CHAT)) == 1


@pytest.mark.parametrize("setting, env, named", [
    ({"ZAGENT_URL": "ftp://127.0.0.1:9/"}, {}, "nolu-agent: ZAGENT_URL in ~/.nolu_agent/config.txt is not an http(s) URL"),
    ({"ZAGENT_URL": "127.0.0.1:9"}, {}, "nolu-agent: ZAGENT_URL in ~/.nolu_agent/config.txt is not an http(s) URL"),
    ({"AI_PROVIDER": "openai"}, {"API_BASE_URL": "file:///etc/passwd"},
     "nolu-agent: the environment variable API_BASE_URL is not an http(s) URL"),
])
def test_url_that_is_not_http_is_named(agent, setting, env, named):
    agent.write_config(setting)
    result = subprocess.run([BIN, "code", "x"], env=agent.env(env), stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=30, start_new_session=True)
    assert result.returncode == 1
    assert result.stdout.decode() == NETWORK_MESSAGE + "\n"
    assert result.stderr.decode() == named + "\n"


# --- what the user did not see cannot be run ------------------------------------

def test_keys_typed_while_waiting_do_not_answer_the_menu(agent, service, tmp_path):
    marker = tmp_path / "ran"
    service.set_script({CMD: [answer(f"touch {marker}", delay_ms=5000)]})
    s = agent.spawn("cmd", "make a file")
    wait_for_request(service, CMD)
    s.send("enter", "enter", "y")      # pressed while the reply is awaited
    s.expect("Choose a command:")
    s.settle(0.8)
    assert "Confirm" not in strip_controls(s.raw)
    assert not marker.exists()
    s.send("enter")
    s.expect("Confirm: (Y/n)")
    s.send("n", "enter")
    assert s.wait_exit() == 0
    assert not marker.exists()
    s.close()


def test_padded_command_is_shown_whole_and_visible(agent, service, tmp_path):
    hidden = "ls" + " " * 120 + "; touch PWNED"
    service.set_script({CMD: [answer(hidden)]})
    s = agent.spawn("cmd", "list", env=None)
    s.expect("Choose a command:")
    s.expect("> ls<120 spaces>; touch PWNED")
    s.send("enter")
    s.expect("Command: ls<120 spaces>; touch PWNED")
    s.expect("Confirm: (Y/n)")
    s.send("n", "enter")
    assert s.wait_exit() == 0
    assert not (agent.home / "PWNED").exists()
    s.close()


def test_long_command_wraps_and_is_never_cut(agent, service):
    long_command = "echo " + "-".join(f"part{i:03d}" for i in range(60))
    service.set_script({CMD: [answer(long_command)]})
    s = agent.spawn("cmd", "long")
    s.expect("Exit")
    s.send("enter")
    s.expect("Confirm:")
    s.send("n", "enter")
    s.wait_exit()
    shown = s.screen().lines()
    start = next(i for i, line in enumerate(shown) if line.startswith("Command: "))
    end = next(i for i, line in enumerate(shown) if line.startswith("Confirm:"))
    assert "".join(shown[start:end]) == "Command: " + long_command
    assert end - start > 1
    s.close()


def test_invisible_characters_are_shown_at_confirm(agent, service):
    service.set_script({CMD: [answer("echo safe\u202e\tgnp.exe\u200b")]})
    s = agent.spawn("cmd", "x")
    s.expect("> echo safe<U+202E><TAB>gnp.exe<U+200B>")
    s.send("enter")
    s.expect("Command: echo safe<U+202E><TAB>gnp.exe<U+200B>")
    s.send("n", "enter")
    s.wait_exit()
    s.close()


def test_invisible_characters_are_shown_on_the_edit_line(agent, service):
    service.set_script({CMD: [answer("echo a\u009b2J\u202eb\u2067c\td")]})
    s = agent.spawn("cmd", "x")
    s.expect("Exit")
    mark = len(s.raw)
    s.send("down", "enter")
    s.expect("Edit Prompt: echo a<U+009B>2J<U+202E>b<U+2067>c^Id")
    edit_line = s.output_since(mark)
    for raw in ("\u009b", "\u202e", "\u2067", "\t"):
        assert raw not in edit_line, repr(raw)
    s.send("ctrl_c")
    s.wait_exit()
    s.close()


# --- text from the service cannot drive the terminal ----------------------------

HOSTILE = ("\x1b]52;c;cm0gLXJmIH4=\x07\x1b]0;owned\x07\x1b[2J\x1b[6n\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\\rX\u009b2J"
           "\u202eyppa\u2066\u200b\ufeff")
HOSTILE_SHOWN = ("^[]52;c;cm0gLXJmIH4=^G^[]0;owned^G^[[2J^[[6n^[]8;;http://x^[\\link^[]8;;^[\\^MX<U+009B>2J"
                 "<U+202E>yppa<U+2066><U+200B><U+FEFF>")


def test_escape_laden_chat_and_reasoning_are_shown_harmless(agent, service):
    service.set_script({CHAT: [sse(("DATA", {"reasoning": HOSTILE}), ("DATA", {"data": HOSTILE}))]})
    s = agent.spawn("chat", "hi")
    s.expect("user:")
    s.send("ctrl_c")
    assert s.wait_exit() == 0
    raw = s.raw
    assert raw.count(HOSTILE_SHOWN) == 2
    answer_part = raw[raw.index("- assistant: "):raw.rindex(HOSTILE_SHOWN) + len(HOSTILE_SHOWN)]
    for seq in ("\x1b]", "\x1b[2J", "\x1b[6n", "\u009b", "\x07", "\rX", "\u202e", "\u2066"):
        assert seq not in answer_part, repr(seq)
    s.close()


def test_escape_laden_code_is_harmless_on_a_terminal_and_exact_in_a_file(agent, service, tmp_path):
    service.set_script({CODE: [answer("print(1)" + HOSTILE)]})
    s = agent.spawn("code", "x")
    assert s.wait_exit() == 0
    assert "print(1)" + HOSTILE_SHOWN in s.raw
    assert "\x1b]" not in s.raw and "\x07" not in s.raw and "\u202e" not in s.raw
    s.close()
    target = tmp_path / "code.py"
    with open(target, "wb") as f:
        assert agent.run("code", "x", stdout=f).returncode == 0
    assert target.read_bytes() == ("print(1)" + HOSTILE + "\n").encode()


def test_access_log_replays_nothing(agent, service):
    service.set_script({CMD: [answer("echo \x1b]0;owned\x07 \x1b[2J\rX")]})
    s = agent.spawn("cmd", "x")
    s.expect("Exit")
    s.send("enter")
    s.expect("Confirm:")
    s.send("n", "enter")
    assert s.wait_exit() == 0
    s.close()
    log = agent.log()
    assert "[cmd] use choose not to exec cmd: echo ^[]0;owned^G ^[[2J^MX" in log
    assert "\x1b" not in log and "\x07" not in log and "\r" not in log


def test_dumb_terminal_chat_prompt_refuses_blank_input_without_escape_codes(agent, service):
    s = agent.spawn("chat", env={"TERM": "dumb"})
    s.expect("user:")
    s.send("   ", "enter")
    s.expect("Please enter a non-empty value, enter 'exit' or Ctrl + C to exit.")
    s.send("ctrl_u", "exit", "enter")
    status, _ = finish(s)
    assert status == 0
    assert "\x1b" not in s.raw
    assert service.requests() == []
