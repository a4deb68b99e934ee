"""Sources that change between planning and the step that moves them: a source folder
replaced by a link, a file replaced by another one; the same for the places an undo puts
files back; and plans whose sources lie outside the folders they were made for."""

import json
import os
import shutil
from pathlib import Path

import pytest

from lib.plan import disk_steps
from lib.plan.model import Operation, PlanError, new_plan, plan_from_json, plan_to_json, target_path, validate_plan
from trees import inventory, make_files


@pytest.fixture
def tree(tmp_path):
    """src/first.txt and src/notes/note.txt to be placed in out/; victim/ lies outside
    the source and holds a file of the same name as the note."""
    source, victim = tmp_path / "src", tmp_path / "victim"
    (source / "notes").mkdir(parents=True)
    (source / "first.txt").write_text("first")
    (source / "notes" / "note.txt").write_text("a note")
    victim.mkdir()
    (victim / "note.txt").write_text("secret, not part of the plan")
    return tmp_path


def plan_of(tree, kind):
    output = tree / "out"
    operations = [Operation(kind, str(tree / "src" / name), target_path(str(output), "Docs", Path(name).name))
                  for name in ("first.txt", "notes/note.txt")]
    return new_plan("organize", str(output), operations, sources=[str(tree / "src")])


def swap_notes_for_a_link(tree):
    os.rename(tree / "src" / "notes", tree / "notes-away")
    os.symlink(tree / "victim", tree / "src" / "notes")


def replace_note(tree):
    os.rename(tree / "src" / "notes" / "note.txt", tree / "note-away.txt")
    shutil.copy(tree / "victim" / "note.txt", tree / "src" / "notes" / "note.txt")


def note_becomes_a_link(tree):
    os.rename(tree / "src" / "notes" / "note.txt", tree / "note-away.txt")
    os.symlink(tree / "victim" / "note.txt", tree / "src" / "notes" / "note.txt")


def note_is_edited(tree):
    with open(tree / "src" / "notes" / "note.txt", "a") as handle:
        handle.write(" and more since")


SWAPS = {
    "source folder becomes a link": (swap_notes_for_a_link, "a link or a file, not a folder"),
    "file replaced by another": (replace_note, "replaced or changed since the plan was made"),
    "file replaced by a link": (note_becomes_a_link, "replaced or changed since the plan was made"),
    "file changed": (note_is_edited, "replaced or changed since the plan was made"),
    "file removed": (lambda tree: os.unlink(tree / "src" / "notes" / "note.txt"), "No such file or directory"),
}


@pytest.fixture(params=["openat2", "walk"])
def opening(request, monkeypatch):
    """Folders opened in one call where the kernel has openat2, and component by component."""
    if request.param == "walk":
        monkeypatch.setattr(disk_steps, "_syscall", None)
    return request.param


@pytest.mark.parametrize("kind", ["move", "copy"])
@pytest.mark.parametrize("swap", SWAPS)
def test_a_source_swapped_after_validation_fails_its_step_and_nothing_outside_is_touched(tree, journal, kind, swap,
                                                                                         opening):
    change, message = SWAPS[swap]
    victim_before = inventory(tree / "victim")
    # The hook runs after the first step, once the plan is validated and recorded.
    report = journal.apply(plan_of(tree, kind), progress=lambda done, total: done == 1 and change(tree))
    assert [Path(operation.source).name for operation in report.done] == ["first.txt"]
    assert [(Path(operation.source).name, message in error, str(tree / "src" / "notes") in error)
            for operation, error in report.failed] == [("note.txt", True, True)]
    assert inventory(tree / "victim") == victim_before
    placed = {Path(path).name: entry for path, entry in inventory(tree / "out").items() if entry[0] == "file"}
    assert list(placed) == ["first.txt"]
    assert journal.history()[0].state == "failed-partly"


def swap_source_folder_for_a_link(tree):
    os.rename(tree / "src", tree / "src-away")
    os.symlink(tree / "victim", tree / "src")


def notes_removed_and_a_link_put_there(tree):
    shutil.rmtree(tree / "src" / "notes")
    os.symlink(tree / "victim", tree / "src" / "notes")


def output_folder_becomes_a_link(tree):
    os.rename(tree / "out" / "Docs", tree / "docs-away")
    os.symlink(tree / "victim", tree / "out" / "Docs")


@pytest.mark.parametrize("kind, change", [
    ("move", swap_source_folder_for_a_link),
    ("move", notes_removed_and_a_link_put_there),
    ("copy", output_folder_becomes_a_link),
])
def test_undo_never_follows_a_link_that_took_a_folders_place(tree, journal, kind, change, opening):
    os.unlink(tree / "victim" / "note.txt")
    if kind == "copy":  # the link leads to a file just like the copy the undo would remove
        shutil.copy(tree / "src" / "notes" / "note.txt", tree / "victim" / "note.txt")
    report = journal.apply(plan_of(tree, kind))
    assert len(report.done) == 2
    change(tree)
    victim_before = inventory(tree / "victim")
    undone = journal.undo()
    assert undone.failed and all("a link or a file, not a folder" in error for _, error in undone.failed)
    assert inventory(tree / "victim") == victim_before


OUTSIDE = "source outside the folders the plan was made for"


@pytest.mark.parametrize("source", [
    pytest.param(lambda tree: "/etc/passwd", id="a system file"),
    pytest.param(lambda tree: str(tree / "victim" / "note.txt"), id="a file of another folder"),
    pytest.param(lambda tree: str(tree / "src" / "escape" / "note.txt"), id="through a link inside the source"),
    pytest.param(lambda tree: str(tree / "src-sibling" / "x.txt"), id="a folder whose name starts alike"),
])
def test_a_plan_refuses_sources_outside_its_folders_naming_the_first_bad_one(tree, source):
    os.symlink(tree / "victim", tree / "src" / "escape")
    make_files(tree / "src-sibling", 1, prefix="x")
    (tree / "src-sibling" / "x0.txt").rename(tree / "src-sibling" / "x.txt")
    plan = plan_of(tree, "copy")
    bad = source(tree)
    plan.operations.insert(1, Operation("copy", bad, target_path(str(tree / "out"), "Docs", "stolen")))
    text = plan_to_json(plan)  # as a plan file edited by hand
    with pytest.raises(PlanError, match=f"^operation 2 \\({bad}\\): {OUTSIDE}"):
        validate_plan(plan_from_json(text))
    assert not (tree / "out").exists()


def test_a_plan_file_keeps_its_folders_and_each_source_identity_and_older_files_still_load(tree):
    plan = validate_plan(plan_of(tree, "move"))
    again = plan_from_json(plan_to_json(plan))
    assert again.sources == [str(tree / "src")]
    info = os.lstat(tree / "src" / "first.txt")
    assert again.operations[0].identity == [info.st_dev, info.st_ino, info.st_size, info.st_mtime_ns]

    older = json.loads(plan_to_json(plan_of(tree, "move")))
    del older["sources"]
    for operation in older["operations"]:
        del operation["identity"]
    loaded = plan_from_json(json.dumps(older))
    assert loaded.sources is None and loaded.operations[0].identity is None
    assert validate_plan(loaded).operations[0].identity == again.operations[0].identity

    for field, value in (("sources", "relative/path"), ("sources", ["relative"])):
        with pytest.raises(PlanError, match="'sources' must be a list of absolute paths"):
            plan_from_json(json.dumps(dict(older, **{field: value})))
    older["operations"][0]["identity"] = [1, 2, "3", 4]
    with pytest.raises(PlanError, match="'identity' must be four whole numbers"):
        plan_from_json(json.dumps(older))


@pytest.mark.parametrize("given", ["folder", "file"])
def test_sources_given_through_a_linked_folder_are_planned_and_moved_in_their_real_folder(tmp_path, journal, given):
    real = tmp_path / "real"
    make_files(real, 1, prefix="doc")
    os.symlink(real, tmp_path / "link")
    reached = tmp_path / "link" / "doc0.txt"
    operation = Operation("rename", str(reached), str(tmp_path / "link" / "renamed.txt"))
    made_for = tmp_path / "link" if given == "folder" else reached
    plan = new_plan("rename", None, [operation], sources=[str(made_for)])
    validated = validate_plan(plan)
    assert (validated.operations[0].source, validated.operations[0].target) == \
        (str(real / "doc0.txt"), str(real / "renamed.txt"))
    assert not journal.apply(plan).failed
    assert sorted(os.listdir(real)) == ["renamed.txt"]
