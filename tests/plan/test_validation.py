import os
import unicodedata

import pytest

from lib.plan.model import (
    Operation,
    PlanError,
    name_key,
    new_plan,
    target_path,
    validate_plan,
)
from trees import contents, inventory, make_files

HOSTILE_NAMES = [
    "../x", "/abs", "CON", "NUL.txt", "com1.log", "con .txt", "Lpt1", "a/b", "..", ".", "a\x00b.txt", "line\nbreak.txt",
    "back\\slash.txt", "\u202etxt.exe", "zero\u200bwidth\u2060.txt", "   ", "trailing. . .", "x" * 300,
    "名" * 90 + ".txt", "名" * 300 + ".pdf", 'wild<>:"|?*.txt', "\x7f\x1b[31m.txt",
]

_INVISIBLE = {"\u200b", "\u2060", "\u202e", "\u202a", "\u2066", "\u2069", "\ufeff"}


def assert_safe_component(name):
    assert name and name not in (".", "..")
    assert len(name.encode("utf-8")) <= 255
    assert not any(ch in name for ch in '/\\<>:"|?*') and not any(ord(ch) < 32 or 0x7F <= ord(ch) <= 0x9F for ch in name)
    assert not _INVISIBLE & set(name)
    assert name == name.rstrip(". ")
    assert name.split(".")[0].strip().upper() not in {"CON", "PRN", "AUX", "NUL", "COM1", "LPT1"}


def organize(sources, output, names, categories=None, kind="move"):
    categories = categories or ["Docs"] * len(sources)
    operations = [Operation(kind, str(source), target_path(str(output), category, name), category=category)
                  for source, name, category in zip(sources, names, categories)]
    return new_plan("organize", str(output), operations)


def test_hostile_names_stay_safe_free_and_inside_the_output_and_apply_cleanly(tmp_path, journal):
    sources = make_files(tmp_path / "in", len(HOSTILE_NAMES))
    output = tmp_path / "out"
    plan = validate_plan(organize(sources, output, HOSTILE_NAMES, categories=HOSTILE_NAMES))
    keys = set()
    for operation in plan.operations:
        relative = os.path.relpath(operation.target, output)
        assert not relative.startswith(".."), operation.target
        for component in relative.split(os.sep):
            assert_safe_component(component)
        keys.add(name_key(operation.target))
        assert operation.status == "planned"
    assert len(keys) == len(sources)
    mends = {name: " | ".join(op.mends) for name, op in zip(HOSTILE_NAMES, plan.operations)}
    assert "reserved name CON" in mends["CON"] and "cut to 255 bytes" in mends["名" * 300 + ".pdf"]
    assert "invisible" in mends["\u202etxt.exe"] and "replaced" in mends["a\x00b.txt"]
    assert all(mends[name] for name in ("../x", "/abs", "a/b", "..", ".", "   ", "trailing. . ."))

    before = contents(tmp_path / "in")
    report = journal.apply(plan)
    assert not report.failed and len(report.done) == len(sources)
    assert contents(output) == before and not any((tmp_path / "in").iterdir())
    assert sorted(os.listdir(tmp_path)) == ["in", "out", "state"]


@pytest.mark.parametrize("name, count", [("report.txt", 12), ("名" * 90 + ".txt", 5), ("y" * 300 + ".tar.gz", 4)])
def test_the_same_name_for_every_file_gives_free_names_within_255_bytes_keeping_the_extension(tmp_path, name, count):
    sources = make_files(tmp_path / "in", count)
    plan = validate_plan(organize(sources, tmp_path / "out", [name] * count))
    names = [os.path.basename(op.target) for op in plan.operations]
    assert len({name_key(n) for n in names}) == count
    extension = ".tar.gz" if name.endswith(".tar.gz") else ".txt"
    assert all(n.endswith(extension) and len(n.encode()) <= 255 for n in names)
    assert names[1].endswith(f" (2){extension}") and any("clash" in m for m in plan.operations[1].mends)


def test_clashes_ignore_case_and_unicode_normalisation_in_the_plan_and_on_disk(tmp_path):
    nfc, nfd = unicodedata.normalize("NFC", "café.txt"), unicodedata.normalize("NFD", "café.txt")
    output = tmp_path / "out"
    (output / "Docs").mkdir(parents=True)
    (output / "Docs" / "REPORT.TXT").write_text("already here")
    sources = make_files(tmp_path / "in", 4)
    plan = validate_plan(organize(sources, output, ["report.txt", nfc, nfd, "Report.txt"],
                                  categories=["Docs", "docs", "DOCS", "Docs"]))
    targets = [op.target for op in plan.operations]
    # One category folder, spelt as it is on disk, and four names that no folder can confuse.
    assert {os.path.dirname(t) for t in targets} == {str(output / "Docs")}
    assert len({name_key(os.path.basename(t)) for t in targets} | {name_key("REPORT.TXT")}) == 5


def test_on_conflict_skip_and_identical_copies_already_in_place(tmp_path):
    output = tmp_path / "out"
    sources = make_files(tmp_path / "in", 3)
    (output / "Docs").mkdir(parents=True)
    (output / "Docs" / "same.txt").write_bytes(sources[0].read_bytes())
    (output / "Docs" / "other.txt").write_text("different content")
    names = ["same.txt", "other.txt", "new.txt"]
    renamed = validate_plan(organize(sources, output, names))
    assert [op.status for op in renamed.operations] == ["skip", "planned", "planned"]
    assert "identical" in renamed.operations[0].mends[-1]
    assert renamed.operations[1].target.endswith("other (2).txt")
    skipped = validate_plan(organize(sources, output, names), on_conflict="skip")
    assert [op.status for op in skipped.operations] == ["skip", "skip", "planned"]


def test_category_folders_that_are_links_or_files_get_free_names(tmp_path, journal):
    output, elsewhere = tmp_path / "out", tmp_path / "elsewhere"
    output.mkdir()
    elsewhere.mkdir()
    (output / "Docs").symlink_to(elsewhere)
    (output / "Music").write_text("a file named like a category")
    sources = make_files(tmp_path / "in", 3)
    plan = validate_plan(organize(sources, output, ["a.txt", "b.txt", "c.txt"], categories=["Docs", "music", "Docs"]))
    assert [os.path.dirname(op.target) for op in plan.operations] == [
        str(output / "Docs (2)"), str(output / "music (2)"), str(output / "Docs (2)")]
    assert all("taken by a file or a link" in " ".join(op.mends) for op in plan.operations)
    journal.apply(plan)
    assert not any(elsewhere.iterdir())
    assert (output / "Docs (2)" / "a.txt").is_file() and not (output / "Docs (2)").is_symlink()


def test_a_category_folder_turned_into_a_link_after_validation_is_never_entered(tmp_path, journal):
    output, elsewhere = tmp_path / "out", tmp_path / "elsewhere"
    (output / "Docs").mkdir(parents=True)
    elsewhere.mkdir()
    sources = make_files(tmp_path / "in", 3)
    plan = validate_plan(organize(sources, output, ["a.txt", "b.txt", "c.txt"], categories=["Other", "Docs", "Other"]))

    def swap_in_a_link(done, total):
        if done == 1:
            (output / "Docs").rmdir()
            (output / "Docs").symlink_to(elsewhere)

    # apply validates again; the swap happens between two operations.
    report = journal.apply(plan, progress=swap_in_a_link)
    assert [op.target for op, _ in report.failed] == [str(output / "Docs" / "b.txt")]
    assert len(report.done) == 2 and not any(elsewhere.iterdir())
    assert sources[1].exists()
    assert journal.history()[0].state == "failed-partly" and journal.history()[0].failed == 1


def test_validation_changes_nothing_on_disk(tmp_path):
    output = tmp_path / "out"
    sources = make_files(tmp_path / "in", 5)
    (output / "Docs").mkdir(parents=True)
    before = inventory(tmp_path)
    validate_plan(organize(sources, output, ["x.txt"] * 5, categories=["Docs", "New", "../up", "CON", "a/b"]))
    assert inventory(tmp_path) == before


def test_in_place_renames_stay_in_their_folder(tmp_path):
    sources = make_files(tmp_path / "in", 3)
    operations = [Operation("rename", str(sources[0]), target_path(str(sources[0].parent), "../escape.txt")),
                  Operation("rename", str(sources[1]), str(sources[1])),
                  Operation("rename", str(sources[2]), str(sources[2].parent / sources[0].name))]
    plan = validate_plan(new_plan("rename", None, operations))
    assert plan.operations[0].target == str(sources[0].parent / "_escape.txt")
    assert plan.operations[1].status == "skip"
    assert plan.operations[2].target == str(sources[2].parent / "file0 (2).txt")
    with pytest.raises(PlanError, match=r"operation 1 .*own folder"):
        validate_plan(new_plan("rename", None, [Operation("rename", str(sources[0]), str(tmp_path / "x.txt"))]))


def test_plans_that_cannot_be_applied_are_refused_naming_the_first_bad_entry(tmp_path):
    output = tmp_path / "out"
    inside = make_files(output / "Docs", 1, prefix="inside")[0]
    good, other = make_files(tmp_path / "in", 2)
    project = tmp_path / "project"
    make_files(project / "out-here", 1)
    cases = [
        (Operation("move", str(tmp_path / "gone.txt"), str(output / "a.txt")), "operation 2 .*gone.txt.*does not exist"),
        (Operation("move", str(other), "/etc/x.txt"), "operation 2 .*outside the output"),
        (Operation("move", str(other), str(output) + "/../x.txt"), "operation 2 .*outside the output"),
        (Operation("move", str(other), "relative.txt"), "operation 2 .*absolute"),
        (Operation("move", str(inside), str(output / "b.txt")), "operation 2 .*inside the output"),
        (Operation("move", str(good), str(output / "c.txt")), "operation 2 .*same source as operation 1"),
        (Operation("fling", str(other), str(output / "d.txt")), "operation 2 .*unknown kind"),
        (Operation("move", str(other), str(output / "e"), is_folder=True), "operation 2 .*not a folder"),
    ]
    for bad, message in cases:
        plan = new_plan("organize", str(output), [Operation("move", str(good), str(output / "ok.txt")), bad])
        with pytest.raises(PlanError, match=message):
            validate_plan(plan)
    moved_project = Operation("move", str(project), str(tmp_path / "x" / "project"), is_folder=True)
    with pytest.raises(PlanError, match="operation 1 .*output folder lies inside"):
        validate_plan(new_plan("folders", str(project / "out-here"), [moved_project]))
    nested = Operation("move", str(project / "out-here" / "file0.txt"), str(output / "f.txt"))
    with pytest.raises(PlanError, match="operation 2 .*inside a folder the plan moves"):
        validate_plan(new_plan("folders", str(output), [
            Operation("move", str(project), str(output / "project"), is_folder=True), nested]))
