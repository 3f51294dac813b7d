"""The OpenAI-compatible provider end to end: the real binary under a
pseudo-terminal, config.txt choosing "AI_PROVIDER": "openai", API_BASE_URL
pointing at the fake service on 127.0.0.1, and no access keys at all."""

import datetime
import json
import os
import subprocess

import pytest

from harness import TerminalSession, helper_program

BIN = os.environ["NOLU_AGENT_BIN"]
PATH = "/v1/chat/completions"
CONFIG_FAILED = "Init Agent failed due to config error.\n"
MISSING_AKSK = ("nolu_agent: 启动失败，请检查环境变量中的 NOLU_AGENT_ACCESS_KEY 和 "
                "NOLU_AGENT_SECRET_KEY 是否配置正确。\n\n")

S12, S13 = " " * 12, " " * 13
CMD_SYSTEM = (
    "You are an expert at using Linux shell commands running on RPM-Based Linux system ." + S12
    + "I need you to provide a response in the format" + S13
    + '`{"command": "your_shell_command_here"}`. Only' + S12
    + "provide a single executable line of shell code as" + S12
    + 'the value for the "command" key.' + S13
    + "Shell code would be executed on OS:" + os.uname().sysname + "." + S12
    + "Never output any text outside the JSON structure. The command" + S12
    + "will be directly executed in a shell. For example," + S13
    + "if I ask to display the message 'Hello, World!'," + S13
    + "you should respond with ```json\n{\"command\": \"echo 'Hello, World!'\"}```")
CHAT_SYSTEM = "you are an AI assistant running on RPM-Based Linux system that can chat with humans."


class FakeService:
    """The fake_service program, its script rewritten whole by `serve`."""

    def __init__(self, tmp_path):
        self.script = tmp_path / "script.json"
        self.record = tmp_path / "record.jsonl"
        self.serve({})
        self.proc = subprocess.Popen(
            [helper_program("fake_service"), "--script", str(self.script), "--record", str(self.record)],
            stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        assert line.startswith("PORT "), line
        self.port = int(line.split()[1])

    def serve(self, replies):
        tmp = self.script.with_suffix(".tmp")
        tmp.write_text(json.dumps({PATH: replies}))
        os.replace(tmp, self.script)

    def requests(self):
        if not self.record.exists():
            return []
        return [json.loads(line) for line in self.record.read_text().splitlines()]

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def completion(content):
    return {"json": {"choices": [{"index": 0, "message": {"role": "assistant", "content": content}}]}}


def stream(*deltas):
    lines = []
    for delta in deltas:
        lines += [{"line": "data: " + json.dumps({"choices": [{"index": 0, "delta": delta}]})}, {"line": ""}]
    return {"sse": lines + [{"line": "data: [DONE]"}, {"line": ""}]}


@pytest.fixture
def service(tmp_path):
    s = FakeService(tmp_path)
    yield s
    s.close()


def make_home(tmp_path, config):
    home = tmp_path / "home"
    conf = home / ".nolu_agent"
    conf.mkdir(parents=True)
    if config is not None:
        (conf / "config.txt").write_text(json.dumps(config))
    # Fresh host facts, so no probe has to run.
    (conf / "env.txt").write_text(json.dumps({
        "ZAGENT_SOURCE_IP": "", "ZAGENT_OS_RELEASE": "Test", "ZAGENT_KERNEL_RELEASE": "6.1.0",
        "updated_at": datetime.date.today().isoformat()}))
    return home


@pytest.fixture
def openai_env(tmp_path, service):
    home = make_home(tmp_path, {"ZAGENT_URL": "http://127.0.0.1:9", "AI_PROVIDER": "openai"})
    return {"HOME": str(home), "API_BASE_URL": f"http://127.0.0.1:{service.port}/v1",
            "API_KEY": "sk-e2e-local", "MODEL": "e2e-model", "no_proxy": "127.0.0.1"}


@pytest.fixture
def session():
    sessions = []

    def start(argv, env):
        s = TerminalSession([BIN, *argv], env=env, timeout=20)
        sessions.append(s)
        return s

    yield start
    for s in sessions:
        s.close()


def sent(service, index):
    r = service.requests()[index]
    assert r["path"] == PATH
    assert r["headers"].get("Authorization") == "Bearer sk-e2e-local"
    assert not any(h.startswith("Zel-") for h in r["headers"])
    return r["body"]


def test_cmd_suggests_runs_and_sends_the_command_prompt(service, openai_env, session):
    answer = "```json\n" + json.dumps({"command": "printf 'ran:%s\\n' ok"}) + "\n```"
    service.serve([completion(answer)])
    s = session(["cmd", "print ok"], openai_env)
    s.expect("Choose a command:")
    s.expect("printf 'ran:%s\\n' ok")
    s.send("enter")
    s.expect("Confirm")
    s.expect("(Y/n)")
    s.send("enter")
    s.expect("ran:ok")
    assert s.wait_exit() == 0
    body = sent(service, 0)
    assert body == {"model": "e2e-model",
                    "messages": [{"role": "system", "content": CMD_SYSTEM}, {"role": "user", "content": "print ok"}],
                    "temperature": 0.1, "stream": False}


def test_cmd_explains_and_revises_through_chat_completions(service, openai_env, session):
    service.serve([completion(json.dumps({"command": "ls"})), stream({"content": "Lists the files here."}),
                   completion(json.dumps({"command": "ls -l"}))])
    s = session(["cmd", "list files"], openai_env)
    s.expect("? explain · r revise")
    s.send("?")
    s.expect("Lists the files here.")
    s.expect("? explain · r revise")
    s.send("r")
    s.expect("Revise: ")
    s.send("long format", "enter")
    s.expect("> ls -l")
    s.send("up", "enter")  # Exit
    assert s.wait_exit() == 0
    explanation, revision = sent(service, 1), sent(service, 2)
    assert explanation["stream"] is True
    assert [m["role"] for m in explanation["messages"]] == ["system", "user"]
    assert explanation["messages"][0]["content"] == CHAT_SYSTEM
    assert "ls" in explanation["messages"][1]["content"]
    # The revision carries its whole context in one message of its own.
    assert [m["role"] for m in revision["messages"]] == ["system", "user"]
    assert revision["messages"][0]["content"] == CMD_SYSTEM
    text = revision["messages"][1]["content"]
    assert text.startswith("list files") and text.index("\nls\n") < text.index("long format")


def test_chat_streams_reasoning_dimmed_and_keeps_the_conversation(service, openai_env, session):
    service.serve([
        stream({"role": "assistant", "content": ""}, {"reasoning_content": "pondering"},
               {"content": "Hello from "}, {"content": "the local model"}),
        stream({"content": "second reply"}),
    ])
    s = session(["chat", "hello there"], openai_env)
    s.expect("- assistant: ")
    s.expect("思考过程：pondering")
    s.expect("Hello from the local model")
    s.expect("user:")
    assert "\x1b[2m思考过程：pondering" in s.raw
    assert "\x1b[92mHello from " in s.raw
    s.send("and again", "enter")
    s.expect("second reply")
    s.expect("user:")
    s.send("exit", "enter")
    s.expect("Bye")
    assert s.wait_exit() == 0

    first, second = sent(service, 0), sent(service, 1)
    assert first["stream"] is True and first["model"] == "e2e-model" and first["temperature"] == 0.1
    assert first["messages"] == [{"role": "system", "content": CHAT_SYSTEM},
                                 {"role": "user", "content": "hello there"}]
    # The saved reply is the reasoning followed by the answer, as shown.
    assert second["messages"] == [
        {"role": "system", "content": CHAT_SYSTEM},
        {"role": "user", "content": "hello there"},
        {"role": "assistant", "content": "ponderingHello from the local model"},
        {"role": "user", "content": "and again"}]
    assert len(service.requests()) == 2
    # The body is read to its end after [DONE], so the second turn reuses the
    # kept-alive connection of the first.
    assert len({r["remote_port"] for r in service.requests()}) == 1


def test_code_prints_the_code_without_its_fence(service, openai_env, session):
    service.serve([completion("```python\nprint('hi from openai')\n```")])
    s = session(["code", "hello in python"], openai_env)
    s.expect("print('hi from openai')")
    assert s.wait_exit() == 0
    assert "```" not in s.raw
    assert sent(service, 0)["messages"][0] == {"role": "system", "content": CHAT_SYSTEM}


def test_error_status_is_reported_like_the_other_service(service, openai_env, session):
    service.serve([{"status": 500, "json": {"error": {"message": "boom"}}}])
    s = session(["code", "anything"], openai_env)
    s.expect("nolu_agent: 服务端遇到了未知问题，请稍后再试。")
    assert s.wait_exit() == 1


def run(home, *args, keys=None):
    env = {"HOME": str(home), "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", **(keys or {})}
    p = subprocess.run([BIN, *args], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
    return p.returncode, p.stdout


@pytest.mark.parametrize("value", ["bogus", "", "OpenAI", "zel ", 1, None, ["openai"], {"name": "openai"}])
def test_unknown_provider_is_a_config_error(tmp_path, value):
    home = make_home(tmp_path, {"AI_PROVIDER": value})
    assert run(home, "help") == (1, CONFIG_FAILED)


@pytest.mark.parametrize("config, checked", [({"AI_PROVIDER": "zel"}, True), ({}, True),
                                             ({"AI_PROVIDER": "openai"}, False)])
def test_only_openai_skips_the_access_key_check(tmp_path, config, checked):
    expected = (1, MISSING_AKSK) if checked else (0, "nolu-agent VERSION: 1.0.0-2\n")
    assert run(make_home(tmp_path, config), "version") == expected


def test_default_config_does_not_name_the_provider(tmp_path):
    home = make_home(tmp_path, None)
    assert run(home, "version", keys={"NOLU_AGENT_ACCESS_KEY": "a", "NOLU_AGENT_SECRET_KEY": "s"})[0] == 0
    conf = json.loads((home / ".nolu_agent" / "config.txt").read_text())
    assert list(conf) == ["ZAGENT_URL", "ZAGENT_LOG_FILE_PATH", "CHAT_MODEL", "CMD_MODEL", "CODE_MODEL"]
