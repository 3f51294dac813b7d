"""The HTTP layer seen from outside: replies that never end, redirects and
pages that are not event streams, and one connection for a whole chat."""

import os
import subprocess
import threading

import pytest

from conftest import BIN, finish, sse

CHAT = "/api/v1/zel/chat/sse"
CMD = "/api/v1/zel/cmd"
CODE = "/api/v1/zel/code"
UNKNOWN = "nolu_agent: 遇到了未知错误，请稍后再试。\n\n"
NETWORK = "nolu_agent: 遇到了网络问题，请稍后再试。\n\n"
USER_PROMPT = "user:"


def run_measured(agent, *args):
    """Runs the binary without a terminal; (exit status, output, peak resident KiB)."""
    proc = subprocess.Popen([BIN, *args], env=agent.env(), cwd=agent.home, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE)
    # A reply cap that stopped working would read for ever: killed after a
    # minute, the run then fails its assertions instead of hanging the file.
    watchdog = threading.Timer(60, proc.kill)
    watchdog.start()
    try:
        out = proc.stdout.read()
        _, status, usage = os.wait4(proc.pid, 0)
    finally:
        watchdog.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, out.decode(), usage.ru_maxrss


# An endless reply is cut off at its cap (8 MiB for a whole body, 1 MiB for a
# stream line) while the service would go on for ever; memory stays small.
@pytest.mark.parametrize("args,script", [
    (["code", "q"], {CODE: [{"endless": "{\"data\": \"" + "x" * 100, "content_type": "application/json"}]}),
    (["chat", "q"], {CHAT: [{"endless": "data: " + "x" * 100, "content_type": "text/event-stream"}]}),
])
def test_endless_reply_fails_and_memory_stays_flat(agent, service, args, script):
    service.set_script(script)
    status, out, peak_kib = run_measured(agent, *args)
    assert status == 1 and out.endswith(UNKNOWN)
    assert "larger than" in agent.log() or "longer than" in agent.log()
    # Sanitizer builds carry tens of MiB of their own; the reply alone would be gigabytes.
    assert peak_kib < 200 * 1024


def test_chat_redirect_is_a_network_failure_with_its_target_logged(agent, service):
    service.set_script({CHAT: [{"status": 302, "headers": {"Location": "https://login.example/sso"},
                                "body": "<html>moved</html>", "content_type": "text/html"}]})
    proc = agent.run("chat", "q")
    assert (proc.returncode, proc.stdout.decode().split("- assistant: ")[-1].lstrip()) == (1, NETWORK)
    assert "HTTP 302" in agent.log() and "https://login.example/sso" in agent.log()


def test_chat_answered_with_a_web_page_is_an_unknown_error(agent, service):
    service.set_script({CHAT: [{"body": "<html><body>Sign in</body></html>", "content_type": "text/html"}]})
    proc = agent.run("chat", "q")
    assert proc.returncode == 1
    assert proc.stdout.decode().endswith(UNKNOWN)


def test_service_url_password_is_not_logged(agent, service):
    agent.write_config({"ZAGENT_URL": service.url.replace("://", "://user:pa55word@")})
    service.set_script({CMD: [{"status": 500, "body": "down"}]})
    proc = agent.run("cmd", "--print", "q")
    assert proc.returncode == 1
    assert "pa55word" not in agent.log()
    assert service.url + CMD in agent.log()


def test_three_turn_chat_uses_one_connection(agent, service):
    reply = sse(("DATA", {"data": "answer"}), ("FIN", {"session_id": "s"}))
    service.set_script({CHAT: [reply]})
    child = agent.spawn("chat", "one")
    for question in ("two", "three"):
        child.expect("answer")
        child.expect(USER_PROMPT)
        child.send(question, "enter")
    child.expect("answer")
    child.expect(USER_PROMPT)
    child.send("exit", "enter")
    status, _ = finish(child)
    assert status == 0
    requests = service.requests(CHAT)
    assert [r["body"]["request"] for r in requests] == ["one", "two", "three"]
    assert len({r["remote_port"] for r in requests}) == 1
