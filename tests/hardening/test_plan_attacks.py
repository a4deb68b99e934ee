"""The whole command against a source folder swapped for a link between planning and
applying (a plan file, the question on a terminal) and before an undo, and against plan
files edited to take files from elsewhere: nothing outside the source is ever touched."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from test_hostile_model_server import inventory, write_files
from test_terminal_output import command, environment, run_on_pty

SECRET = "the victim's own file, outside every source\n"


@pytest.fixture
def root(tmp_path):
    write_files(tmp_path / "src", {"first.txt": "Invoice number 2024-001\nAmount due: 300 EUR\n",
                                   "notes/note.txt": "Meeting minutes: agenda and action items\n"})
    write_files(tmp_path / "victim", {"note.txt": SECRET, "secret.txt": SECRET})
    return tmp_path


def tidy(root: Path, *arguments) -> subprocess.CompletedProcess:
    return subprocess.run(command(*arguments), capture_output=True, text=True, env=environment(root), timeout=180)


def make_plan(root: Path, *mode: str) -> Path:
    plan = root / "plan.json"
    run = tidy(root, root / "src", "--recursive", *mode, "--dry-run", "--plan-out", plan)
    assert run.returncode == 0 and plan.exists(), run.stderr
    return plan


def swap_notes_for_a_link(root: Path) -> None:
    os.rename(root / "src" / "notes", root / "notes-away")
    os.symlink(root / "victim", root / "src" / "notes")


def untouched(root: Path, before: dict) -> None:
    assert inventory(root / "victim", root / "state") == before
    placed = [path for path in (root / "src_tidied").rglob("*") if path.is_file()] \
        if (root / "src_tidied").exists() else []
    assert not [path for path in placed if path.read_text() == SECRET]


@pytest.mark.parametrize("mode", [["--move"], []], ids=["move", "copy"])
def test_a_source_folder_swapped_for_a_link_after_planning_is_not_followed(root, mode):
    plan = make_plan(root, *mode)
    swap_notes_for_a_link(root)
    before = inventory(root / "victim", root / "state")
    run = tidy(root, "apply", plan, "--yes")
    assert run.returncode == 2 and "source outside the folders the plan was made for" in run.stderr, run.stderr
    untouched(root, before)


def test_a_source_swapped_for_a_link_at_the_question_is_not_followed(root):
    answered = []

    def swap_then_yes():
        swap_notes_for_a_link(root)
        answered.append(inventory(root / "victim", root / "state"))
        return b"y\n"

    code, shown = run_on_pty(root, [root / "src", "--recursive", "--move"], (b"[y/N]", swap_then_yes))
    assert answered, shown
    assert code == 2 and "source outside the folders the plan was made for" in shown, shown
    untouched(root, answered[0])


def test_a_file_replaced_after_planning_is_left_alone_and_the_rest_applied(root):
    plan = make_plan(root, "--move")
    os.rename(root / "src" / "notes" / "note.txt", root / "note-away.txt")
    shutil.copy(root / "victim" / "note.txt", root / "src" / "notes" / "note.txt")
    run = tidy(root, "apply", plan, "--yes")
    assert run.returncode == 1 and "replaced or changed since the plan was made" in run.stderr, run.stderr
    assert (root / "src" / "notes" / "note.txt").read_text() == SECRET
    assert not (root / "src" / "first.txt").exists()


@pytest.mark.parametrize("swap", ["notes", "the whole source"])
def test_undo_does_not_follow_a_link_that_replaced_a_source_folder(root, swap):
    assert tidy(root, root / "src", "--recursive", "--move", "--yes").returncode == 0
    os.unlink(root / "victim" / "note.txt")
    if swap == "notes":
        shutil.rmtree(root / "src" / "notes")
        os.symlink(root / "victim", root / "src" / "notes")
    else:
        os.rename(root / "src", root / "src-away")
        os.symlink(root / "victim", root / "src")
    before = inventory(root / "victim", root / "state")
    run = tidy(root, "undo", "--yes")
    assert run.returncode == 1 and "a link or a file, not a folder" in run.stderr, run.stderr
    assert inventory(root / "victim", root / "state") == before


def add_operation(source: str, kind: str = "copy"):
    def edit(document: dict, root: Path) -> None:
        document["operations"].insert(0, dict(document["operations"][0], kind=kind, source=source(root),
                                              target=document["output"] + "/Docs/stolen", identity=None))
    return edit


def retarget_outside_the_output(document: dict, root: Path) -> None:
    first = next(entry for entry in document["operations"] if entry["source"].endswith("first.txt"))
    first["target"] = str(root / "victim" / "first.txt")


def forget_sources(document: dict, root: Path) -> None:
    del document["sources"]


@pytest.mark.parametrize("edit, refusal", [
    pytest.param(add_operation(lambda root: "/etc/passwd"), "operation 1 (/etc/passwd): source outside the folders",
                 id="a system file copied"),
    pytest.param(add_operation(lambda root: str(root / "victim" / "secret.txt"), "move"),
                 "source outside the folders the plan was made for", id="a file of another folder moved"),
    pytest.param(retarget_outside_the_output, "target outside the output folder", id="a target outside the output"),
    pytest.param(forget_sources, "does not record the folders it was made for", id="a plan of an older version"),
])
def test_an_edited_plan_file_taking_files_from_elsewhere_is_refused_whole(root, edit, refusal):
    plan = make_plan(root, "--move")
    document = json.loads(plan.read_text())
    edit(document, root)
    plan.write_text(json.dumps(document))
    before = inventory(root, root / "state")
    run = tidy(root, "apply", plan, "--yes")
    assert run.returncode == 2 and refusal in run.stderr, run.stderr
    assert inventory(root, root / "state") == before
