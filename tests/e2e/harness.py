"""Shared helpers for the end-to-end tests: programs run under a pseudo-terminal
with a throwaway HOME, and ways to read what the terminal receives.

Terminal output is full of control sequences (colours, cursor moves, the
bracketed-paste switches readline writes around every prompt), so the
helpers match text with those removed, and `Screen` replays the output the
way a terminal would, for tests about what the user finally sees.
"""

import os
import re
import shutil
import tempfile
import time
import unicodedata

import pexpect
import pytest

BUILD_DIR = os.environ.get("NOLU_BUILD_DIR", "")
AGENT_BIN = os.environ.get("NOLU_AGENT_BIN", "")

# CSI sequences, two-byte escapes (ESC 7, ESC 8, ESC D, ...), OSC strings.
_CONTROL = re.compile(r"\x1b\[[0-?]*[ -/]*[@-~]|\x1b[ -/]*[0-~]|\x1b\][^\x07]*\x07|[\r\x07]")

KEYS = {
    "up": "\x1b[A",
    "down": "\x1b[B",
    "left": "\x1b[D",
    "right": "\x1b[C",
    "home": "\x01",
    "end": "\x05",
    "enter": "\r",
    "ctrl_c": "\x03",
    "ctrl_d": "\x04",
    "ctrl_u": "\x15",
    "backspace": "\x7f",
}


def strip_controls(text):
    """`text` without control sequences and carriage returns."""
    return _CONTROL.sub("", text)


def _strip_with_positions(text):
    """The stripped text, and for each of its characters the index in `text`."""
    plain, where = [], []
    pos = 0
    for match in _CONTROL.finditer(text):
        for i in range(pos, match.start()):
            plain.append(text[i])
            where.append(i)
        pos = match.end()
    for i in range(pos, len(text)):
        plain.append(text[i])
        where.append(i)
    return "".join(plain), where


def require_tool(name):
    """The path of the program `name`. Missing, it skips the test, except in
    CI (CI=true), where the set-up script installs every tool the tests use
    and a missing one is a failure, not a quiet pass."""
    path = shutil.which(name)
    if path is None:
        message = f"{name} is not installed"
        if os.environ.get("CI") == "true":
            pytest.fail(message + " (CI=true: scripts/install-deps.sh should have installed it)")
        pytest.skip(message)
    return path


def helper_program(name):
    path = os.path.join(BUILD_DIR, name)
    assert os.access(path, os.X_OK), f"{path} not built (NOLU_BUILD_DIR={BUILD_DIR!r})"
    return path


def isolated_environment(home):
    """A minimal environment for a program under test: nothing from the real HOME."""
    inputrc = os.path.join(home, ".inputrc")
    with open(inputrc, "w", encoding="utf-8"):
        pass
    env = {
        "HOME": home,
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "TERM": "xterm",
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
        "INPUTRC": inputrc,
    }
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


class TerminalSession:
    """A program running under a pseudo-terminal of `rows` x `cols`.

    `stdin_pipe=True` makes the program's standard input a pipe (written with
    `pipe_write` / `pipe_close`) while the pseudo-terminal stays its
    controlling terminal, the way `producer | program` runs in a shell.
    """

    def __init__(self, argv, rows=24, cols=80, env=None, stdin_pipe=False, timeout=10):
        self.home = tempfile.mkdtemp(prefix="nolu-e2e-home-")
        self.env = isolated_environment(self.home)
        self.env.update(env or {})
        self.raw = ""
        self.mark = 0
        self.timeout = timeout
        self._pipe_write = None
        preexec = None
        if stdin_pipe:
            # A FIFO behaves as a pipe; the child opens it itself, so nothing
            # depends on which descriptors pexpect keeps open across exec.
            fifo = os.path.join(self.home, "stdin.fifo")
            os.mkfifo(fifo)
            self._pipe_write = os.open(fifo, os.O_RDWR)

            def preexec():
                fd = os.open(fifo, os.O_RDONLY)
                os.dup2(fd, 0)
                os.close(fd)

        self.child = pexpect.spawn(
            argv[0], list(argv[1:]), env=self.env, dimensions=(rows, cols),
            encoding="utf-8", codec_errors="replace", timeout=timeout, preexec_fn=preexec)
        self.rows, self.cols = rows, cols

    # -- input ---------------------------------------------------------------
    def send(self, *keys):
        """Sends text and named keys (see KEYS), in order."""
        for key in keys:
            self.child.send(KEYS.get(key, key))

    def pipe_write(self, data):
        os.write(self._pipe_write, data)

    def pipe_close(self):
        if self._pipe_write is not None:
            os.close(self._pipe_write)
            self._pipe_write = None

    # -- output --------------------------------------------------------------
    def _read_more(self, deadline):
        try:
            self.raw += self.child.read_nonblocking(4096, timeout=max(0.0, min(0.2, deadline - time.monotonic())))
        except pexpect.TIMEOUT:
            pass
        except pexpect.EOF:
            return False
        return True

    def expect(self, text, timeout=None):
        """Waits until `text` appears (controls removed) after the last match;
        returns the stripped output up to and including it."""
        deadline = time.monotonic() + (timeout or self.timeout)
        alive = True
        while True:
            plain, where = _strip_with_positions(self.raw[self.mark:])
            found = plain.find(text)
            if found >= 0:
                end = found + len(text)
                self.mark += where[end - 1] + 1
                return plain[:end]
            if not alive or time.monotonic() > deadline:
                raise AssertionError(
                    f"did not see {text!r}; output after last match: {plain!r}")
            alive = self._read_more(deadline)

    def expect_result(self, timeout=None):
        """The text after "RESULT:" on the next result line."""
        self.expect("RESULT:", timeout)
        return self.expect("\n", timeout).rstrip("\n")

    def output_since(self, mark):
        return self.raw[mark:]

    def wait_exit(self, timeout=None):
        """Reads to the end and returns the exit status (or -signal)."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while self._read_more(deadline):
            if time.monotonic() > deadline:
                raise AssertionError("program did not end; output: " + strip_controls(self.raw[self.mark:]))
        self.child.close()
        if self.child.signalstatus is not None:
            return -self.child.signalstatus
        return self.child.exitstatus

    def settle(self, seconds=0.3):
        """Reads whatever arrives within `seconds`."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self._read_more(deadline):
            pass

    def screen(self):
        """What the terminal shows now."""
        screen = Screen(self.rows, self.cols)
        screen.feed(self.raw)
        return screen

    def close(self):
        self.pipe_close()
        if self.child.isalive():
            self.child.terminate(force=True)
        shutil.rmtree(self.home, ignore_errors=True)


def hex_text(data):
    """The driver's hex form of text or bytes."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    return data.hex()


class Screen:
    """A small terminal emulator: enough of VT100/xterm to replay what the
    prompts and readline write (cursor moves, erases, save/restore, scrolling)
    and compare the resulting screen text. Attributes are ignored."""

    def __init__(self, rows, cols):
        self.rows, self.cols = rows, cols
        self.cells = [[" "] * cols for _ in range(rows)]
        self.row = self.col = 0
        self.saved = (0, 0)
        self.cursor_visible = True

    def _scroll_up(self):
        self.cells.pop(0)
        self.cells.append([" "] * self.cols)

    def _line_feed(self):
        if self.row == self.rows - 1:
            self._scroll_up()
        else:
            self.row += 1

    def _put(self, ch):
        width = 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1
        if unicodedata.combining(ch):
            return
        if self.col + width > self.cols:
            self.col = 0
            self._line_feed()
        self.cells[self.row][self.col] = ch
        if width == 2 and self.col + 1 < self.cols:
            self.cells[self.row][self.col + 1] = ""
        self.col += width

    def _csi(self, params, final):
        private = params.startswith("?")
        nums = [int(p) if p.isdigit() else 0 for p in params.lstrip("?").split(";")] if params.lstrip("?") else []
        n = nums[0] if nums else 0
        if private:
            if final in "hl" and 25 in nums:
                self.cursor_visible = final == "h"
            return
        if final == "A":
            self.row = max(0, self.row - max(n, 1))
        elif final == "B":
            self.row = min(self.rows - 1, self.row + max(n, 1))
        elif final == "C":
            self.col = min(self.cols - 1, self.col + max(n, 1))
        elif final == "D":
            self.col = max(0, self.col - max(n, 1))
        elif final == "G":
            self.col = min(self.cols - 1, max(n, 1) - 1)
        elif final == "H":
            self.row = min(self.rows - 1, max(n, 1) - 1)
            self.col = min(self.cols - 1, max(nums[1] if len(nums) > 1 else 1, 1) - 1)
        elif final == "K":
            line = self.cells[self.row]
            if n == 0:
                line[self.col:] = [" "] * (self.cols - self.col)
            elif n == 1:
                line[: self.col + 1] = [" "] * (self.col + 1)
            else:
                line[:] = [" "] * self.cols
        elif final == "J":
            if n == 0:
                self.cells[self.row][self.col:] = [" "] * (self.cols - self.col)
                for r in range(self.row + 1, self.rows):
                    self.cells[r] = [" "] * self.cols
            elif n == 2:
                self.cells = [[" "] * self.cols for _ in range(self.rows)]
        elif final == "P":
            line = self.cells[self.row]
            del line[self.col: self.col + max(n, 1)]
            line.extend([" "] * (self.cols - len(line)))
        elif final == "@":
            line = self.cells[self.row]
            for _ in range(max(n, 1)):
                line.insert(self.col, " ")
            del line[self.cols:]
        # m (colours) and anything else: no effect on the text

    def feed(self, text):
        i = 0
        while i < len(text):
            ch = text[i]
            if ch == "\x1b":
                match = re.compile(r"\[([0-?]*)[ -/]*([@-~])").match(text, i + 1)
                if match:
                    self._csi(match.group(1), match.group(2))
                    i = match.end()
                    continue
                nxt = text[i + 1] if i + 1 < len(text) else ""
                if nxt == "7":
                    self.saved = (self.row, self.col)
                elif nxt == "8":
                    self.row, self.col = self.saved
                elif nxt == "D":
                    self._line_feed()
                elif nxt == "M":
                    self.row = max(0, self.row - 1)
                i += 2
                continue
            if ch == "\r":
                self.col = 0
            elif ch == "\n":
                self._line_feed()
            elif ch == "\b":
                self.col = max(0, self.col - 1)
            elif ch == "\x07":
                pass
            elif ch >= " ":
                self._put(ch)
            i += 1

    def lines(self):
        """The screen's rows, trailing blanks removed, trailing empty rows dropped."""
        out = ["".join(row).rstrip() for row in self.cells]
        while out and not out[-1]:
            out.pop()
        return out

    def cursor(self):
        return self.row, self.col
