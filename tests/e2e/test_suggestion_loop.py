"""The suggestion loop of `cmd`, end to end: `?` explains the suggested
command, `r` revises it, and the menu comes back each time. The real binary
under a pseudo-terminal against the fake service, with a throwaway HOME.

Only harmless commands ever run (echo, touch in the test's own directory);
the flagged suggestion is explained and then declined with Exit.
"""

import json

from conftest import answer, finish, sse

CHAT = "/api/v1/zel/chat/sse"
CMD = "/api/v1/zel/cmd"
ENTER = "\r"
HINT = "? explain · r revise"
MIB = 1024 * 1024


def requests_of(service, path):
    return [r["body"]["request"] for r in service.requests(path)]


def assert_in_order(text, *parts):
    pos = 0
    for part in parts:
        found = text.find(part, pos)
        assert found >= 0, f"{part!r} not after position {pos} in {text[:400]!r}"
        pos = found + len(part)


def test_explain_streams_the_answer_shows_the_harm_and_redraws_the_menu(agent, service):
    service.set_script({
        CMD: [answer("shutdown -h now")],
        CHAT: [sse(("DATA", {"reasoning": "thinking it over"}), ("DATA", {"data": "It powers off "}),
                   ("DATA", {"data": "the machine."}), ("FIN", {"session_id": "explain-session"}))],
    })
    child = agent.spawn("cmd", "turn it off")
    child.expect(HINT)
    child.send("?")
    child.expect("the machine.")
    child.expect("nolu-agent: warning: shuts the machine down")
    # The menu again, with the same three items and the hint.
    child.expect("Choose a command:")
    child.expect("> shutdown -h now")
    child.expect("Exit")
    child.expect(HINT)
    raw = child.raw
    assert "\x1b[92mIt powers off \x1b[0m" in raw and "\x1b[2m思考过程：thinking it over" in raw
    child.send("\x1b[B", "\x1b[B", ENTER)  # Exit
    status, out = finish(child)
    assert status == 0 and "Confirm" not in out

    explanations = service.requests(CHAT)
    assert len(explanations) == 1
    body = explanations[0]["body"]
    assert "shutdown -h now" in body["request"]
    assert (body["session_id"], body["stream"]) == ("", True)
    assert list(body) == ["request", "request_user", "client", "session_id", "request_ip", "stream", "model"]


def test_the_chat_after_a_failed_command_starts_its_own_session(agent, service):
    service.set_script({
        CMD: [answer("exit 3")],
        CHAT: [sse(("DATA", {"data": "Ends with status 3."}), ("FIN", {"session_id": "explain-session"})),
               sse(("DATA", {"data": "It exited on purpose."}), ("FIN", {"session_id": "chat-session"}))],
    })
    child = agent.spawn("cmd", "fail on purpose")
    child.expect(HINT)
    child.send("?")
    child.expect("Ends with status 3.")
    child.expect(HINT)
    child.send(ENTER)
    child.expect("Confirm: (Y/n)")
    child.send("y", "enter")
    child.expect("Would you like to resolve this error using AI chat?")
    child.send("y", "enter")
    child.expect("It exited on purpose.")
    child.expect("user:")
    child.send("exit", ENTER)
    assert finish(child)[0] == 0
    explanation, chat = [r["body"] for r in service.requests(CHAT)]
    assert "exit 3" in explanation["request"]
    assert chat["request"].startswith("命令行: exit 3 执行后返回: 3")
    assert (explanation["session_id"], chat["session_id"]) == ("", "")


def test_ctrl_c_stops_the_explanation_and_the_command_still_runs(agent, service, tmp_path):
    marker = tmp_path / "ran"
    service.set_script({
        CMD: [answer(f"touch {marker}")],
        CHAT: [{"sse": [{"line": "event: [DATA]"}, {"line": 'data: {"data": "Creates the file"}'},
                        {"line": ""}], "stall_ms": 20000},
               sse(("DATA", {"data": "why"}))],
    })
    child = agent.spawn("cmd", "make the marker")
    child.expect(HINT)
    child.send("?")
    child.expect("Creates the file")
    child.send("ctrl_c")
    child.expect("Choose a command:", timeout=5)
    child.expect(HINT)
    child.send(ENTER)
    child.expect("Confirm: (Y/n)")
    child.send("y", "enter")
    status, out = finish(child)
    assert status == 0 and "Bye" not in out
    assert marker.exists()
    assert len(service.requests(CHAT)) == 1


def test_a_failed_explanation_prints_its_message_and_the_menu_comes_back(agent, service):
    service.set_script({CMD: [answer("echo hi")], CHAT: [{"status": 500, "json": {}}]})
    child = agent.spawn("cmd", "greet")
    child.expect(HINT)
    child.send("?")
    child.expect("nolu_agent: 服务端遇到了未知问题，请稍后再试。")
    child.expect(HINT)
    child.send("\x1b[A", ENTER)  # up wraps to Exit
    status, out = finish(child)
    assert status == 0 and "Confirm" not in out


def test_revise_sends_sentence_suggestion_and_change_and_runs_the_new_command(agent, service):
    service.set_script({CMD: [answer("echo first"), answer("echo revised-ran")]})
    child = agent.spawn("cmd", "greet ", stdin_text="the world\n")
    child.expect(HINT)
    child.send("r")
    child.expect("Revise: ")
    child.send("say revised-ran instead", ENTER)
    child.expect("> echo revised-ran")
    child.expect(HINT)
    child.send(ENTER)
    child.expect("Confirm: (Y/n)")
    child.send("y", "enter")
    status, out = finish(child)
    assert status == 0
    assert "revised-ran\n" in out.replace("echo revised-ran", "")

    first, revision = service.requests(CMD)
    assert first["body"]["request"] == "greet the world\n"
    assert revision["body"]["request"].startswith("greet the world\n")
    assert_in_order(revision["body"]["request"], "greet the world\n", "echo first", "say revised-ran instead")
    assert list(revision["body"]) == list(first["body"])
    assert (revision["body"]["stream"], revision["body"]["session_id"]) == (False, "")
    assert "[cmd] try to exec cmd: echo revised-ran" in agent.log()


def test_two_revisions_carry_both_steps(agent, service):
    service.set_script({CMD: [answer("ls"), answer("ls -l"), answer("ls -lS")]})
    child = agent.spawn("cmd", "list files")
    for instruction, shown in (("long format", "> ls -l"), ("biggest first", "> ls -lS")):
        child.expect(HINT)
        child.send("r")
        child.expect("Revise: ")
        child.send(instruction, ENTER)
        child.expect(shown)
    child.expect(HINT)
    child.send("\x1b[A", ENTER)  # Exit
    assert finish(child)[0] == 0
    _, second, third = requests_of(service, CMD)
    assert_in_order(second, "list files", "ls", "long format")
    assert_in_order(third, "list files", "\nls\n", "long format", "ls -l", "biggest first")


def test_an_empty_or_cancelled_revision_changes_nothing(agent, service):
    service.set_script({CMD: [answer("echo same"), answer("echo other")]})
    child = agent.spawn("cmd", "greet")
    child.expect(HINT)
    child.send("r")
    child.expect("Revise: ")
    child.send(ENTER)
    child.expect("> echo same")
    child.expect(HINT)
    child.send("r")
    child.expect("Revise: ")
    child.send("ctrl_c")
    child.expect("> echo same")
    child.expect(HINT)
    child.send("\x1b[A", ENTER)
    assert finish(child)[0] == 0
    assert requests_of(service, CMD) == ["greet"]


def test_a_revision_with_no_command_keeps_the_suggestion(agent, service):
    service.set_script({CMD: [answer("echo kept"), answer("")]})
    child = agent.spawn("cmd", "greet")
    child.expect(HINT)
    child.send("r")
    child.expect("Revise: ")
    child.send("something impossible", ENTER)
    child.expect("no command found; the suggestion stays as it was")
    child.expect("> echo kept")
    child.send("\x1b[A", ENTER)
    assert finish(child)[0] == 0


def test_a_long_chain_stays_within_the_limit_and_keeps_the_sentence(agent, service):
    piped = "p" * (600 * 1024) + "\n"
    commands = [f"echo {i}-" + "c" * (150 * 1024) for i in range(5)]
    service.set_script({CMD: [answer(c) for c in commands]})
    child = agent.spawn("cmd", "sentence: ", stdin_text=piped, timeout=30)
    for i in range(1, 5):
        child.expect(HINT)
        child.send("r")
        child.expect("Revise: ")
        child.send(f"change number {i}", ENTER)
        child.expect(f"> echo {i}-")
    child.expect(HINT)
    child.send("\x1b[A", ENTER)
    assert finish(child)[0] == 0
    sent = requests_of(service, CMD)
    assert len(sent) == 5
    for text in sent:
        assert len(text.encode()) <= MIB
        assert text.startswith("sentence: " + piped)
    last = sent[-1]
    # The newest steps are there; the oldest gave way.
    assert_in_order(last, commands[3], "change number 4")
    assert commands[0] not in last
    assert "left out" in last


def test_dumb_terminal_offers_both_as_letters(agent, service):
    service.set_script({CMD: [answer("echo one"), answer("echo two")],
                        CHAT: [sse(("DATA", {"data": "prints two"}))]})
    child = agent.spawn("cmd", "greet", env={"TERM": "dumb"})
    child.expect("3) Exit")
    child.expect("e) explain")
    child.expect("r) revise")
    child.expect("Type a number (1-3):")
    child.send("r")
    child.expect("Revise: ")
    child.send("two", ENTER)
    child.expect("1) echo two")
    child.expect("Type a number (1-3):")
    child.send("e")
    child.expect("prints two")
    child.expect("Type a number (1-3):")
    child.send("3")
    assert finish(child)[0] == 0
    assert "echo two" in service.requests(CHAT)[0]["body"]["request"]
    assert "\x1b[A" not in child.raw and "\x1b[2K" not in child.raw
