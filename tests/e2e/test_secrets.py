"""Secrets are masked before they leave: piped input, a failed command's
captured output and chat lines reach the fake service, and the access log,
with each secret's value replaced; the terminal says what was masked. With
"MASK_SECRETS": false the texts go as they are. The real binary under a
pseudo-terminal, a throwaway HOME, the fake service on 127.0.0.1."""

import subprocess

import pytest

from conftest import BIN, SECRET_KEY, answer, finish, sse

CHAT = "/api/v1/zel/chat/sse"
CMD = "/api/v1/zel/cmd"
CODE = "/api/v1/zel/code"
ENTER = "\r"

# A made-up token of GitHub's published shape, put together from pieces so the
# source holds no whole one.
TOKEN_BODY = "FAKE0123456789abcdefghijklmnopqrstuv"
TOKEN = "gh" + "p_" + TOKEN_BODY

ENV_TEXT = ("PATH=/usr/bin:/bin\nHOME=/home/dev\nGITHUB_TOKEN=" + TOKEN +
            "\nDB_PASSWORD=hunter2\nREQUEST_ID=4f9d0c2a-1b2c-4d5e-8f90-123456789abc\n")
ENV_MASKED = ("PATH=/usr/bin:/bin\nHOME=/home/dev\nGITHUB_TOKEN=[masked: github token]"
              "\nDB_PASSWORD=[masked: password]\nREQUEST_ID=4f9d0c2a-1b2c-4d5e-8f90-123456789abc\n")
ENV_NOTICE = "nolu-agent: masked 2 secrets before sending (github token, password)"


def request_texts(service, path):
    return [r["body"]["request"] for r in service.requests(path)]


def assert_log_holds_only(agent, masked, secrets):
    log = agent.log()
    assert masked in log
    for secret in secrets:
        assert secret not in log


def leave_chat(child, reply):
    """Waits for the chat's `reply`, leaves the chat; returns finish()'s status and output."""
    child.expect(reply)
    child.expect("user:")
    child.send("exit", "enter")
    return finish(child)


@pytest.mark.parametrize("masking", [True, False])
def test_piped_env_text_is_masked_unless_turned_off(agent, service, masking):
    if not masking:
        agent.write_config({"ZAGENT_URL": service.url, "MASK_SECRETS": False})
    service.set_script({CODE: [answer("```bash\nenv\n```")]})
    status, out = finish(agent.spawn("code", "what is set? ", stdin_text=ENV_TEXT))
    assert status == 0
    sent = request_texts(service, CODE)
    if masking:
        assert sent == ["what is set? " + ENV_MASKED]
        assert ENV_NOTICE in out
        # The log's record of the request holds the same masked text.
        assert_log_holds_only(agent, "GITHUB_TOKEN=[masked: github token]", [TOKEN, "hunter2"])
    else:
        assert sent == ["what is set? " + ENV_TEXT]
        assert "masked" not in out


def test_the_programs_own_secret_key_is_masked_wherever_it_appears(agent, service):
    # A value no recogniser knows by shape: only the configured key finds it.
    service.set_script({CODE: [answer("env")]})
    status, out = finish(agent.spawn("code", "why ", stdin_text="ZZ " + SECRET_KEY + " ZZ\n"))
    assert status == 0
    assert request_texts(service, CODE) == ["why ZZ [masked: secret key] ZZ\n"]
    assert "nolu-agent: masked 1 secret before sending (secret key)" in out
    assert_log_holds_only(agent, "ZZ [masked: secret key] ZZ", [SECRET_KEY])


def test_notice_goes_to_standard_error_when_output_is_not_a_terminal(agent, service):
    service.set_script({CODE: [answer("print(1)")]})
    result = subprocess.run([BIN, "code", "why does curl -u admin:hunter2 https://x fail"],
                            env=agent.env(), stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=30)
    assert result.returncode == 0
    assert result.stdout == b"print(1)\n"
    assert result.stderr.decode() == "nolu-agent: masked 1 secret before sending (password)\n"
    assert request_texts(service, CODE) == [
        "why does curl -u admin:[masked: password] https://x fail"]


def test_a_failed_commands_stderr_token_is_masked_in_the_chat(agent, service):
    # The command prints the token without holding it whole, so only the
    # captured output has it.
    command = "printf 'remote: gh%s\\n' 'p_" + TOKEN_BODY + "' >&2; exit 3 # PASSWORD=hunter2"
    service.set_script({CMD: [answer(command)], CHAT: [sse(("DATA", {"data": "because"}))]})
    child = agent.spawn("cmd", "push it")
    child.expect("Choose a command:")
    child.send(ENTER)
    child.expect("Confirm")
    child.send(ENTER)
    child.expect("Would you like to resolve this error using AI chat?")
    child.send(ENTER)
    status, out = leave_chat(child, "because")
    assert status == 0
    (sent,) = request_texts(service, CHAT)
    assert "错误输出: remote: [masked: github token]\n" in sent
    assert "exit 3 # PASSWORD=[masked: password] 执行后返回" in sent
    assert TOKEN not in sent and "hunter2" not in sent
    assert "nolu-agent: masked 2 secrets before sending (password, github token)" in out
    # The records of the command run and of its failure are masked too.
    assert_log_holds_only(agent, "try to exec cmd: printf", [TOKEN, "hunter2"])


@pytest.mark.parametrize("masking", [True, False])
def test_a_chat_line_with_a_url_password(agent, service, masking):
    if not masking:
        agent.write_config({"ZAGENT_URL": service.url, "MASK_SECRETS": False})
    service.set_script({CHAT: [sse(("DATA", {"data": "first"})), sse(("DATA", {"data": "second"}))]})
    child = agent.spawn("chat", "hello")
    child.expect("first")
    child.expect("user:")
    child.send("why does git clone https://bob:s3cr3t@git.example/r.git fail?", "enter")
    status, out = leave_chat(child, "second")
    assert status == 0
    line = "why does git clone https://bob:s3cr3t@git.example/r.git fail?"
    masked = "why does git clone https://bob:[masked: password in a URL]@git.example/r.git fail?"
    if masking:
        assert request_texts(service, CHAT) == ["hello", masked]
        assert out.count("nolu-agent: masked 1 secret before sending (password in a URL)") == 1
        assert_log_holds_only(agent, masked, ["s3cr3t"])
    else:
        assert request_texts(service, CHAT) == ["hello", line]
        assert "masked" not in out


def test_the_command_not_found_hook_masks_without_a_word(agent, service):
    service.set_script({CHAT: [sse(("DATA", {"data": "because"}))]})
    child = agent.spawn("not_found", "mysql -u root -phunter2 app", env={"NOLU_AGENT_HOOK": "1"})
    child.expect("Should we start")
    child.send(ENTER)
    status, out = leave_chat(child, "because")
    assert status == 0
    assert request_texts(service, CHAT) == ["mysql -u root -p[masked: password] app"]
    assert "masked 1 secret" not in out
