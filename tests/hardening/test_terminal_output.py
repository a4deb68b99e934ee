"""What reaches a terminal, stderr and the log: the user's own file names and a server's
error texts, with characters a terminal acts on (escape sequences, C1 controls, bidi
overrides) written as escapes, and no piece of a key; JSON output stays exact."""

from __future__ import annotations

import json
import os
import subprocess
import sys
from pathlib import Path
from typing import Callable

import pytest
import terminal

from fault_server import ERROR_CONTROLS, FaultServer
from test_hostile_model_server import KEY, KEY_VARIABLES, secret_pieces

# Bytes no shown text may hold raw (as UTF-8): OSC/CSI starts, BEL, C1 CSI, RLO, zero width.
RAW_CONTROLS = ("\x1b]", "\x1b[2J", "\x07", "\x9b", "\u202e", "\u200b")
NAMES = {
    "window title": "\x1b]0;pwned\x07.txt",
    "c1 control": "report\x9b31m.txt",
    "right to left": "invoice\u202etxt.exe",
    "zero width": "pay\u200bslip.txt",
}
ESCAPED = {"window title": "\\e]0;pwned\\a.txt", "c1 control": "report\\x9b31m.txt",
           "right to left": "invoice\\u202etxt.exe", "zero width": "pay\\u200bslip.txt"}


def environment(tmp_path: Path, key: str = "") -> dict:
    env = {name: value for name, value in os.environ.items() if name not in KEY_VARIABLES}
    env.update(PYTHONPATH=os.pathsep.join(sys.path), FILE_TIDY_STATE_DIR=str(tmp_path / "state"),
               XDG_CONFIG_HOME=str(tmp_path / "config-home"), FILE_TIDY_AI_TIMEOUT="5")
    if key:
        env["FILE_TIDY_LOCAL_API_KEY"] = key
    return env


def command(*arguments) -> list[str]:
    return [sys.executable, "-P", "-m", "lib.tidy_cli", *map(str, arguments)]


def run_on_pty(tmp_path: Path, arguments, answer: tuple[bytes, bytes | Callable[[], bytes]],
               timeout: float = 180) -> tuple[int, str]:
    """The command on a terminal of 40 lines and 200 columns, `answer` typed when its
    question appears; returns (exit code, everything the terminal received)."""
    code, received = terminal.run_on_pty(command(*arguments), environment(tmp_path), [answer], size=(40, 200),
                                         timeout=timeout)
    return code, received.decode("utf-8", "replace")


def raw_controls_in(text: str) -> list[str]:
    return [control for control in RAW_CONTROLS if control in text]


def test_file_names_in_the_plan_table_and_the_question_are_shown_escaped(tmp_path):
    source = tmp_path / "inbox"
    source.mkdir()
    for name in NAMES.values():
        (source / name).write_text("Meeting minutes: agenda and budget\n")
    code, shown = run_on_pty(tmp_path, [source, "--move"], (b"[y/N]", b"n\n"))
    assert code == 0, shown
    assert "Apply this plan" in shown
    assert raw_controls_in(shown) == [], shown
    for label, escaped in ESCAPED.items():
        assert escaped in shown, (label, shown)
    assert sorted(path.name for path in source.iterdir()) == sorted(NAMES.values())

    # JSON keeps every name exact (escaped the JSON way), and so decodes to the real names.
    run = subprocess.run(command(source, "--dry-run", "--format", "json"), capture_output=True, text=True,
                         env=environment(tmp_path), timeout=180)
    assert run.returncode == 0, run.stderr
    assert raw_controls_in(run.stdout) == []
    sources = {Path(operation["source"]).name for operation in json.loads(run.stdout)["plan"]["operations"]}
    assert sources == set(NAMES.values())


@pytest.fixture
def careless_server():
    server = FaultServer("echo_key_error")
    yield server
    server.close()


def check_shown_safely(*texts: str) -> None:
    for text in texts:
        assert raw_controls_in(text) == [], text
        assert [piece for piece in secret_pieces(KEY) if piece in text] == [], text


def test_a_servers_error_text_reaches_stderr_the_log_and_providers_escaped_and_without_key_pieces(
        tmp_path, careless_server):
    source = tmp_path / "inbox"
    source.mkdir()
    (source / "notes.txt").write_text("Meeting minutes: agenda and budget\n")
    base = ["--provider", "local", "--api-base", careless_server.base_url]
    env = environment(tmp_path, KEY)
    run = subprocess.run(command(source, *base, "--yes"), capture_output=True, text=True, env=env, timeout=180)
    assert run.returncode != 0 and "Incorrect API key" in run.stderr, run.stderr
    assert "\\e]0;pwned\\a" in run.stderr
    log = (tmp_path / "state" / "file-tidy.log").read_text(encoding="utf-8", errors="replace")

    providers = subprocess.run(command("providers", *base), capture_output=True, text=True, env=env, timeout=180)
    assert "Incorrect API key" in providers.stdout, providers.stdout + providers.stderr
    check_shown_safely(run.stdout, run.stderr, log, providers.stdout, providers.stderr)

    listed = subprocess.run(command("providers", *base, "--format", "json"), capture_output=True, text=True,
                            env=env, timeout=180)
    check_shown_safely(listed.stdout)
    local = next(row for row in json.loads(listed.stdout) if row["name"] == "local")
    assert ERROR_CONTROLS in local["test"]  # exact once decoded
    assert careless_server.requests, "the server was asked"
