"""The command-not-found hook, as installed by `cmake --install`, in an
interactive bash and zsh under a pseudo-terminal. A stand-in `nolu-agent`
first on PATH records every argument vector it gets; the conversation tests
use the `agent` fixture, which the real binary can replace."""

import dataclasses
import json
import os
import subprocess
from pathlib import Path

import pexpect
import pytest
from conftest import sse
from shell_support import PROFILE_SCRIPT, PROMPT, Shell, install_tree, not_found_message, shell_path

STAND_IN = r'''#!/usr/bin/python3
# Stand-in for nolu-agent: records its arguments, then behaves like
# `not_found`: a line beginning with a letter such as Chinese starts the chat,
# any other line asks first.
import json, os, sys, unicodedata

args = sys.argv[1:]
with open(os.environ["NOLU_STANDIN_LOG"], "a", encoding="utf-8") as log:
    log.write(json.dumps(args) + "\n")
print("[stand-in nolu-agent]", flush=True)


def chat(prompt):
    print("- assistant: ")
    print("stand-in reply", flush=True)
    while True:
        try:
            line = input("user:\n")
        except (EOFError, KeyboardInterrupt):
            line = "exit"
        if line.lower() == "exit":
            print("Bye", flush=True)
            return


if args[:1] == ["not_found"] and len(args) > 1 and args[-1].strip():
    prompt = args[-1].strip()
    if unicodedata.category(prompt[0]) == "Lo":
        chat(prompt)
    elif input(f"Command: `{prompt}` not found. Should we start nolu-agent chat? [Y/n] ").lower() in ("", "y"):
        chat(prompt)
'''

QUESTION = "Command: `{}` not found. Should we start nolu-agent chat?"
KEYS = {"NOLU_AGENT_ACCESS_KEY": "ak-hook", "NOLU_AGENT_SECRET_KEY": "sk-hook"}


@dataclasses.dataclass
class Agent:
    """The program the hook finds as `nolu-agent`: `bin_dir` goes first on
    PATH, `env` is added to the shell's environment."""

    bin_dir: Path
    env: dict
    log: Path = None

    def calls(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines()]


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    return install_tree(tmp_path_factory.mktemp("prefix"))


@pytest.fixture
def recorder(tmp_path):
    d = tmp_path / "agent-bin"
    d.mkdir()
    (d / "nolu-agent").write_text(STAND_IN)
    (d / "nolu-agent").chmod(0o755)
    log = tmp_path / "agent-calls.jsonl"
    return Agent(bin_dir=d, env={"NOLU_STANDIN_LOG": str(log), **KEYS}, log=log)


@pytest.fixture
def agent(tmp_path, home, service):
    """The real binary, against the local fake service, for the Latin and
    Chinese conversations."""
    service.set_script({"/api/v1/zel/chat/sse": [sse(("DATA", {"data": "a real reply"}))]})
    d = tmp_path / "real-bin"
    d.mkdir()
    (d / "nolu-agent").symlink_to(os.environ["NOLU_AGENT_BIN"])
    conf = home / ".nolu_agent"
    conf.mkdir()
    (conf / "config.txt").write_text(json.dumps({"ZAGENT_URL": service.url}))
    env = {**KEYS, "no_proxy": "127.0.0.1,localhost"}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return Agent(bin_dir=d, env=env)


@pytest.fixture(params=["bash", "zsh"])
def kind(request):
    shell_path(request.param)
    return request.param


@pytest.fixture
def open_shell(kind, home, installed):
    shells = []
    loader = installed / "etc" / "profile.d" / PROFILE_SCRIPT

    def start(agent=None, env=None, before=(), hook=True, path=None, kind_only=None):
        if kind_only is not None and kind != kind_only:
            pytest.skip(f"a {kind_only} case")
        full_env = dict(env or {})
        if agent is not None:
            full_env.update(agent.env)
        if path is None:
            path = f"{agent.bin_dir}:/usr/bin:/bin" if agent is not None else "/usr/bin:/bin"
        sh = Shell(kind, home, path, full_env)
        shells.append(sh)
        for line in before:
            sh.run(line)
        if hook:
            sh.run(f". {loader}")
        return sh

    yield start
    for sh in shells:
        sh.close()


def test_latin_line_asks_and_no_returns_127(open_shell, agent):
    sh = open_shell(agent)
    sh.child.sendline("frobnicate the widgets")
    sh.child.expect_exact(QUESTION.format("frobnicate the widgets"))
    sh.child.send("n")  # the yes/no prompt takes one key
    sh.child.expect_exact(PROMPT)
    assert "- assistant:" not in sh.child.before
    assert sh.status() == 127


def test_chinese_line_starts_chat_without_asking(open_shell, agent):
    sh = open_shell(agent)
    sh.child.sendline("怎么查看磁盘空间")
    sh.child.expect_exact("- assistant: ")
    assert "Should we start" not in sh.child.before
    sh.child.expect_exact("user:")
    sh.child.sendline("exit")
    sh.child.expect_exact("Bye")
    sh.child.expect_exact(PROMPT)
    assert sh.status() == 127


@pytest.mark.parametrize("typed, argv", [
    # Quotes, command substitution, ; and a glob, all inside quotes: the
    # handler gets them as text and must pass them on untouched.
    ("""nosuchcmd 'say "hi" $(touch PWNED1) `touch PWNED2`; rm -rf *' "it's \\$HOME" """,
     ["not_found", """nosuchcmd 'say "hi" $(touch PWNED1) `touch PWNED2`; rm -rf *' "it's \\$HOME\""""]),
    # An unquoted glob reaches the handler expanded to local file names; the
    # line as typed is passed instead.
    ("nosuchcmd count the lines of *.txt", ["not_found", "nosuchcmd count the lines of *.txt"]),
    ("   nosuchcmd   spaced    words  ", ["not_found", "nosuchcmd   spaced    words"]),
    # A line that looks like an option is kept out of option parsing.
    ("-nosuchcmd x", ["not_found", "--", "-nosuchcmd x"]),
])
def test_line_arrives_as_one_literal_argument(open_shell, recorder, home, typed, argv):
    for name in ("a.txt", "b.txt"):
        (home / name).write_text("x\n")
    sh = open_shell(recorder)
    sh.child.sendline(typed)
    sh.child.expect_exact("Should we start nolu-agent chat?")
    sh.child.sendline("n")
    sh.child.expect_exact(PROMPT)
    assert sh.status() == 127
    assert recorder.calls() == [argv]
    assert sorted(p.name for p in home.iterdir() if not p.name.startswith(".")) == ["a.txt", "b.txt"]


def test_hook_works_under_the_users_shell_options(open_shell, recorder, installed, kind):
    loader = installed / "etc" / "profile.d" / PROFILE_SCRIPT
    if kind == "bash":
        sh = open_shell(recorder, before=[f". {loader}", "set -u", "IFS=:"], hook=False)
    else:
        # As Fedora's /etc/zprofile reads /etc/profile: in ksh emulation.
        sh = open_shell(recorder, hook=False, before=[
            f"_src() {{ emulate -L ksh; . {loader}; }}; _src",
            "setopt ksh_arrays sh_word_split nounset"])
    sh.child.sendline("nosuchcmd a  'b c' x")
    sh.child.expect_exact(QUESTION.format("nosuchcmd a  'b c' x"))
    sh.child.sendline("n")
    sh.child.expect_exact(PROMPT)
    assert sh.status() == 127
    assert recorder.calls() == [["not_found", "nosuchcmd a  'b c' x"]]


def test_missing_command_inside_a_function_passes_its_words(open_shell, recorder, home):
    # History holds the call of the function, not the missing command: the
    # handler's words are joined instead, and still not evaluated.
    sh = open_shell(recorder)
    sh.run("""f() { nosuchinner "a  b" '$(touch PWNED3)' '*'; }""")
    sh.child.sendline("f")
    sh.child.expect_exact(QUESTION.format("nosuchinner a  b $(touch PWNED3) *"))
    sh.child.sendline("n")
    sh.child.expect_exact(PROMPT)
    assert sh.status() == 127
    assert recorder.calls() == [["not_found", "nosuchinner a  b $(touch PWNED3) *"]]
    assert not (home / "PWNED3").exists()


@pytest.mark.parametrize("line", [
    "nosuchcmd x > redirected.txt",
    "nosuchcmd x < /dev/null",
    "v=$(nosuchcmd x)",
    "nosuchcmd x | cat",
])
def test_no_terminal_no_program(open_shell, recorder, kind, line):
    sh = open_shell(recorder)
    out = sh.run(line)
    assert not_found_message(kind, "nosuchcmd") in out
    if "|" not in line:
        assert sh.status() == 127
    assert recorder.calls() == []


def test_non_interactive_shell_never_calls_program(kind, installed, recorder, home):
    loader = installed / "etc" / "profile.d" / PROFILE_SCRIPT
    hook = installed / "share" / "nolu-agent" / f"nolu-agent.{kind}"
    env = {"HOME": str(home), "PATH": f"{recorder.bin_dir}:/usr/bin:/bin", **recorder.env}
    for script in (loader, hook):
        p = subprocess.run([shell_path(kind), "-c", f'. {script}; nosuchcmd x; echo "status=$?"'],
                           env=env, cwd=home, capture_output=True, text=True, timeout=20)
        assert p.stdout == "status=127\n"
        assert not_found_message(kind, "nosuchcmd") in p.stderr
    assert recorder.calls() == []


def test_exported_handler_in_bash_script_never_calls_program(open_shell, recorder, kind):
    if kind != "bash":
        pytest.skip("only bash can hand functions to a child shell")
    sh = open_shell(recorder)
    sh.run("export -f command_not_found_handle _nolu_agent_not_found _nolu_agent_typed_line")
    out = sh.run("""bash -c 'nosuchcmd x; echo "child=$?"'""")
    assert "child=127" in out
    assert recorder.calls() == []


def test_off_switch(open_shell, recorder, kind):
    sh = open_shell(recorder)
    sh.run("export NOLU_AGENT_DISABLE_HOOK=1")
    assert not_found_message(kind, "nosuchcmd") in sh.run("nosuchcmd x")
    assert sh.status() == 127
    assert recorder.calls() == []
    # Back on in the same shell.
    sh.run("unset NOLU_AGENT_DISABLE_HOOK")
    sh.child.sendline("nosuchcmd y")
    sh.child.expect_exact(QUESTION.format("nosuchcmd y"))
    sh.child.sendline("n")
    sh.child.expect_exact(PROMPT)
    assert recorder.calls() == [["not_found", "nosuchcmd y"]]


@pytest.fixture
def keyless(agent):
    """The real binary with neither NOLU_AGENT_* key in the shell."""
    return Agent(bin_dir=agent.bin_dir, env={k: v for k, v in agent.env.items() if k not in KEYS})


@pytest.mark.parametrize("missing", [["NOLU_AGENT_ACCESS_KEY"], ["NOLU_AGENT_SECRET_KEY"], list(KEYS)])
def test_own_service_without_keys_stays_quiet(open_shell, agent, service, kind, missing):
    # Every mistyped command would otherwise end in the complaint about keys.
    sh = open_shell(Agent(bin_dir=agent.bin_dir, env={k: v for k, v in agent.env.items() if k not in missing}))
    out = sh.run("nosuchcmd x")
    assert not_found_message(kind, "nosuchcmd") in out
    assert "Should we start" not in out and "NOLU_AGENT_ACCESS_KEY" not in out
    assert sh.status() == 127
    assert service.requests() == []


def test_openai_provider_needs_no_keys(open_shell, keyless, home, service, kind):
    (home / ".nolu_agent" / "config.txt").write_text(json.dumps({"AI_PROVIDER": "openai"}))
    service.set_script({"/v1/chat/completions": [{"sse": [
        {"line": "data: " + json.dumps({"choices": [{"index": 0, "delta": {"content": "a local reply"}}]})},
        {"line": ""}, {"line": "data: [DONE]"}, {"line": ""}]}]})
    sh = open_shell(keyless, env={"API_BASE_URL": f"{service.url}/v1", "MODEL": "local-model"})
    sh.child.sendline("frobnicate the widgets")
    sh.child.expect_exact(QUESTION.format("frobnicate the widgets"))
    sh.child.send("y")
    sh.child.expect_exact("a local reply")
    sh.child.expect_exact("user:")
    sh.child.sendline("exit")
    sh.child.expect_exact("Bye")
    sh.child.expect_exact(PROMPT)
    assert not_found_message(kind, "frobnicate") not in sh.child.before
    assert sh.status() == 127
    assert [r["path"] for r in service.requests()] == ["/v1/chat/completions"]


def test_existing_handler_runs_first_when_no_chat_can_start(open_shell, keyless, kind):
    sh = open_shell(keyless, before=[system_handler(kind)])
    out = sh.run("nosuchcmd x")
    assert out.count("SYSTEM-HANDLER[nosuchcmd x]") == 1
    # The handler has spoken for the shell; nothing is added.
    assert not_found_message(kind, "nosuchcmd") not in out
    assert sh.status() == 127


def test_off_switch_before_loading_installs_nothing(open_shell, recorder, kind):
    sh = open_shell(recorder, env={"NOLU_AGENT_DISABLE_HOOK": "1"})
    name = "command_not_found_handle" if kind == "bash" else "command_not_found_handler"
    assert "defined=no" in sh.run(f"typeset -f {name} >/dev/null && echo defined=yes || echo defined=no")
    assert not_found_message(kind, "nosuchcmd") in sh.run("nosuchcmd x")
    assert recorder.calls() == []


def system_handler(kind):
    name = "command_not_found_handle" if kind == "bash" else "command_not_found_handler"
    return (f'{name}() {{ if [ "$1" = installable ]; then echo "SYSTEM-RAN[$*]"; return 0; fi; '
            f'echo "SYSTEM-HANDLER[$*]"; return 127; }}')


def test_existing_handler_chain(open_shell, recorder, installed, kind):
    loader = installed / "etc" / "profile.d" / PROFILE_SCRIPT
    # Loaded twice, as happens when both /etc/profile and /etc/bashrc read
    # profile.d: the hook must not end up chaining to itself.
    sh = open_shell(recorder, before=[system_handler(kind), f". {loader}"])

    sh.child.sendline("nosuchcmd x")
    sh.child.expect_exact(QUESTION.format("nosuchcmd x"))
    assert sh.child.before.count("SYSTEM-HANDLER[nosuchcmd x]") == 1
    sh.child.sendline("n")
    sh.child.expect_exact(PROMPT)
    assert sh.status() == 127

    # The system's handler dealt with it: its status stands, no offer.
    assert "SYSTEM-RAN[installable now]" in sh.run("installable now")
    assert sh.status() == 0

    sh.run("export NOLU_AGENT_DISABLE_HOOK=1")
    assert sh.run("nosuchcmd y").count("SYSTEM-HANDLER[nosuchcmd y]") == 1
    assert sh.status() == 127
    assert recorder.calls() == [["not_found", "nosuchcmd x"]]


def test_program_missing_falls_back_to_the_shell(open_shell, recorder, kind, tmp_path):
    empty = tmp_path / "empty-bin"
    empty.mkdir()
    sh = open_shell(recorder, path=str(empty))
    for word in ("nosuchcmd", "nolu-agent"):
        assert not_found_message(kind, word) in sh.run(f"{word} x")
        assert sh.status() == 127
    assert recorder.calls() == []


def test_program_missing_keeps_existing_handler(open_shell, recorder, kind, tmp_path):
    empty = tmp_path / "empty-bin"
    empty.mkdir()
    sh = open_shell(recorder, path=str(empty), before=[system_handler(kind)])
    out = sh.run("nosuchcmd x")
    assert out.count("SYSTEM-HANDLER[nosuchcmd x]") == 1
    assert not_found_message(kind, "nosuchcmd") not in out
    assert sh.status() == 127


def test_loader_leaves_other_shells_alone(installed, home):
    loader = installed / "etc" / "profile.d" / PROFILE_SCRIPT
    for sh in ("dash", "sh"):
        path = shell_path(sh)
        p = subprocess.run([path, "-i", "-c", f". {loader}; echo loaded"], env={"HOME": str(home), "PATH": "/usr/bin:/bin"},
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=20)
        assert (p.returncode, p.stdout) == (0, "loaded\n"), p.stderr


def test_ctrl_c_inside_the_chat_still_leaves_127(open_shell, agent):
    sh = open_shell(agent)
    sh.child.sendline("怎么查看磁盘空间")
    sh.child.expect_exact("a real reply")
    sh.child.expect_exact("user:")
    sh.child.sendcontrol("c")
    sh.child.expect_exact("Bye")
    sh.child.expect_exact(PROMPT)
    assert sh.status() == 127


@pytest.mark.parametrize("histcontrol", ["ignorespace", "ignoreboth"])
def test_bash_line_left_out_of_history_is_passed_as_its_words(open_shell, recorder, home, histcontrol):
    # The previous entry must not stand in for a line that was not saved,
    # even when it starts with the same command word. Once a line has been
    # left out, no entry can be shown to be the current line any more.
    (home / "a.txt").write_text("x\n")
    sh = open_shell(recorder, env={"HISTCONTROL": histcontrol}, kind_only="bash")
    for typed in ["nosuchcmd first *.txt", " nosuchcmd second  'q'", "nosuchcmd third *.txt"]:
        sh.child.sendline(typed)
        sh.child.expect_exact("Should we start nolu-agent chat?")
        sh.child.sendline("n")
        sh.child.expect_exact(PROMPT)
        assert sh.status() == 127
    assert recorder.calls() == [["not_found", "nosuchcmd first *.txt"],
                                ["not_found", "nosuchcmd second q"],
                                ["not_found", "nosuchcmd third a.txt"]]


# What a distribution's system bashrc may do before the user's rc file runs:
# a bash started with --rcfile still reads it, and this machine's may differ
# from a stock one. The test's rc file reads this stand-in first, so the case
# holds whatever the real one sets.
SYSTEM_BASHRC = r"""PS1='root@vm:~# '
PROMPT_COMMAND='printf "\033]0;title\007"'
HISTCONTROL=ignoredups
HISTSIZE=0
command_not_found_handle() { echo "SYSTEM-BASHRC-HANDLER"; return 127; }
"""


def test_bash_hook_loaded_at_start_up_trusts_history_only_when_every_line_is_saved(
        kind, installed, recorder, home, tmp_path):
    if kind != "bash":
        pytest.skip("a bash case")
    loader = installed / "etc" / "profile.d" / PROFILE_SCRIPT
    system_rc = tmp_path / "system-bashrc"
    system_rc.write_text(SYSTEM_BASHRC)
    inputrc = tmp_path / "inputrc"
    inputrc.write_text("")
    (home / "a.txt").write_text("x\n")
    (home / ".bash_history").write_text("nosuchcmd older\n")
    for histcontrol, expected in [("", "nosuchcmd new *.txt"), ("ignoreboth", "nosuchcmd new a.txt")]:
        rc = tmp_path / "rc"
        # The rc file settles everything the case depends on itself, after
        # whatever system file ran before it.
        rc.write_text(f". {system_rc}\n"
                      "unset -f command_not_found_handle; unset PROMPT_COMMAND\n"
                      f"PS1='{PROMPT}'; HISTCONTROL='{histcontrol}'; HISTSIZE=500; HISTFILE=\"$HOME/.bash_history\"\n"
                      f". {loader}\n")
        env = {"HOME": str(home), "PATH": f"{recorder.bin_dir}:/usr/bin:/bin", "TERM": "dumb",
               "INPUTRC": str(inputrc), **recorder.env}
        child = pexpect.spawn(shell_path("bash"), ["--rcfile", str(rc), "-i"], env=env, cwd=str(home),
                              encoding="utf-8", timeout=20, dimensions=(40, 400))
        try:
            child.expect_exact(PROMPT)
            child.sendline("nosuchcmd new *.txt")
            child.expect_exact("Should we start nolu-agent chat?")
            assert "SYSTEM-BASHRC-HANDLER" not in child.before
            child.sendline("n")
            child.expect_exact(PROMPT)
        finally:
            child.close(force=True)
        assert recorder.calls()[-1] == ["not_found", expected]
