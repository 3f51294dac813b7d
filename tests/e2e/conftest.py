"""Fixtures for end-to-end tests of the commands: the fake AI service on
127.0.0.1, a throwaway HOME pointing at it, and the binary under a
pseudo-terminal (pexpect)."""

import json
import os
import signal
import subprocess
import time

import pytest

from harness import AGENT_BIN as BIN, BUILD_DIR, TerminalSession, isolated_environment, strip_controls

ACCESS_KEY = "ak-e2e-7f3a"
SECRET_KEY = "sk-e2e-very-secret-91c2"

class FakeService:
    """The fake AI service as a child process: scripted replies, recorded requests."""

    def __init__(self, workdir, tls=False):
        self.script_path = workdir / "script.json"
        self.record_path = workdir / "record.jsonl"
        self.cert_dir = workdir / "certs"
        self.set_script({})
        args = [os.path.join(BUILD_DIR, "fake_service"), "--script", str(self.script_path),
                "--record", str(self.record_path), "--secret", SECRET_KEY]
        if tls:
            self.cert_dir.mkdir()
            args += ["--tls", str(self.cert_dir)]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        assert line.startswith("PORT "), line
        self.port = int(line.split()[1])
        self.url = f"{'https' if tls else 'http'}://127.0.0.1:{self.port}"

    def set_script(self, script):
        self.script_path.write_text(json.dumps(script))

    def requests(self, path=None):
        if not self.record_path.exists():
            return []
        reqs = [json.loads(line) for line in self.record_path.read_text().splitlines() if line]
        return [r for r in reqs if path is None or r["path"] == path]

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


@pytest.fixture
def home(tmp_path):
    """An empty throwaway HOME."""
    h = tmp_path / "home"
    h.mkdir()
    return h


@pytest.fixture
def service(tmp_path):
    svc = FakeService(tmp_path)
    yield svc
    svc.stop()


class Agent:
    """A throwaway HOME configured for the fake service, and ways to run the binary in it."""

    def __init__(self, home, url):
        self.home = home
        conf_dir = home / ".nolu_agent"
        conf_dir.mkdir(parents=True)
        self.log_path = conf_dir / "access.log"
        self.write_config({"ZAGENT_URL": url})

    def write_config(self, conf):
        (self.home / ".nolu_agent" / "config.txt").write_text(json.dumps(conf))

    def env(self, extra=None):
        e = isolated_environment(str(self.home))
        e.update({"NOLU_AGENT_ACCESS_KEY": ACCESS_KEY, "NOLU_AGENT_SECRET_KEY": SECRET_KEY,
                  "no_proxy": "127.0.0.1,localhost"})
        e.update(extra or {})
        return e

    def spawn(self, *args, stdin_text=None, env=None, timeout=15):
        """The binary under a pseudo-terminal; with stdin_text, that text is
        piped into it while the terminal stays its controlling tty."""
        session = TerminalSession([BIN, *args], rows=40, cols=200, env=self.env(env),
                                  stdin_pipe=stdin_text is not None, timeout=timeout)
        if stdin_text is not None:
            session.pipe_write(stdin_text.encode())
            session.pipe_close()
        return session

    def run(self, *args, env=None, stdout=None):
        """The binary without a terminal, output captured."""
        return subprocess.run([BIN, *args], env=self.env(env), cwd=self.home, stdin=subprocess.DEVNULL,
                              stdout=stdout or subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)

    def log(self):
        return self.log_path.read_text() if self.log_path.exists() else ""


@pytest.fixture
def agent(tmp_path, service):
    return Agent(tmp_path / "home", service.url)


def finish(session):
    """Waits for the program to end; returns (exit status, everything it wrote, as plain text)."""
    status = session.wait_exit()
    session.close()  # removes the session's own scratch directory
    return status, strip_controls(session.raw)


def answer(text, delay_ms=0, **extra):
    """A cmd or code reply answering `text`; `delay_ms` holds it back, and
    `extra` adds other fields the fake service reads."""
    reply = {"json": {"data": {"response": text}}, **extra}
    if delay_ms:
        reply["delay_ms"] = delay_ms
    return reply


def sse(*events, eol="\n"):
    """An event-stream reply: each event is ("DATA", payload) or ("FIN", payload)."""
    lines = []
    for kind, payload in events:
        lines.append({"line": f"event: [{kind}]"})
        lines.append({"line": "data: " + json.dumps(payload, ensure_ascii=False)})
        lines.append({"line": ""})
    return {"sse": lines, "eol": eol}


def wait_for_request(service, path, timeout=15):
    """Waits until the service has recorded a request to `path`."""
    deadline = time.monotonic() + timeout
    while not service.requests(path):
        assert time.monotonic() < deadline, f"no request to {path} arrived"
        time.sleep(0.02)
