"""Helpers for the shell-integration and packaging tests: installing the build
tree the way `cmake --install` does for a user, and interactive bash or zsh
sessions under a pseudo-terminal with a throwaway HOME."""

import os
import re
import shlex
import shutil
import subprocess
from pathlib import Path

import pexpect

from harness import require_tool

BUILD_DIR = Path(os.environ["NOLU_BUILD_DIR"])
SOURCE_DIR = Path(__file__).resolve().parents[2]
PROMPT = "NOLU-TEST-PS1> "
PROFILE_SCRIPT = "zz-nolu-agent.sh"


def cmake_tool(name):
    """The cmake or cpack that configured the build tree."""
    key = {"cmake": "CMAKE_COMMAND", "cpack": "CMAKE_CPACK_COMMAND"}[name]
    cache = (BUILD_DIR / "CMakeCache.txt").read_text()
    m = re.search(rf"^{key}:INTERNAL=(.+)$", cache, re.M)
    return m.group(1) if m else shutil.which(name)


def install_tree(prefix, destdir=None):
    """`cmake --install` of the build tree; returns the root the files went to."""
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir is not None:
        env["DESTDIR"] = str(destdir)
    subprocess.run([cmake_tool("cmake"), "--install", str(BUILD_DIR), "--prefix", str(prefix)],
                   check=True, capture_output=True, env=env, timeout=120)
    return Path(destdir) if destdir is not None else Path(prefix)


def shell_path(kind):
    return require_tool(kind)


class Shell:
    """An interactive bash or zsh on a pseudo-terminal, with no start-up files
    of the user's, a fixed prompt and history on.

    zsh reads its system zshenv even with -f, and a bash started with
    --rcfile reads the system bashrc, so whatever this machine's /etc holds
    may set the prompt, PATH or key bindings: the prompt and PATH are set
    again by a first typed line, and readline gets an empty inputrc of the
    test's own."""

    def __init__(self, kind, home, path, env=None, timeout=20):
        self.kind = kind
        inputrc = Path(home) / ".nolu-test-inputrc"
        inputrc.touch()
        e = {"HOME": str(home), "PATH": path, "TERM": "dumb", "LANG": "C.UTF-8", "INPUTRC": str(inputrc)}
        e.update(env or {})
        if kind == "bash":
            argv = ["--norc", "--noprofile", "-i"]
        else:
            e["ZDOTDIR"] = str(home)
            argv = ["-f", "-i"]
        self.child = pexpect.spawn(shell_path(kind), argv, env=e, cwd=str(home), encoding="utf-8",
                                   timeout=timeout, dimensions=(40, 400))
        self.child.sendline(set_prompt_line(path))
        self.child.expect_exact(PROMPT)
        if kind == "bash":
            self.run("bind 'set enable-bracketed-paste off'")
        else:
            self.run("unsetopt prompt_sp prompt_cr; unset zle_bracketed_paste")

    def run(self, line):
        """Types a line and returns what was printed before the next prompt."""
        self.child.sendline(line)
        self.child.expect_exact(PROMPT)
        return self.child.before

    def status(self):
        out = self.run('echo "status=$?"')
        return int(re.search(r"status=(\d+)", out).group(1))

    def close(self):
        self.child.close(force=True)


def not_found_message(kind, word):
    """The shell's own words for a missing command (bash puts its name or the
    script's line before them)."""
    return f"{word}: command not found" if kind == "bash" else f"command not found: {word}"


def set_prompt_line(path):
    """A line that sets the test prompt and PATH whatever the start-up files
    did. The prompt is quoted in two pieces, so that the echo of the typed
    line is never taken for the prompt itself."""
    half = len(PROMPT) // 2
    return f"PS1={shlex.quote(PROMPT[:half])}{shlex.quote(PROMPT[half:])}; PATH={shlex.quote(path)}"
