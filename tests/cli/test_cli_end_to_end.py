"""The organize command against the real engine and the built-in offline model."""

import json
import os
import signal
import sqlite3
import subprocess
import threading
import time

import pytest

from conftest import CATEGORY, SOURCES, UNSUPPORTED, cli_environment, command, inventory, run_cli


def placed_files(output):
    return sorted(path for path in output.rglob("*") if path.is_file())


def test_dry_run_shows_the_plan_by_category_and_changes_nothing(tmp_path, folder):
    (folder / ".hidden.txt").write_text("h")
    (folder / "link.txt").symlink_to(folder / "notes.md")
    os.mkfifo(folder / "pipe")
    (folder / "loose").mkdir()
    output = folder.with_name("inbox_tidied")
    before = inventory(folder)
    run = run_cli(tmp_path, folder, "--dry-run")
    assert run.returncode == 0, run.stderr
    assert inventory(folder) == before and not output.exists()
    for name in SOURCES:
        assert f"{folder / name} -> {output}" in run.stdout
    planned, left_alone = run.stdout.split("Left alone: 5\n")
    assert UNSUPPORTED not in planned
    for reason, entry in [("unsupported file type", UNSUPPORTED), ("hidden", ".hidden.txt"),
                          ("symbolic link", "link.txt"), ("FIFO", "pipe"), ("--recursive", "loose")]:
        assert reason in left_alone and str(folder / entry) in left_alone
    headings = [line for line in planned.splitlines() if line and not line.startswith(" ")][1:]
    assert sum(int(line.rsplit(": ", 1)[1]) for line in headings) == len(SOURCES)


def test_copy_places_each_file_once_and_a_second_run_skips_identical_copies(tmp_path, folder):
    output = tmp_path / "sorted"
    first = run_cli(tmp_path, folder, "--output", output, "--yes")
    assert first.returncode == 0, first.stderr
    placed = placed_files(output)
    assert sorted(path.name for path in placed) == sorted(SOURCES)
    assert all(path.parent.parent == output for path in placed)
    assert all(path.read_text(encoding="utf-8") == SOURCES[path.name] for path in placed)
    assert all((folder / name).exists() for name in [*SOURCES, UNSUPPORTED])
    assert "Copied 4 items" in first.stdout and "file-tidy undo " in first.stdout

    second = run_cli(tmp_path, folder, "--output", output, "--yes")
    assert second.returncode == 0, second.stderr
    assert placed_files(output) == placed
    assert "Nothing to change." in second.stdout


def test_a_second_run_skips_a_project_folder_already_copied_and_copies_a_changed_one(tmp_path):
    source = tmp_path / "projects"
    project = source / "apollo"
    (project / "src").mkdir(parents=True)
    (project / "pyproject.toml").write_text("[project]\nname = 'apollo'\n")
    (project / "src" / "main.py").write_text("print('apollo')\n")
    output = tmp_path / "sorted"
    assert run_cli(tmp_path, source, "--output", output, "--yes").returncode == 0
    copies = sorted(path.name for path in output.glob("*/*"))
    assert copies == ["apollo"]

    second = run_cli(tmp_path, source, "--output", output, "--yes")
    assert second.returncode == 0, second.stderr
    assert sorted(path.name for path in output.glob("*/*")) == copies
    assert "Nothing to change." in second.stdout

    (project / "src" / "main.py").write_text("print('apollo 2')\n")
    assert run_cli(tmp_path, source, "--output", output, "--yes").returncode == 0
    assert sorted(path.name for path in output.glob("*/*")) == ["apollo", "apollo (2)"]


def test_move_with_rename_then_undo_gives_back_the_tree_byte_for_byte(tmp_path, folder):
    project = folder / "apollo"
    (project / "src").mkdir(parents=True)
    (project / "pyproject.toml").write_text("[project]\nname = 'apollo'\n")
    (project / "src" / "main.py").write_text("print('apollo')\n")
    before = inventory(tmp_path / "inbox")
    run = run_cli(tmp_path, folder, "--move", "--rename", "--language", "Chinese", "--yes")
    assert run.returncode == 0, run.stderr
    assert sorted(path.name for path in folder.iterdir()) == [UNSUPPORTED]
    output = folder.with_name("inbox_tidied")
    placed = placed_files(output)
    texts = sorted(path.read_text(encoding="utf-8") for path in placed)
    assert texts == sorted([*SOURCES.values(), "[project]\nname = 'apollo'\n", "print('apollo')\n"])
    moved_project = next(path.parent for path in placed if path.name == "pyproject.toml")
    assert (moved_project / "src" / "main.py").is_file()  # placed whole, never split

    undo = run_cli(tmp_path, "undo", "--yes")
    assert undo.returncode == 0, undo.stderr
    assert inventory(tmp_path / "inbox") == before
    assert not output.exists() or not any(output.rglob("*"))


def test_without_a_terminal_a_run_needs_yes_and_asks_the_model_nothing(tmp_path, folder):
    before = inventory(folder)
    run = run_cli(tmp_path, folder)
    assert run.returncode == 2
    assert "--yes" in run.stderr and len(run.stderr.strip().splitlines()) == 1
    assert inventory(folder) == before and not folder.with_name("inbox_tidied").exists()


def test_an_edited_plan_file_is_applied_as_edited(tmp_path, folder):
    plan_file = tmp_path / "plan.json"
    dry = run_cli(tmp_path, folder, "--dry-run", "--plan-out", plan_file)
    assert dry.returncode == 0, dry.stderr
    plan = json.loads(plan_file.read_text())
    output = plan["output"]
    for operation in plan["operations"]:
        operation["target"] = os.path.join(output, "Picked", os.path.basename(operation["source"]))
    plan["operations"][0]["target"] = os.path.join(output, "Picked", "renamed by hand.txt")
    plan_file.write_text(json.dumps(plan))

    applied = run_cli(tmp_path, "apply", plan_file, "--yes", "--format", "json")
    assert applied.returncode == 0, applied.stderr
    result = json.loads(applied.stdout)
    assert result["applied"]["done"] == len(SOURCES) and not result["applied"]["failed"]
    names = sorted(path.name for path in (folder.with_name("inbox_tidied") / "Picked").iterdir())
    assert "renamed by hand.txt" in names and len(names) == len(SOURCES)
    assert run_cli(tmp_path, "undo", "--yes").returncode == 0
    in_text = run_cli(tmp_path, "apply", plan_file, "--yes")
    assert f"Copied {len(SOURCES)} items from {folder} into {output}" in in_text.stdout

    plan["operations"][1]["target"] = "/etc/escaped.txt"
    plan_file.write_text(json.dumps(plan))
    refused = run_cli(tmp_path, "apply", plan_file, "--yes")
    assert refused.returncode == 2 and "operation 2" in refused.stderr
    assert not os.path.exists("/etc/escaped.txt")


def test_resume_never_takes_the_checkpoint_of_other_folders_or_settings(tmp_path, folder, monkeypatch):
    from lib.engine.result_accumulator import ClassifyResult, ResultAccumulator
    from lib.task_checkpoint import task_checkpoint, unfinished_runs

    monkeypatch.setenv("FILE_TIDY_STATE_DIR", str(tmp_path / "state"))
    work = [{"file_path": str(folder / name), "file": name} for name in sorted(SOURCES)]
    task_checkpoint.initialize({"onlinemodel": "local", "filelist": [item["file_path"] for item in work]}, work)
    ResultAccumulator(total_files=4, checkpoint=task_checkpoint).add_classified(
        str(folder / "invoice.txt"), "invoice.txt", ClassifyResult("Other Settings", "", 0.9))
    task_checkpoint.flush()

    run = run_cli(tmp_path, folder, "--resume", "--yes")
    assert run.returncode == 0, run.stderr
    assert "no interrupted run of these folders and settings" in run.stderr
    output = folder.with_name("inbox_tidied")
    assert not (output / "Other Settings").exists()
    assert sorted(path.name for path in placed_files(output)) == sorted(SOURCES)
    assert len(unfinished_runs()) == 1  # the other run is kept for its own --resume


def test_file_names_that_look_like_keys_are_shown_as_they_are(tmp_path):
    source = tmp_path / "inbox"
    source.mkdir()
    (source / "sk-learn-notes.txt").write_text("notes on scikit-learn models", encoding="utf-8")
    run = run_cli(tmp_path, source, "--dry-run")
    assert run.returncode == 0, run.stderr
    assert f"{source / 'sk-learn-notes.txt'} -> " in run.stdout


def _sigint_ignored():
    signal.signal(signal.SIGINT, signal.SIG_IGN)


@pytest.mark.parametrize("started_with_sigint_ignored", [False, True], ids=["terminal", "background-job"])
def test_ctrl_c_mid_run_stops_the_workers_exits_130_and_the_run_can_be_resumed(tmp_path, chat_server,
                                                                               started_with_sigint_ignored):
    """The interrupt lands while every worker waits inside a model request: the server
    answers the first requests and holds the rest until the child has gone. A shell without
    job control starts a background command with SIGINT ignored; `kill -INT` stops it too."""
    source = tmp_path / "many"
    source.mkdir()
    for number in range(40):
        (source / f"minutes_{number}.txt").write_text(f"Meeting minutes {number}: agenda and budget", encoding="utf-8")
    answered_at_once = 6  # the connection test and a few files
    release = threading.Event()

    def answer(request):
        if request["number"] > answered_at_once:
            release.wait(120)
        return 200, CATEGORY

    chat_server.answer = answer
    arguments = (source, "--dry-run", "--provider", "local", "--api-base", chat_server.base_url)
    child = subprocess.Popen(command(*arguments), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=cli_environment(tmp_path),
                             preexec_fn=_sigint_ignored if started_with_sigint_ignored else None)
    try:
        deadline = time.monotonic() + 120
        while len(chat_server.requests) <= answered_at_once + 1 and child.poll() is None:
            assert time.monotonic() < deadline, "the run never reached its held requests"
            time.sleep(0.02)
        child.send_signal(signal.SIGINT)
        _, rest = child.communicate(timeout=60)
    finally:
        release.set()
        if child.poll() is None:
            child.kill()
    assert child.returncode == 130, rest
    assert "interrupted" in rest

    # What the interrupted run decided is kept: mark one recorded decision and find it again.
    with sqlite3.connect(tmp_path / "state" / "checkpoint.sqlite3") as database:
        (kept,) = database.execute("SELECT file_path FROM processed_files LIMIT 1").fetchone()
        database.execute("UPDATE processed_files SET category = 'Kept From Before' WHERE file_path = ?", (kept,))
    asked_before = len(chat_server.requests)
    resumed = run_cli(tmp_path, *arguments, "--resume", "--format", "jsonl")
    assert resumed.returncode == 0, resumed.stderr
    assert "continuing the interrupted run of" in resumed.stderr
    operations = [line for line in map(json.loads, resumed.stdout.splitlines()) if line["type"] == "operation"]
    assert sorted(line["source"] for line in operations) == sorted(str(path) for path in source.iterdir())
    assert [line["category"] for line in operations if line["source"] == kept] == ["Kept From Before"]
    assert len(chat_server.requests) - asked_before < 40  # the decided files are not asked again


def test_a_changed_file_gets_a_free_name_or_is_skipped_never_overwritten(tmp_path, folder):
    output = tmp_path / "sorted"
    assert run_cli(tmp_path, folder, "--output", output, "--yes").returncode == 0
    (folder / "invoice.txt").write_text("Invoice number 2024-002\nAmount due: 500 EUR\n", encoding="utf-8")
    [placed] = output.rglob("invoice.txt")

    skipped = run_cli(tmp_path, folder, "--output", output, "--yes", "--on-conflict", "skip")
    assert skipped.returncode == 0, skipped.stderr
    assert sorted(path.name for path in placed.parent.iterdir()) == ["invoice.txt"]
    assert placed.read_text(encoding="utf-8") == SOURCES["invoice.txt"]

    renamed = run_cli(tmp_path, folder, "--output", output, "--yes")
    assert renamed.returncode == 0, renamed.stderr
    assert placed.read_text(encoding="utf-8") == SOURCES["invoice.txt"]
    assert (placed.parent / "invoice (2).txt").read_text(encoding="utf-8").endswith("500 EUR\n")


def test_a_clash_is_mended_and_the_mend_shown_in_either_language(tmp_path):
    source = tmp_path / "inbox"
    source.mkdir()
    (source / "{draft}.txt").write_text("Meeting minutes: agenda and budget")
    output = tmp_path / "sorted"
    first = run_cli(tmp_path, source, "--output", output, "--yes")
    assert first.returncode == 0, first.stderr
    [placed] = output.rglob("{draft}.txt")
    (source / "{draft}.txt").write_text("Meeting minutes, second version: agenda and budget")
    for language, mend in [("English", "mended: clash: renamed to '{draft} (2).txt'"),
                           ("Chinese", "已修正：名称冲突：改名为 '{draft} (2).txt'")]:
        run = run_cli(tmp_path, source, "--output", output, "--dry-run", "--language", language,
                      "--reuse-existing")
        assert run.returncode == 0, run.stderr
        assert mend in run.stdout and f"-> {placed.parent / '{draft} (2).txt'}" in run.stdout
