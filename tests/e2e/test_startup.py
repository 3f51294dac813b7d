"""Start-up, configuration files, credentials, host facts, help and version,
checked on the real binary with a throwaway HOME."""

import datetime
import json
import os
import subprocess

import pytest

BIN = os.environ["NOLU_AGENT_BIN"]
KEYS = {"NOLU_AGENT_ACCESS_KEY": "ak-e2e-7f3a", "NOLU_AGENT_SECRET_KEY": "sk-e2e-very-secret-91c2"}

USAGE = """Usage: nolu-agent <command> <prompt>
Talk to AI assisant in shell console.
Commands:
  help: show this help message and exit

  chat: chat with AI assistant
    ├── usage: nolu-agent chat <prompt>
    ├── example: nolu-agent chat 'how to output `Hello, World!` in python'
    └── example: dnf query 2>&1 | nolu-agent chat 'what does the error message mean?'

  cmd: generate a command to execute by inputing one sentence
    ├── usage: nolu-agent cmd <prompt>
    ├── example: nolu-agent cmd 'how to output Hello, World!'
    └── example: ls ./ | nolu-agent cmd 'how to compare the file difference?'

  code: generate code by AI assistant
    ├── usage: nolu-agent code <prompt>
    ├── example: nolu-agent code 'how to output `Hello, World!` in python'
"""
MISSING_AKSK = ("nolu_agent: 启动失败，请检查环境变量中的 NOLU_AGENT_ACCESS_KEY 和 "
                "NOLU_AGENT_SECRET_KEY 是否配置正确。\n\n")
CONFIG_FAILED = "Init Agent failed due to config error.\n"


@pytest.fixture
def fakebin(tmp_path):
    """Stand-ins for `ip` and `uname` so host facts are known and counted."""
    d = tmp_path / "fakebin"
    d.mkdir()
    (d / "ip").write_text("#!/bin/sh\necho run >> \"$PROBE_LOG\"\n"
                          "printf '    inet 10.0.0.2/8 scope global\\n    inet 93.184.216.34/24 brd x\\n'\n")
    (d / "uname").write_text("#!/bin/sh\nprintf '%s\\n' \"${FAKE_KERNEL:-6.1.0-fake}\"\n")
    for f in d.iterdir():
        f.chmod(0o755)
    return d


def run(home, *args, env=None, keys=KEYS, path=None, cwd=None):
    e = {"HOME": str(home), "PATH": path or os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
    e.update(keys)
    e.update(env or {})
    p = subprocess.run([BIN, *args], env=e, cwd=cwd or home, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=30)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def conf_dir(home):
    return home / ".nolu_agent"


def test_first_run_creates_files_and_prints_usage(home):
    code, out, _ = run(home, "help")
    assert (code, out) == (0, USAGE)
    d = conf_dir(home)
    conf = json.loads((d / "config.txt").read_text())
    assert list(conf) == ["ZAGENT_URL", "ZAGENT_LOG_FILE_PATH", "CHAT_MODEL", "CMD_MODEL", "CODE_MODEL"]
    assert conf["ZAGENT_URL"].startswith("https://")
    assert conf["ZAGENT_LOG_FILE_PATH"] == str(d / "access.log")
    assert [conf[k] for k in ("CHAT_MODEL", "CMD_MODEL", "CODE_MODEL")] == ["AUTO"] * 3
    env = json.loads((d / "env.txt").read_text())
    assert list(env) == ["ZAGENT_SOURCE_IP", "ZAGENT_OS_RELEASE", "ZAGENT_KERNEL_RELEASE", "updated_at"]
    assert env["updated_at"] == datetime.date.today().isoformat()
    assert (d / "access.log").read_bytes() == b""


@pytest.mark.parametrize("args,code,expected", [
    ([], 0, USAGE),
    (["--help"], 0, USAGE),
    (["-h"], 0, USAGE),
    (["version"], 0, "nolu-agent VERSION: 1.0.0-2\n"),
    (["--version"], 0, "nolu-agent VERSION: 1.0.0-2\n"),
    (["-V"], 0, "nolu-agent VERSION: 1.0.0-2\n"),
    (["foo"], 1, "nolu-agent: unknown command 'foo'\n" + USAGE),
])
def test_command_words(home, args, code, expected):
    assert run(home, *args)[:2] == (code, expected)


def test_extra_arguments_are_a_usage_error(home):
    code, out, _ = run(home, "version", "extra")
    assert code == 1
    first, rest = out.split("\n", 1)
    assert first.startswith("nolu-agent: ") and "extra" in first
    assert rest == USAGE


@pytest.mark.parametrize("args, hook, config, expected", [
    # The shell hook's question: no chat possible, so 127 and not a word.
    (["not_found", "nosuchcmd x"], "1", None, (127, "")),
    (["not_found", "nosuchcmd x"], "1", "{not json", (127, "")),
    # Without it, or for any other command, the messages stand.
    (["not_found", "nosuchcmd x"], None, None, (1, MISSING_AKSK)),
    (["not_found", "nosuchcmd x"], "", None, (1, MISSING_AKSK)),
    (["cmd", "x"], "1", None, (1, MISSING_AKSK)),
    (["not_found", "nosuchcmd x"], None, "{not json", (1, CONFIG_FAILED)),
])
def test_hook_asks_quietly_whether_a_chat_can_start(home, args, hook, config, expected):
    if config is not None:
        conf_dir(home).mkdir(parents=True)
        (conf_dir(home) / "config.txt").write_text(config)
    env = {} if hook is None else {"NOLU_AGENT_HOOK": hook}
    status, out, err = run(home, *args, keys={}, env=env)
    assert (status, out) == expected
    if status == 127:
        assert err == ""


def test_hook_is_quiet_too_when_the_program_cannot_start(home):
    # A directory where the log file goes: the log, and so the program, cannot start.
    (conf_dir(home) / "access.log").mkdir(parents=True)
    assert run(home, "not_found", "nosuchcmd x", env={"NOLU_AGENT_HOOK": "1"}) == (127, "", "")
    status, out, _ = run(home, "not_found", "nosuchcmd x")
    assert status == 1 and "cannot open the log file" in out


@pytest.mark.parametrize("keys", [
    {},
    {"NOLU_AGENT_ACCESS_KEY": "ak"},
    {"NOLU_AGENT_ACCESS_KEY": "ak", "NOLU_AGENT_SECRET_KEY": ""},
    {"NOLU_AGENT_ACCESS_KEY": "", "NOLU_AGENT_SECRET_KEY": "sk"},
])
def test_missing_credentials_refuse_even_help(home, keys):
    assert run(home, "help", keys=keys)[:2] == (1, MISSING_AKSK)
    # The configuration files are still written first; the log is not started.
    assert (conf_dir(home) / "config.txt").exists()
    assert not (conf_dir(home) / "access.log").exists()


@pytest.mark.parametrize("content", ["{not json", "[1, 2]", "\"text\"", ""])
def test_broken_config_is_reported_and_left_untouched(home, content):
    d = conf_dir(home)
    d.mkdir()
    (d / "config.txt").write_text(content)
    assert run(home, "version")[:2] == (1, CONFIG_FAILED)
    assert (d / "config.txt").read_text() == content


@pytest.mark.parametrize("content", ["{not json", "[]", "{\"updated_at\": 5}"])
def test_broken_env_file_is_a_config_error(home, content):
    d = conf_dir(home)
    d.mkdir()
    (d / "env.txt").write_text(content)
    assert run(home, "version")[:2] == (1, CONFIG_FAILED)


def test_empty_object_config_uses_defaults(home):
    d = conf_dir(home)
    d.mkdir()
    (d / "config.txt").write_text("{}")
    assert run(home, "version")[:2] == (0, "nolu-agent VERSION: 1.0.0-2\n")
    assert (d / "access.log").exists()
    assert (d / "config.txt").read_text() == "{}"


def test_log_path_moves_only_with_zagent_log_path(home, tmp_path):
    d = conf_dir(home)
    d.mkdir()
    moved = tmp_path / "new" / "deeper" / "agent.log"
    ignored = tmp_path / "ignored.log"
    (d / "config.txt").write_text(json.dumps({"ZAGENT_LOG_FILE_PATH": str(ignored),
                                              "ZAGENT_LOG_PATH": str(moved)}))
    assert run(home, "version")[0] == 0
    assert moved.exists() and moved.read_bytes() == b""
    assert not ignored.exists() and not (d / "access.log").exists()


@pytest.mark.parametrize("value,where", [
    ("~/logs/a.log", lambda home, cwd: home / "logs" / "a.log"),
    ("bare.log", lambda home, cwd: cwd / "bare.log"),
    ("", lambda home, cwd: home / ".nolu_agent" / "access.log"),
])
def test_log_path_forms(home, tmp_path, value, where):
    d = conf_dir(home)
    d.mkdir()
    (d / "config.txt").write_text(json.dumps({"ZAGENT_LOG_PATH": value}))
    cwd = tmp_path / "cwd"
    cwd.mkdir()
    assert run(home, "version", cwd=cwd)[0] == 0
    assert where(home, cwd).exists()


def test_log_path_that_cannot_be_created_names_it(home, tmp_path):
    blocker = tmp_path / "file"
    blocker.write_text("x")
    d = conf_dir(home)
    d.mkdir()
    (d / "config.txt").write_text(json.dumps({"ZAGENT_LOG_PATH": str(blocker / "sub" / "a.log")}))
    code, out, _ = run(home, "version")
    assert code == 1
    assert out.count("\n") == 1 and str(blocker / "sub") in out


def test_non_text_log_path_names_the_key(home):
    d = conf_dir(home)
    d.mkdir()
    (d / "config.txt").write_text('{"ZAGENT_LOG_PATH": 42}')
    code, out, _ = run(home, "version")
    assert code == 1
    assert out.count("\n") == 1 and '"ZAGENT_LOG_PATH"' in out and "config.txt" in out


def write_env(home, **values):
    d = conf_dir(home)
    d.mkdir(exist_ok=True)
    (d / "env.txt").write_text(json.dumps(values))


def probe_env(tmp_path, fakebin):
    return {"PROBE_LOG": str(tmp_path / "probes")}, f"{fakebin}:/usr/bin:/bin"


def probes_run(tmp_path):
    p = tmp_path / "probes"
    return p.read_text().count("run") if p.exists() else 0


@pytest.mark.parametrize("updated_at,reprobed", [
    ("2000-01-01", True),
    (None, True),
    ("", True),
    (datetime.date.today().isoformat(), False),
    # A date in the future is not today either: a clock once wrong must not
    # freeze the host facts.
    ("2999-12-31", True),
])
def test_env_file_is_probed_again_only_when_stale(home, tmp_path, fakebin, updated_at, reprobed):
    values = {"ZAGENT_SOURCE_IP": "1.1.1.1", "ZAGENT_OS_RELEASE": "old", "ZAGENT_KERNEL_RELEASE": "old"}
    if updated_at is not None:
        values["updated_at"] = updated_at
    write_env(home, **values)
    env, path = probe_env(tmp_path, fakebin)
    assert run(home, "version", env=env, path=path)[0] == 0
    stored = json.loads((conf_dir(home) / "env.txt").read_text())
    if reprobed:
        assert probes_run(tmp_path) == 1
        assert stored["ZAGENT_SOURCE_IP"] == "93.184.216.34"
        assert stored["ZAGENT_KERNEL_RELEASE"] == "6.1.0-fake"
        assert stored["updated_at"] == datetime.date.today().isoformat()
    else:
        assert probes_run(tmp_path) == 0
        assert stored == values


def test_fresh_env_file_is_probed_once(home, tmp_path, fakebin):
    env, path = probe_env(tmp_path, fakebin)
    assert run(home, "version", env=env, path=path)[0] == 0
    assert run(home, "version", env=env, path=path)[0] == 0
    assert probes_run(tmp_path) == 1


def test_probe_that_cannot_start_fails_the_configuration(home, tmp_path):
    empty = tmp_path / "empty-bin"
    empty.mkdir()
    assert run(home, "version", path=str(empty))[:2] == (1, CONFIG_FAILED)
    assert not (conf_dir(home) / "env.txt").exists()


def test_probe_failing_status_gives_empty_fact(home, tmp_path, fakebin):
    (fakebin / "ip").write_text("#!/bin/sh\necho 'inet 8.8.8.8/8' ; exit 3\n")
    env, path = probe_env(tmp_path, fakebin)
    assert run(home, "version", env=env, path=path)[0] == 0
    assert json.loads((conf_dir(home) / "env.txt").read_text())["ZAGENT_SOURCE_IP"] == ""


def test_files_match_an_independent_json_writer(tmp_path, fakebin):
    home = tmp_path / "hôme-日本-😀"
    home.mkdir()
    env, path = probe_env(tmp_path, fakebin)
    env["FAKE_KERNEL"] = "内核-😀-\"q\"-/x"
    assert run(home, "version", env=env, path=path)[0] == 0
    for name in ("config.txt", "env.txt"):
        text = (conf_dir(home) / name).read_text()
        assert text == json.dumps(json.loads(text), indent=4), name
        assert text.isascii()
    assert json.loads((conf_dir(home) / "env.txt").read_text())["ZAGENT_KERNEL_RELEASE"] == env["FAKE_KERNEL"]


def test_credentials_are_never_written(home, tmp_path, fakebin):
    env, path = probe_env(tmp_path, fakebin)
    for args in (["help"], ["version"], ["nonsense"]):
        run(home, *args, env=env, path=path)
    for f in home.rglob("*"):
        if f.is_file():
            data = f.read_bytes()
            for secret in KEYS.values():
                assert secret.encode() not in data, f


def test_start_up_does_not_load_the_network_stack(home):
    # libcurl, libcrypto and their dependencies cost milliseconds to load;
    # only a request needs them.
    for args in (["version"], ["not_found", ""]):
        code, _, loader_log = run(home, *args, env={"LD_DEBUG": "files"})
        assert code == 0
        assert "calling init" in loader_log  # the dynamic loader did report
        assert "libcurl" not in loader_log
        assert "libcrypto" not in loader_log


# HOME unset or empty falls back to the password database (a unit test
# covers it: here it would be this machine's real home).
@pytest.mark.parametrize("kind", ["relative", "missing"])
def test_home_that_cannot_hold_the_files_is_refused_and_nothing_is_made(tmp_path, kind):
    work = tmp_path / "work"
    work.mkdir()
    home = "relative/home" if kind == "relative" else str(tmp_path / "nonexistent" / "home")
    code, out, err = run(work, "help", env={"HOME": home}, cwd=work)
    assert (code, out) == (1, CONFIG_FAILED)
    if kind == "relative":
        assert err == 'nolu-agent: HOME is not an absolute path ("relative/home"): set it to your home directory\n'
    else:
        assert err == f"nolu-agent: cannot create {home}/.nolu_agent: the home directory {home} does not exist\n"
    assert list(work.iterdir()) == []
    assert not (tmp_path / "nonexistent").exists()

