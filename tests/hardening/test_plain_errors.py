"""Failures that are not the user's doing reach them as one plain line and the right exit
code, through the real command line; and what a run leaves alone or leaves behind."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from fault_server import FaultServer

ROOT = Path(__file__).resolve().parents[2]
CJK = re.compile(r"[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]")
LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d+ (INFO|WARNING|ERROR)", re.MULTILINE)
CLEARED = ("FILE_TIDY_AI_TIMEOUT", "FILE_TIDY_LOG_LEVEL", "FILE_TIDY_PROGRAM", "OPENAI_API_KEY")


def environment(state: Path, **extra: str) -> dict:
    env = {name: value for name, value in os.environ.items() if name not in CLEARED}
    env.update(PYTHONPATH=os.pathsep.join(sys.path), FILE_TIDY_STATE_DIR=str(state), LANG="C.UTF-8", **extra)
    return env


def tidy(state: Path, *arguments, user: list[str] | None = None, **extra: str) -> subprocess.CompletedProcess:
    command = [*(user or []), sys.executable, "-P", "-m", "lib.tidy_cli", *map(str, arguments)]
    return subprocess.run(command, capture_output=True, text=True, env=environment(state, **extra),
                          stdin=subprocess.DEVNULL, timeout=240)


@pytest.fixture
def inbox(tmp_path):
    folder = tmp_path / "inbox"
    folder.mkdir()
    (folder / "invoice.txt").write_text("Invoice 2024-17\nAmount due: 300 EUR\n", encoding="utf-8")
    (folder / "notes.md").write_text("# Meeting notes\nagenda and action items\n", encoding="utf-8")
    return folder


def assert_plain_refusal(run: subprocess.CompletedProcess, words: str) -> None:
    assert run.returncode == 2, run.stdout + run.stderr
    assert words in run.stderr, run.stderr
    assert "Traceback" not in run.stderr and not re.search(r"\b\w+Error\b", run.stderr), run.stderr


def test_a_deeply_nested_plan_file_is_refused(tmp_path):
    plan = tmp_path / "plan.json"
    plan.write_text("[" * 100_000 + "]" * 100_000)
    assert_plain_refusal(tidy(tmp_path / "state", "apply", plan, "--yes"), "nested too deeply")


def test_an_output_where_no_folder_can_be_made_is_refused_before_the_model_is_asked(tmp_path, inbox):
    server = FaultServer("ok")
    try:
        run = tidy(tmp_path / "state", inbox, "--provider", "local", "--api-base", server.base_url,
                   "--output", "/proc/file-tidy-output", "--yes")
    finally:
        server.close()
    assert_plain_refusal(run, "/proc/file-tidy-output cannot be created")
    assert [request for request in server.requests if request["messages"][-1]["content"] != "ping"] == []


@pytest.mark.skipif(os.geteuid() == 0 and not shutil.which("setpriv"), reason="root needs setpriv to lose its rights")
def test_a_folder_that_cannot_be_read_is_refused(tmp_path):
    closed = tmp_path / "closed"
    closed.mkdir()
    (closed / "a.txt").write_text("hidden from its reader")
    closed.chmod(0)
    # Root reads any folder: the run goes without the rights that let it.
    user = ["setpriv", "--bounding-set=-dac_override,-dac_read_search"] if os.geteuid() == 0 else []
    try:
        assert_plain_refusal(tidy(tmp_path / "state", closed, "--yes", user=user), "cannot read the folder")
    finally:
        closed.chmod(0o700)


@pytest.fixture
def full_state_disk(tmp_path):
    """A state folder on a file system that is full (a small tmpfs, filled up)."""
    mount_point = tmp_path / "full"
    mount_point.mkdir()
    if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(mount_point)],
                                           capture_output=True).returncode != 0:
        pytest.skip("mounting a small tmpfs needs root")
    try:
        (mount_point / "state").mkdir()
        filler = os.open(mount_point / "filler", os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while os.write(filler, b"\0" * 4096):
                pass
        except OSError:
            pass
        finally:
            os.close(filler)
        yield mount_point / "state"
    finally:
        subprocess.run(["umount", "-l", str(mount_point)], capture_output=True)


def test_a_full_state_disk_lets_a_dry_run_go_on_and_refuses_to_apply_without_a_journal(full_state_disk, inbox):
    dry = tidy(full_state_disk, inbox, "--dry-run")
    assert dry.returncode == 0, dry.stderr
    assert "invoice.txt" in dry.stdout and "Traceback" not in dry.stderr
    applied = tidy(full_state_disk, inbox, "--yes")
    assert_plain_refusal(applied, "nothing was changed")
    assert "journal" in applied.stderr
    assert not inbox.with_name("inbox_tidied").exists()


def test_without_verbose_stderr_holds_the_tools_lines_only_and_an_english_run_no_chinese(tmp_path, inbox):
    (inbox / "~$draft.docx").write_bytes(b"PK\x03\x04" + b"\0" * 100)  # an office lock file: the engine's own reason
    server = FaultServer("server_error")
    try:
        quiet = tidy(tmp_path / "state", inbox, "--provider", "local", "--api-base", server.base_url, "--dry-run")
        verbose = tidy(tmp_path / "state", inbox, "--provider", "local", "--api-base", server.base_url, "--dry-run",
                       "-v")
    finally:
        server.close()
    assert quiet.returncode != 0 and "HTTP 503" in quiet.stderr
    assert not LOG_LINE.search(quiet.stderr), quiet.stderr
    assert not CJK.search(quiet.stdout + quiet.stderr), quiet.stdout + quiet.stderr
    assert LOG_LINE.search(verbose.stderr), "-v shows the log"
    ok = tidy(tmp_path / "state", inbox, "--dry-run")
    assert ok.returncode == 0 and "temporary file" in ok.stdout, ok.stdout
    assert not CJK.search(ok.stdout + ok.stderr), ok.stdout + ok.stderr


def test_the_checkpoint_and_its_write_ahead_files_are_private_while_a_run_goes(tmp_path):
    script = ("import os, sys\nos.umask(0o022)\nfrom lib import task_checkpoint\n"
              "connection = task_checkpoint._connect()\n"
              "connection.execute('CREATE TABLE IF NOT EXISTS probe (x)'); connection.execute('INSERT INTO probe VALUES (1)')\n"
              "connection.commit()\n"
              "path = task_checkpoint.database_path()\n"
              "print(' '.join(oct(os.stat(str(path) + suffix).st_mode & 0o777) for suffix in ('', '-wal', '-shm')))\n")
    run = subprocess.run([sys.executable, "-P", "-c", script], capture_output=True, text=True,
                         env=environment(tmp_path / "state"), timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["0o600"] * 3


def test_the_hints_name_the_command_as_it_was_started(tmp_path, inbox):
    run = subprocess.run([str(ROOT / "scripts" / "tidy"), str(inbox), "--yes"], capture_output=True, text=True,
                         env=environment(tmp_path / "state"), stdin=subprocess.DEVNULL, timeout=240)
    assert run.returncode == 0, run.stderr
    assert f"To undo: {ROOT / 'scripts' / 'tidy'} undo " in run.stdout, run.stdout


@pytest.mark.parametrize("names, left_alone, reason", [
    (["movie.mkv", "movie.mkv.aria2"], {"movie.mkv", "movie.mkv.aria2"}, "a file in progress"),
    (["notes.txt", "notes.txt.kate-swp"], {"notes.txt", "notes.txt.kate-swp"}, "a file in progress"),
    (["report.pdf", "report.pdf.part"], {"report.pdf", "report.pdf.part"}, "a file in progress"),
    (["movie.mkv", "other.mkv.aria2"], {"other.mkv.aria2"}, "a file in progress"),
])
def test_files_still_being_written_are_left_alone(tmp_path, names, left_alone, reason):
    from lib.cli.scan import collect_files

    for name in names:
        (tmp_path / name).write_text("something to read, long enough\n")
    inventory = collect_files([tmp_path], recursive=False, output=None)
    assert {Path(entry["path"]).name for entry in inventory.left_alone} == left_alone
    assert all(entry["reason"].startswith(reason) for entry in inventory.left_alone)
    assert {Path(path).name for path in inventory.files} == set(names) - left_alone


@pytest.mark.parametrize("content, blank", [
    (b"", True), (b" \n\t\n", True), (b"\x00\x01\x02", True), (b"\n" * 64, True),
    (b"a", False), (b"42", False), ("发票".encode(), False), (b" " * 65, False), (b"\x00" * 100, False),
])
def test_empty_and_tiny_files_without_a_word_are_left_alone_before_any_request(tmp_path, content, blank):
    from lib.cli.scan import EMPTY, collect_files

    (tmp_path / "file.txt").write_bytes(content)
    inventory = collect_files([tmp_path], recursive=False, output=None)
    assert ([entry["reason"] for entry in inventory.left_alone] == [EMPTY]) is blank
    assert (inventory.files == []) is blank
