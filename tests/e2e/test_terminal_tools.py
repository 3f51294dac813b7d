"""The terminal tools driven for real: the terminal_driver helper program runs
one TerminalTools operation under a pseudo-terminal, keys are typed into it,
and its RESULT lines (texts in hex) and the screen are checked."""

import os
import re
import signal
import subprocess
import time

import pytest

from harness import TerminalSession, helper_program, hex_text, strip_controls, isolated_environment

VALIDATOR_MESSAGE = "Please enter a non-empty value, enter 'exit' or Ctrl + C to exit."


@pytest.fixture
def terminal():
    """Starts programs under pseudo-terminals and closes them after the test."""
    sessions = []

    def start(argv, **kwargs):
        session = TerminalSession(argv, **kwargs)
        sessions.append(session)
        return session

    yield start
    for session in sessions:
        session.close()


@pytest.fixture
def driver(terminal):
    """Runs terminal_driver with the given arguments."""
    return lambda *args, **kwargs: terminal([helper_program("terminal_driver"), *args], **kwargs)


@pytest.fixture
def shell(terminal):
    """Runs a shell line, with $DRIVER naming terminal_driver."""
    return lambda line, **kwargs: terminal(
        ["/bin/sh", "-c", line], env={"DRIVER": helper_program("terminal_driver")}, **kwargs)


def driver_pid(session):
    session.expect("PID:")
    return int(session.expect("\n").strip())


# -- the chat input prompt ----------------------------------------------------

def test_user_input_refuses_blank_input_and_keeps_the_prompt_open(driver):
    s = driver("user_input")
    s.expect("user:")
    s.send("  ", "enter")
    s.expect(VALIDATOR_MESSAGE)
    s.settle()
    lines = s.screen().lines()
    # The message sits under the kept input; the cursor stays at its end.
    assert lines[-3:] == ["user:", "", VALIDATOR_MESSAGE]
    assert s.screen().cursor() == (len(lines) - 2, 2)
    assert "RESULT" not in strip_controls(s.raw)

    s.send("\u3000", "enter")  # an ideographic space is blank too
    s.expect(VALIDATOR_MESSAGE)
    s.send("hi", "enter")
    assert s.expect_result() == "user_input:value:" + hex_text("  \u3000hi")
    # The message is gone once the user typed on.
    assert VALIDATOR_MESSAGE not in s.screen().lines()
    assert s.wait_exit() == 0


@pytest.mark.parametrize("keys, typed", [
    (["hello"], "hello"),
    (["wrld", "home", "right", "o", "end", "!"], "world!"),           # cursor motion
    (["abc def", "\x17", "xyz"], "abc xyz"),                          # Ctrl+W deletes a word
    (["你好", "backspace", "们"], "你们"),                               # multibyte editing
    (["  exit  "], "  exit  "),                                      # returned untrimmed
])
def test_user_input_returns_the_edited_line(driver, keys, typed):
    s = driver("user_input")
    s.expect("user:")
    s.send(*keys, "enter")
    assert s.expect_result() == "user_input:value:" + hex_text(typed)
    assert s.wait_exit() == 0


@pytest.mark.parametrize("keys", [["ctrl_c"], ["ctrl_d"], ["some text", "ctrl_c"], [" ", "enter", "ctrl_c"]])
def test_user_input_cancel_returns_none(driver, keys):
    s = driver("user_input")
    s.expect("user:")
    s.settle(0.2)
    s.send(*keys)
    assert s.expect_result() == "user_input:none"
    assert s.wait_exit() == 0
    # The next output starts on a line of its own, and no message is left over.
    lines = s.screen().lines()
    assert lines[-1] == "RESULT:user_input:none"
    assert VALIDATOR_MESSAGE not in lines


# -- the command menu ---------------------------------------------------------

def test_menu_is_redrawn_in_place_and_edit_is_prefilled(driver):
    s = driver("choice", "ls -la /tmp")
    s.expect("Exit")
    s.settle(0.2)
    assert s.screen().lines()[-4:] == [
        "Choose a command:", "> ls -la /tmp", "  Edit command before execute", "  Exit"]
    assert not s.screen().cursor_visible

    s.send("down", "down", "up")
    s.settle()
    screen = s.screen()
    assert screen.lines()[-4:] == [
        "Choose a command:", "  ls -la /tmp", "> Edit command before execute", "  Exit"]
    assert screen.lines().count("Choose a command:") == 1
    assert "\x1b[2J" not in s.raw  # the screen is never cleared

    s.send("enter")
    s.expect("Edit Prompt: ls -la /tmp")
    s.settle(0.2)
    assert s.screen().cursor_visible
    assert s.screen().lines()[-2:] == ["Choose a command: Edit command before execute", "Edit Prompt: ls -la /tmp"]
    s.send("backspace" , "backspace", "backspace", "backspace", "/var", "enter")
    s.expect("Confirm: (Y/n)")
    s.send("enter")
    assert s.expect_result() == "choice:true:" + hex_text("ls -la /var")
    assert s.wait_exit() == 0


def test_keys_typed_ahead_of_a_prompt_are_dropped(driver):
    s = driver("choice", "ls")
    s.expect("Exit")
    # One burst: the menu takes its keys, the rest was typed before the edit
    # prompt was on screen and must not reach it, nor "Confirm:".
    s.child.send("\x1b[B\r" "\x05 -l\r" "y")  # one write: all of it queued at once
    s.expect("Edit Prompt: ls")
    s.settle(0.5)
    assert "RESULT" not in strip_controls(s.raw)
    s.send("enter")
    s.expect("Confirm: (Y/n)")
    s.settle(0.3)
    assert "RESULT" not in strip_controls(s.raw)
    s.send("n", "enter")
    assert s.expect_result() == "choice:false:" + hex_text("ls")
    assert s.wait_exit() == 0


@pytest.mark.parametrize("suggestion, keys", [
    ("ls", ["down", "down", "enter"]),
    ("ls", ["up", "enter"]),             # the choice wraps around
    ("ls", ["\x1bOB", "\x1bOB", "enter"]),  # arrows in application cursor mode
    ("Exit", ["enter"]),                 # compared by text: the suggestion is Exit
])
def test_menu_exit_returns_exit_without_confirmation(driver, suggestion, keys):
    s = driver("choice", suggestion)
    s.expect("Exit")
    s.send(*keys)
    assert s.expect_result() == "choice:false:" + hex_text("Exit")
    assert "Confirm" not in strip_controls(s.raw)
    assert s.wait_exit() == 0


@pytest.mark.parametrize("key", ["ctrl_c", "ctrl_d"])
def test_menu_cancel_raises_interrupt_and_restores_the_terminal(shell, key):
    s = shell('stty -g; "$DRIVER" choice ls; stty -g')
    before = s.expect("\n").strip()
    s.expect("Exit")
    s.send(key)
    assert s.expect_result() == "interrupt"
    after = s.expect("\n").strip()
    assert after == before
    assert s.wait_exit() == 0
    assert s.screen().cursor_visible


@pytest.mark.parametrize("keys, expected", [
    (["enter"], True),
    (["y", "enter"], True),
    (["n", "y", "enter"], True),  # the last y or n typed is the answer
    (["n", "enter"], False),
    (["n", "backspace", "enter"], True),  # Backspace takes it back: the default
    (["x", "ctrl_c"], False),  # other keys are ignored; Ctrl+C declines
    (["ctrl_d"], False),
])
def test_menu_confirmation_decides_whether_to_run(driver, keys, expected):
    s = driver("choice", "rm -rf build")
    s.expect("Exit")
    s.send("enter")
    s.expect("Confirm: (Y/n)")
    s.send(*keys)
    assert s.expect_result() == f"choice:{'true' if expected else 'false'}:" + hex_text("rm -rf build")
    assert s.wait_exit() == 0


def test_menu_edit_cleared_to_empty_is_accepted(driver):
    s = driver("choice", "ls")
    s.expect("Exit")
    s.send("down", "enter")
    s.expect("Edit Prompt: ls")
    s.send("ctrl_u", "enter")
    s.expect("Confirm:")
    s.send("y", "enter")
    assert s.expect_result() == "choice:true:"
    assert s.wait_exit() == 0


def test_menu_cancelled_edit_declines_without_confirmation(driver):
    s = driver("choice", "ls")
    s.expect("Exit")
    s.send("down", "enter")
    s.expect("Edit Prompt: ls")
    s.send("ctrl_c")
    assert s.expect_result() == "choice:false:"
    assert "Confirm" not in strip_controls(s.raw)
    assert s.wait_exit() == 0


def test_menu_cuts_long_items_to_the_terminal_width(driver):
    suggestion = "echo " + "x" * 100 + "\nrm -rf /tmp/y"
    s = driver("choice", suggestion, cols=40)
    s.expect("Exit")
    s.settle(0.2)
    lines = s.screen().lines()
    # Each line keeps off the last column: 2 + 37 cells.
    assert lines[-4:-2] == ["Choose a command:", "> echo " + "x" * 29 + "..."]
    assert lines[-2:] == ["  Edit command before execute", "  Exit"]
    s.send("down", "up", "down")
    s.settle(0.2)
    assert s.screen().lines()[-4:] == [
        "Choose a command:", "  echo " + "x" * 29 + "...", "> Edit command before execute", "  Exit"]
    s.send("ctrl_c")
    assert s.expect_result() == "interrupt"


# -- yes/no -------------------------------------------------------------------

@pytest.mark.parametrize("default, shown, keys, expected", [
    ("yes", "(Y/n)", ["enter"], "true"),
    ("no", "(y/N)", ["enter"], "false"),
    ("no", "(y/N)", ["Y"], "true"),
    ("yes", "(Y/n)", ["q", "N"], "false"),
    ("yes", "(Y/n)", ["ctrl_c"], "none"),
    ("no", "(y/N)", ["ctrl_d"], "none"),
])
def test_confirm(driver, default, shown, keys, expected):
    s = driver("confirm", "Start a chat?", default)
    s.expect(f"Start a chat? {shown} ")
    s.send(*keys)
    assert s.expect_result() == "confirm:" + expected
    assert s.wait_exit() == 0


# -- piped input --------------------------------------------------------------

PIPED = b"abc\n" + bytes(range(256)) + b"\r\n\xe4\xbd\xa0 no final newline"


def test_piped_input_is_returned_exactly_and_prompts_then_read_the_terminal(driver):
    s = driver("stdin-then-user_input", stdin_pipe=True)
    s.pipe_write(PIPED)
    s.pipe_close()
    assert s.expect_result() == "stdin:" + PIPED.hex()
    assert s.expect_result() == "stdin-again:"
    s.expect("user:")
    s.send("typed at the keyboard", "enter")
    assert s.expect_result() == "user_input:value:" + hex_text("typed at the keyboard")
    # A command run afterwards reads the drained pipe, not the keyboard.
    s.expect("SHELL-STDIN-BYTES:0")
    assert s.wait_exit() == 0


def test_ctrl_c_while_waiting_for_piped_input_interrupts(driver):
    s = driver("stdin-then-user_input", stdin_pipe=True)
    s.pipe_write(b"partial")
    driver_pid(s)  # printed once the SIGINT handler is in place
    s.send("ctrl_c")
    assert s.expect_result() == "interrupt"
    assert s.wait_exit() == 0


def test_without_a_terminal_the_prompt_fails_instead_of_hanging(tmp_path):
    proc = subprocess.run(
        [helper_program("terminal_driver"), "stdin-then-user_input"], input=b"xyz",
        capture_output=True, timeout=20, start_new_session=True, env=isolated_environment(str(tmp_path)))
    lines = proc.stdout.decode().splitlines()
    assert lines[:2] == ["RESULT:stdin:" + b"xyz".hex(), "RESULT:stdin-again:"]
    assert re.fullmatch(r"RESULT:error:cannot open /dev/tty: .+", lines[2])


# -- terminal state on the way out ---------------------------------------------

@pytest.mark.parametrize("operation, ready, sig", [
    ("choice ls", "Exit", signal.SIGTERM),
    ("choice ls", "Exit", signal.SIGHUP),
    ("user_input", "user:", signal.SIGTERM),
    ("confirm Sure?", "(Y/n)", signal.SIGTERM),
])
def test_signals_restore_the_terminal_before_ending(shell, operation, ready, sig):
    s = shell(f'stty -g; "$DRIVER" {operation}; echo "status=$?"; stty -g')
    before = s.expect("\n").strip()
    pid = driver_pid(s)
    s.expect(ready)
    s.settle(0.2)
    mark = s.mark
    os.kill(pid, sig)
    s.expect(f"status={128 + sig}\n")
    after = s.expect("\n").strip()
    assert after == before
    tail = s.output_since(mark)
    if operation.startswith("choice"):
        assert "\x1b[?25h" in tail
    assert s.wait_exit() == 0


def test_echo_works_again_after_the_prompts(shell):
    s = shell('"$DRIVER" choice ls; read -r line; echo "got=$line"')
    s.expect("Exit")
    s.send("enter")
    s.expect("Confirm:")
    s.send("n", "enter")
    s.expect("RESULT:")
    s.send("visible\r")
    s.expect("visible")  # echoed by the terminal in its normal mode
    s.expect("got=visible")
    assert s.wait_exit() == 0


# -- output and spinner ---------------------------------------------------------

@pytest.mark.parametrize("force", [True, False])
def test_print_writes_colours_and_line_ends_to_standard_output(tmp_path, force):
    env = isolated_environment(str(tmp_path))
    if force:
        env["CLICOLOR_FORCE"] = "1"  # a pipe gets colour only when forced
    proc = subprocess.run([helper_program("terminal_driver"), "print-colours"],
                          capture_output=True, timeout=20, env=env)
    if force:
        assert proc.stdout == (
            b"plain\n"
            b"\x1b[92mgreen\x1b[0m\n"
            b"\x1b[2mweak\x1b[0m"
            b"\x1b[91m|red\x1b[0m<end>\n"
            b"\x1b[93myellow\x1b[0m\n"
            b"\x1b[94mblue\x1b[0m\n")
    else:
        assert proc.stdout == b"plain\ngreen\nweak|red<end>\nyellow\nblue\n"


def test_spinner_animates_on_a_terminal_and_leaves_a_clean_line(driver):
    s = driver("spin", "1.0")
    s.expect("DONE")
    frames = re.findall(r"\rProcessing\.\.\. (.)", s.raw)
    assert len(frames) >= 3
    assert frames == ["|/-\\"[i % 4] for i in range(len(frames))]  # one spinner, in order
    assert s.raw.count("\r" + " " * 15 + "\r") == 1
    assert s.wait_exit() == 0
    lines = s.screen().lines()
    assert lines[-1] == "DONE"
    assert not any("Processing" in line for line in lines)


def test_spinner_draws_nothing_when_output_is_not_a_terminal(tmp_path):
    started = time.monotonic()
    proc = subprocess.run([helper_program("terminal_driver"), "spin", "0.5"],
                          capture_output=True, timeout=20, env=isolated_environment(str(tmp_path)))
    assert proc.stdout == b"DONE\n"
    assert time.monotonic() - started < 10
