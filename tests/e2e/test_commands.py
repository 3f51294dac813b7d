"""The four service commands end to end: the real binary under a
pseudo-terminal against the fake service, with a throwaway HOME."""

import signal
import time

import pytest

from conftest import SECRET_KEY, answer, finish, sse, wait_for_request

CHAT = "/api/v1/zel/chat/sse"
CMD = "/api/v1/zel/cmd"
CODE = "/api/v1/zel/code"
DOWN = "\x1b[B"
ENTER = "\r"
USER_PROMPT = "user:"


def bodies(service, path):
    return [r["body"] for r in service.requests(path)]


# --- chat ---------------------------------------------------------------

def test_chat_two_turns_with_reasoning_and_session_id(agent, service):
    service.set_script({CHAT: [
        sse(("DATA", {"reasoning": "think\n\none"}), ("DATA", {"reasoning": " two"}),
            ("DATA", {"reasoning": " three\n"}), ("DATA", {"data": "Hello"}), ("DATA", {"data": " there\n"}),
            ("FIN", {"session_id": "s1"})),
        sse(("DATA", {"data": "Again"}), ("FIN", {"session_id": "s2"}), eol="\r\n"),
    ]})
    child = agent.spawn("chat", "hi")
    child.expect("there")
    child.expect(USER_PROMPT)
    child.send("second question", "enter")
    child.expect("Again")
    child.expect(USER_PROMPT)
    child.send("EXIT", "enter")
    status, out = finish(child)
    assert status == 0
    assert out.rstrip().endswith("Bye")
    raw = child.raw.replace("\r\n", "\n")  # the terminal turns line feeds into CR LF
    # The label comes once, before the first reasoning piece; reasoning is dim, the answer green.
    assert raw.count("思考过程：") == 1
    assert "\x1b[2m思考过程：think\none\x1b[0m" in raw
    assert "\x1b[2m two\x1b[0m" in raw and "\x1b[92mHello\x1b[0m" in raw
    assert out.count("- assistant: ") == 2
    first, second = bodies(service, CHAT)
    assert (first["request"], first["session_id"], first["stream"]) == ("hi", "", True)
    assert (second["request"], second["session_id"]) == ("second question", "s1")
    assert all(r["signature_ok"] for r in service.requests())
    assert SECRET_KEY not in agent.log()


def test_chat_exit_argument_ends_without_request(agent, service):
    status, out = finish(agent.spawn("chat", "exit"))
    assert (status, out.strip()) == (0, "Bye")
    assert service.requests() == []


def test_piped_exit_is_sent_to_the_service(agent, service):
    service.set_script({CHAT: [sse(("DATA", {"data": "ok"}))]})
    child = agent.spawn("chat", stdin_text="exit\n")
    child.expect(USER_PROMPT)
    child.send("ctrl_c")
    status, out = finish(child)
    assert status == 0 and "Bye" in out
    assert bodies(service, CHAT)[0]["request"] == "exit\n"


def test_blank_chat_input_is_refused(agent, service):
    child = agent.spawn("chat")
    child.expect(USER_PROMPT)
    child.send("   ", "enter")
    child.expect("Please enter a non-empty value, enter 'exit' or Ctrl + C to exit.")
    # The refused text stays in the line, cursor at its end: clear it first.
    child.send("ctrl_u", "exit", "enter")
    status, out = finish(child)
    assert status == 0 and "Bye" in out
    assert service.requests() == []


# --- not_found ----------------------------------------------------------

def test_not_found_with_chinese_line_starts_chat_at_once(agent, service):
    service.set_script({CHAT: [sse(("DATA", {"data": "解释"}))]})
    child = agent.spawn("not_found", "  你好 世界 ")
    child.expect(USER_PROMPT)
    child.send("ctrl_c")
    status, out = finish(child)
    assert status == 0 and "Should we start" not in out
    assert bodies(service, CHAT)[0]["request"] == "你好 世界"


def test_not_found_latin_line_asks_and_no_ends_quietly(agent, service):
    child = agent.spawn("not_found", "gti status")
    child.expect("Command: `gti status` not found. Should we start nolu-agent chat?")
    child.send("n")
    status, out = finish(child)
    assert status == 0
    assert "Bye" not in out and "assistant" not in out
    assert service.requests() == []


def test_not_found_latin_line_yes_starts_chat(agent, service):
    service.set_script({CHAT: [sse(("DATA", {"data": "Did you mean git?"}))]})
    child = agent.spawn("not_found", "gti status")
    child.expect("Should we start nolu-agent chat?")
    child.send(ENTER)  # the default is yes
    child.expect("Did you mean git?")
    child.expect(USER_PROMPT)
    child.send("exit", "enter")
    assert finish(child)[0] == 0
    assert bodies(service, CHAT)[0]["request"] == "gti status"


@pytest.mark.parametrize("prompt", ["", "   "])
def test_not_found_blank_prints_nothing(agent, service, prompt):
    status, out = finish(agent.spawn("not_found", prompt))
    assert (status, out) == (0, "")


# --- code ---------------------------------------------------------------

def test_code_prints_bare_code(agent, service):
    service.set_script({CODE: [answer("```python\nprint('Hello, World!')\n```")]})
    status, out = finish(agent.spawn("code", "hello world in python", "--model", "gpt-x"))
    assert status == 0
    assert out.endswith("print('Hello, World!')\n\n")
    body = bodies(service, CODE)[0]
    assert (body["request"], body["model"], body["stream"]) == ("hello world in python", "gpt-x", False)


@pytest.mark.parametrize("reply", ["", "```bash\n```", None])
def test_code_without_answer_says_so_then_bye(agent, service, reply):
    service.set_script({CODE: [answer(reply) if reply is not None else {"json": {"data": {}}}]})
    status, out = finish(agent.spawn("code", "nothing"))
    assert status == 0
    assert out.endswith("nolu-agent: Not found any suggestion\nBye\n")


def test_code_redirected_to_a_file_is_clean(agent, service, tmp_path):
    service.set_script({CODE: [answer("```python\nprint(1)\n```\n")]})
    target = tmp_path / "hello.py"
    with open(target, "wb") as f:
        assert agent.run("code", "print one", stdout=f).returncode == 0
    assert target.read_text() == "print(1)\n\n"


@pytest.mark.parametrize("command", ["cmd", "code"])
def test_no_input_prints_usage(agent, service, command):
    status, out = finish(agent.spawn(command))
    assert status == 0 and out.startswith("Usage: nolu-agent <command> <prompt>")
    assert service.requests() == []


# --- cmd ----------------------------------------------------------------

def start_cmd(agent, service, suggestion, *args, **kw):
    service.set_script({CMD: [answer(suggestion)]})
    child = agent.spawn("cmd", "do something", *args, **kw)
    child.expect("Choose a command:")
    return child


def test_cmd_exit_runs_nothing(agent, service, tmp_path):
    marker = tmp_path / "ran"
    child = start_cmd(agent, service, f"touch {marker}")
    child.send(DOWN + DOWN + ENTER)
    status, out = finish(child)
    assert status == 0 and not marker.exists()
    assert "Confirm" not in out
    assert "[cmd] use choose not to exec cmd: Exit" in agent.log()


def test_cmd_accept_runs_the_suggestion(agent, service):
    child = start_cmd(agent, service, "echo ran-$((40+2))")
    child.send(ENTER)
    child.expect("Confirm")
    child.send(ENTER)
    child.expect("ran-42")
    status, _ = finish(child)
    assert status == 0
    log = agent.log()
    assert "[cmd] try to exec cmd: echo ran-$((40+2))" in log
    assert "nolu-agent command `echo ran-$((40+2))` execute success" in log


def test_cmd_declined_at_confirm_runs_nothing(agent, service, tmp_path):
    marker = tmp_path / "ran"
    child = start_cmd(agent, service, f"touch {marker}")
    child.send(ENTER)
    child.expect("Confirm")
    child.send("n", "enter")
    assert finish(child)[0] == 0
    assert not marker.exists()
    assert f"[cmd] use choose not to exec cmd: touch {marker}" in agent.log()


def test_cmd_edit_runs_the_edited_command(agent, service):
    child = start_cmd(agent, service, "echo first")
    child.send(DOWN + ENTER)
    child.expect("Edit Prompt:")
    child.expect("echo first")
    child.send(" second" + ENTER)
    child.expect("Confirm")
    child.send("y", "enter")
    child.expect("first second")
    assert finish(child)[0] == 0
    assert "[cmd] try to exec cmd: echo first second" in agent.log()


def test_cmd_failure_offers_chat_with_the_failure(agent, service):
    service.set_script({CMD: [answer("sh -c 'exit 2'")], CHAT: [sse(("DATA", {"data": "because"}))]})
    child = agent.spawn("cmd", "fail please")
    child.expect("Choose a command:")
    child.send(ENTER)
    child.expect("Confirm")
    child.send(ENTER)
    child.expect("nolu-agent: command ends with non-zero return code: 2")
    child.expect("Would you like to resolve this error using AI chat?")
    child.send(ENTER)
    child.expect("because")
    child.expect(USER_PROMPT)
    child.send("exit", "enter")
    status, out = finish(child)
    assert status == 0 and out.rstrip().endswith("Bye")
    body = bodies(service, CHAT)[0]
    assert body["request"] == "命令行: sh -c 'exit 2' 执行后返回: 2 以及错误输出:  和标准输出: ，请你告诉我是为什么?"
    assert body["model"] == "AUTO"
    log = agent.log()
    assert "ERROR - nolu-agent: command ends with non-zero return code: 2" in log


def test_cmd_killed_by_a_signal_reports_128_plus_the_signal(agent, service):
    child = start_cmd(agent, service, "kill -TERM $$")
    child.send(ENTER)
    child.expect("Confirm")
    child.send(ENTER)
    child.expect("nolu-agent: command ends with non-zero return code: 143")
    child.expect("Would you like to resolve this error using AI chat?")
    child.send("n")
    status, out = finish(child)
    assert status == 0 and "Bye" not in out
    assert "returned non-zero exit status 143." in agent.log()


def test_ctrl_c_reaches_the_command_not_the_program(agent, service):
    child = start_cmd(agent, service, "echo command-started; sleep 30")
    child.send(ENTER)
    child.expect("Confirm")
    child.send(ENTER)
    child.expect("command-started")
    started = time.monotonic()
    child.send("ctrl_c")
    # The command dies of SIGINT (128 + 2); the program lives on and asks.
    child.expect("nolu-agent: command ends with non-zero return code: 130")
    assert time.monotonic() - started < 10
    child.expect("Would you like to resolve this error using AI chat?")
    child.send("n")
    status, out = finish(child)
    assert status == 0 and "Bye" not in out


def test_cmd_with_piped_listing(agent, service):
    child = start_cmd(agent, service, "cat; echo stdin-done", stdin_text="a.txt\nb.txt\n")
    child.send(ENTER)
    child.expect("Confirm")
    child.send(ENTER)
    child.expect("stdin-done")
    assert finish(child)[0] == 0
    # The sentence is followed directly by the listing; the command's stdin is the drained pipe.
    assert bodies(service, CMD)[0]["request"] == "do somethinga.txt\nb.txt\n"


def test_cmd_without_answer(agent, service):
    service.set_script({CMD: [answer("")]})
    status, out = finish(agent.spawn("cmd", "nothing"))
    assert status == 0
    assert out.endswith("nolu-agent: no command found\n\n") and "Bye" not in out


# --- failures and Ctrl+C ------------------------------------------------

@pytest.mark.parametrize("reply,message", [
    ({"status": 401, "json": {}}, "nolu_agent: 鉴权失败，请检查环境变量中的 NOLU_AGENT_ACCESS_KEY 和 "
                                  "NOLU_AGENT_SECRET_KEY 是否配置正确。\n\n"),
    ({"status": 400, "json": {}}, "nolu_agent: 服务端遇到了未知问题，请稍后再试。\n\n"),
    ({"status": 429, "json": {"error": "quota"}}, "nolu_agent: 您的 access key 已经超出使用限额，请稍后再试。\n\n"),
    ({"status": 404, "body": "no"}, "nolu_agent 遇到了未知问题，请稍后再试。\n\n"),
    ({"status": 500, "body": "boom"}, "nolu_agent: 服务端遇到了未知问题，请稍后再试。\n\n"),
    ({"body": "not json"}, "nolu_agent: 遇到了未知错误，请稍后再试。\n\n"),
])
def test_service_failures_are_mapped(agent, service, reply, message):
    service.set_script({CODE: [reply]})
    proc = agent.run("code", "x")
    assert proc.returncode == 1
    assert proc.stdout.decode() == message
    log = agent.log()
    assert " - ERROR - " in log and "Stack" in log
    assert SECRET_KEY not in log


def test_unreachable_service_is_a_network_error(agent, service):
    agent.write_config({"ZAGENT_URL": "http://127.0.0.1:1"})
    proc = agent.run("code", "x")
    assert (proc.returncode, proc.stdout.decode()) == (1, "nolu_agent: 遇到了网络问题，请稍后再试。\n\n")
    assert "request ai provider get excepiton" in agent.log()


def test_non_text_service_url_names_the_key(agent, service):
    agent.write_config({"ZAGENT_URL": ["x"]})
    proc = agent.run("version")
    assert proc.returncode == 1
    out = proc.stdout.decode()
    assert out.count("\n") == 1 and '"ZAGENT_URL"' in out


def test_ctrl_c_while_waiting_says_bye(agent, service):
    service.set_script({CMD: [{"delay_ms": 20000, **answer("ls")}]})
    child = agent.spawn("cmd", "slow")
    wait_for_request(service, CMD)  # the program is now waiting for the reply
    started = time.monotonic()
    child.child.kill(signal.SIGINT)
    status, out = finish(child)
    assert time.monotonic() - started < 3
    assert status == 0 and out.rstrip().endswith("Bye")
