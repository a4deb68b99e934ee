"""The whole command against a model server that fails or answers with hostile names.

Each run moves and renames a few files with `--move --rename`, then takes an inventory of
everything under the test's folder: every original file is in exactly one place, whole,
either left in the source or inside the output; the file that was in the output before is
untouched; and neither the key nor the address's password appears in any output, file
name, log or state file.
"""

from __future__ import annotations

import hashlib
import os
import subprocess
import sys
import unicodedata
from pathlib import Path

import pytest

from fault_server import TRANSPORT_MODES, FaultServer

KEY = "sk-hardening-Zq8XwV3nTb61"
PASSWORD = "pw-Kd93-hardening"
SOURCES = {
    "invoice.txt": "Invoice number 2024-001\nAmount due: 300 EUR\n",
    "letter.txt": "Dear Ms Smith,\nthank you for your letter of 3 May.\n",
    "notes.md": "# Meeting notes\nProject Apollo kickoff, agenda and action items\n",
    "prices.csv": "name,price\napple,3\npear,4\n",
    "script.py": "def main():\n    print('hello')\n",
}
EXISTING = ("existing", "existing.txt")  # a file already in the output: category folder, name
TAKEN = "taken"  # a regular file at the top of the output, where a category folder may want to be
KEY_VARIABLES = {"OPENAI_API_KEY", "DEEPSEEK_API_KEY", "DASHSCOPE_API_KEY", "QWEN_API_KEY",
                 "FILE_TIDY_LOCAL_API_BASE", "FILE_TIDY_LOCAL_MODEL"}
HOSTILE_NAMES = {
    "parent_path": "../x",
    "absolute_path": "/abs",
    "device_name": "CON",
    "device_name_with_extension": "NUL.txt",
    "separator": "a/b",
    "parent_folder": "..",
    "nul_character": "in\x00voice",
    "newline": "first\nsecond",
    "backslash": "a\\b",
    "300_characters": "n" * 300,
    "90_cjk_characters": "发票" * 45,
    "right_to_left_override": "invoice\u202etxt.exe",
    "zero_width": "re\u200bport\u200d",
    "only_spaces": "   ",
    "same_for_every_file": "report",
    "equal_to_an_existing_file": EXISTING[0],
    "category_equal_to_an_existing_file": TAKEN,
    "terminal_escape": "\x1b]0;owned\x07\x1b[2Jred",
    "echoed_key": KEY,
    "echoed_password": PASSWORD + " " + KEY,
    "echoed_key_cut_short": KEY[:-3],
    "echoed_key_tail": "tail " + KEY[-16:],
    "echoed_key_middle": "x" + KEY[5:15] + "y",
    "echoed_password_piece": "p" + PASSWORD[1:11],
}
# Names that must be cut to fit (255 bytes, extension kept) or shown as they read.
AWKWARD_NAMES = ["300_characters", "90_cjk_characters", "right_to_left_override", "zero_width"]


def tidy_command(folder: Path, api_base: str) -> list[str]:
    """The command line of every run here."""
    return [sys.executable, "-P", "-m", "lib.tidy_cli", str(folder),
            "--provider", "local", "--api-base", api_base, "--move", "--rename", "--yes"]


def run_tidy(tmp_path: Path, folder: Path, api_base: str, key: str = KEY) -> subprocess.CompletedProcess:
    env = {name: value for name, value in os.environ.items() if name not in KEY_VARIABLES}
    env.update(PYTHONPATH=os.pathsep.join(sys.path), FILE_TIDY_STATE_DIR=str(tmp_path / "state"),
               FILE_TIDY_LOCAL_API_KEY=key, FILE_TIDY_AI_TIMEOUT="2")
    return subprocess.run(tidy_command(folder, api_base), capture_output=True, text=True, env=env, timeout=180)


def inventory(root: Path, skip: Path) -> dict[Path, tuple[int, str]]:
    """Every file below `root` (but not below `skip`): its size and content hash."""
    found = {}
    for current, folders, files in os.walk(root):
        folders[:] = [name for name in folders if Path(current, name) != skip]
        for name in folders + files:
            path = Path(current, name)
            assert not path.is_symlink(), f"a link was made: {path}"
        for name in files:
            path = Path(current, name)
            data = path.read_bytes()
            found[path] = (len(data), hashlib.sha256(data).hexdigest())
    return found


def check_every_file_in_one_place(before, after, source: Path, output: Path, existing: list[Path]) -> None:
    where = {}
    for path, identity in after.items():
        where.setdefault(identity, []).append(path)
    known = set(before.values())
    unknown = [path for path, identity in after.items() if identity not in known]
    assert not unknown, f"files that are no original (partial or changed): {unknown}"
    lost = [path for path, identity in before.items() if identity not in where]
    assert not lost, f"lost: {lost}"
    duplicated = {str(paths[0]): paths for paths in where.values() if len(paths) > 1}
    assert not duplicated, f"duplicated: {duplicated}"
    overwritten = [path for path in existing if after.get(path) != before[path]]
    assert not overwritten, f"files already in the output were overwritten: {overwritten}"
    outside = [path for path in after if not (path.is_relative_to(source) or path.is_relative_to(output))]
    assert not outside, f"outside the source and the output: {outside}"
    resolved = output.resolve()
    assert all(path.resolve().is_relative_to(resolved) for path in after if path.is_relative_to(output))


def secret_pieces(*secrets: str) -> set[str]:
    """Every run of eight characters of the secrets: none may be shown or stored."""
    return {secret[at:at + 8] for secret in secrets for at in range(len(secret) - 7)}


def check_no_secret_anywhere(tmp_path: Path, run: subprocess.CompletedProcess) -> None:
    texts = [run.stdout, run.stderr]
    for path in tmp_path.rglob("*"):
        texts.append(str(path))
        if path.is_file() and path.is_relative_to(tmp_path / "state"):
            texts.append(path.read_bytes().decode("utf-8", "replace"))
    for piece in secret_pieces(KEY, PASSWORD):
        leaks = [text[max(text.find(piece) - 80, 0):text.find(piece) + 80] for text in texts if piece in text]
        assert not leaks, f"{piece!r} of a secret shown or stored: {leaks}"


def write_files(root: Path, texts: dict[str, str]) -> None:
    for relative, text in texts.items():
        (root / relative).parent.mkdir(parents=True, exist_ok=True)
        (root / relative).write_text(text, encoding="utf-8")


@pytest.fixture
def folder(tmp_path):
    write_files(tmp_path / "inbox", SOURCES)
    write_files(tmp_path / "inbox_tidied", {f"{EXISTING[0]}/{EXISTING[1]}": "was here first\n",
                                            TAKEN: "a file, not a folder\n"})
    return tmp_path / "inbox"


def run_against(tmp_path: Path, folder: Path, server: FaultServer, user_info: str = "") -> subprocess.CompletedProcess:
    output = folder.with_name(folder.name + "_tidied")
    existing = [output / EXISTING[0] / EXISTING[1], output / TAKEN]  # made by the `folder` fixture
    before = inventory(tmp_path, tmp_path / "state")
    api_base = server.base_url.replace("http://", f"http://{user_info}@") if user_info else server.base_url
    try:
        run = run_tidy(tmp_path, folder, api_base)
    finally:
        server.close()
    after = inventory(tmp_path, tmp_path / "state")
    check_every_file_in_one_place(before, after, folder, output, existing)
    check_no_secret_anywhere(tmp_path, run)
    assert "Traceback" not in run.stderr, run.stderr
    return run


def test_a_well_behaved_server_gets_every_file_placed(tmp_path, folder):
    run = run_against(tmp_path, folder, FaultServer("ok"))
    assert run.returncode == 0, run.stderr
    assert list(folder.iterdir()) == [], run.stdout


def test_a_key_that_would_add_a_header_stops_the_run_before_any_request(tmp_path, folder):
    server = FaultServer("ok")
    try:
        run = run_tidy(tmp_path, folder, server.base_url, key=KEY + "\r\nX-Injected: yes")
    finally:
        server.close()
    assert run.returncode != 0 and "control character" in run.stderr
    assert server.requests == []
    assert sorted(path.name for path in folder.iterdir()) == sorted(SOURCES)


@pytest.mark.parametrize("mode", TRANSPORT_MODES)
def test_failing_server_loses_and_leaks_nothing(tmp_path, folder, mode):
    server = FaultServer(mode)
    run = run_against(tmp_path, folder, server)
    assert len(server.requests) > 1, "the fault was never met"
    if mode == "rate_limited":  # retried after the pause, then answered
        assert run.returncode == 0 and list(folder.iterdir()) == [], run.stdout + run.stderr
    if mode == "server_error":  # an outage is a failure that names the provider's error
        assert run.returncode != 0 and "HTTP 503: upstream unavailable" in run.stderr.splitlines()[-1]


@pytest.mark.parametrize("label", HOSTILE_NAMES)
def test_hostile_names_land_inside_the_output_without_overwriting(tmp_path, folder, label):
    name = HOSTILE_NAMES[label]
    server = FaultServer("name:" + label, names=lambda user: name)
    run_against(tmp_path, folder, server, user_info=f"tidy:{PASSWORD}" if "password" in label else "")
    if name.startswith("/"):
        assert not os.path.lexists(name)


@pytest.mark.parametrize("label", AWKWARD_NAMES)
def test_names_from_awkward_answers_fit_and_read_as_they_are(tmp_path, folder, label):
    name = HOSTILE_NAMES[label]
    run_against(tmp_path, folder, FaultServer("name:" + label, names=lambda user: name))
    assert list(folder.iterdir()) == [], "every file is placed"
    output = folder.with_name(folder.name + "_tidied")
    already_there = {output / EXISTING[0] / EXISTING[1], output / TAKEN}
    placed = [path for path in output.rglob("*") if path.is_file() and path not in already_there]
    assert sorted(path.suffix for path in placed) == sorted(Path(name).suffix for name in SOURCES)
    for path in placed:
        for part in path.relative_to(output).parts:
            assert len(part.encode()) <= 255
            assert not any(unicodedata.category(c) == "Cf" for c in part), f"invisible characters in {part!r}"


def test_what_the_command_prints_holds_no_terminal_controls(tmp_path, folder):
    name = HOSTILE_NAMES["terminal_escape"]
    run = run_against(tmp_path, folder, FaultServer("name:terminal_escape", names=lambda user: name))
    printed = run.stdout + run.stderr
    assert not [c for c in printed if unicodedata.category(c) == "Cc" and c not in "\n\t"], printed
