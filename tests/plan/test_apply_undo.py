import os

import pytest

from lib.plan.journal import Journal, UndoRefused
from lib.plan.model import Operation, PlanError, new_plan, plan_from_json, plan_to_json, target_path
from trees import inventory, make_files


def mixed_plan(tmp_path, kind="move"):
    """Files into two categories (one folder already there), a whole folder, and a file
    whose name is not UTF-8."""
    output = tmp_path / "out"
    (output / "Docs").mkdir(parents=True)
    (output / "Docs" / "keep.txt").write_text("was here before")
    files = make_files(tmp_path / "in", 6)
    project = tmp_path / "in" / "project"
    make_files(project / "src", 3, suffix=".py")
    operations = [Operation(kind, str(path), target_path(str(output), "Docs" if n % 2 else "Notes", "keep.txt"),
                            category="Docs" if n % 2 else "Notes", confidence=0.8) for n, path in enumerate(files)]
    operations.append(Operation(kind, str(project), target_path(str(output), "Code", "project"), is_folder=True))
    undecodable = os.fsdecode(os.fsencode(tmp_path / "in") + b"/caf\xe9.txt")
    with open(undecodable, "w") as handle:
        handle.write("latin-1 name")
    operations.append(Operation(kind, undecodable, target_path(str(output), "Docs", os.path.basename(undecodable))))
    return new_plan("organize", str(output), operations, settings={"move": kind == "move"})


@pytest.mark.parametrize("kind", ["move", "copy"])
def test_apply_then_undo_gives_back_the_tree_byte_for_byte(tmp_path, journal, kind):
    plan = mixed_plan(tmp_path, kind)
    before = inventory(tmp_path / "in", tmp_path / "out")
    report = journal.apply(plan)
    assert len(report.done) == 8 and not report.failed and not report.skipped
    after = inventory(tmp_path / "in", tmp_path / "out")
    placed = [path for path in after if path not in before and after[path][0] == "file"]
    assert len(placed) == 10  # seven files and the project's three
    assert str(tmp_path / "out" / "Docs" / "caf_.txt") in placed
    assert after[str(tmp_path / "out" / "Docs" / "keep.txt")] == before[str(tmp_path / "out" / "Docs" / "keep.txt")]
    if kind == "move":
        assert sorted(os.listdir(tmp_path / "in")) == []
    info = journal.history()[0]
    assert (info.state, info.operations, info.done, info.job) == ("applied", 8, 8, "organize")

    undone = journal.undo()
    assert len(undone.done) == 8 and not undone.failed
    assert inventory(tmp_path / "in", tmp_path / "out") == before  # also: Notes/ and Code/ are gone
    assert journal.history()[0].state == "undone"
    with pytest.raises(UndoRefused, match="only an applied run"):
        journal.undo(info.run_id)


def test_undo_refuses_to_overwrite_a_file_that_appeared_since(tmp_path, journal):
    plan = mixed_plan(tmp_path)
    journal.apply(plan)
    newcomer = tmp_path / "in" / "file3.txt"
    newcomer.write_text("a new file under an old name")
    after = inventory(tmp_path / "in", tmp_path / "out")
    with pytest.raises(UndoRefused, match="file3.txt appeared since"):
        journal.undo()
    assert inventory(tmp_path / "in", tmp_path / "out") == after
    newcomer.unlink()
    assert not journal.undo().failed


def test_undo_of_a_copy_run_keeps_copies_changed_since_and_passes_over_removed_ones(tmp_path, journal):
    plan = mixed_plan(tmp_path, "copy")
    report = journal.apply(plan)
    edited = report.done[0].target
    with open(edited, "a") as handle:
        handle.write("edited after the run")
    os.unlink(report.done[1].target)  # a copy removed by hand is simply gone
    undone = journal.undo()
    assert [op.target for op, _ in undone.failed] == [edited]
    assert "changed since" in undone.failed[0][1]
    left = [path for path, entry in inventory(tmp_path / "out").items() if entry[0] == "file"]
    assert sorted(left) == sorted([edited, str(tmp_path / "out" / "Docs" / "keep.txt")])


def test_a_failing_operation_is_reported_and_the_rest_goes_on(tmp_path, journal):
    plan = mixed_plan(tmp_path)
    vanishing = plan.operations[2].source

    def remove_a_source(done, total):
        if done == 1:
            os.unlink(vanishing)  # gone between validation and its turn

    report = journal.apply(plan, progress=remove_a_source)
    assert [op.source for op, _ in report.failed] == [vanishing]
    assert "No such file" in report.failed[0][1]
    assert len(report.done) == 7
    info = journal.history()[0]
    assert (info.state, info.done, info.failed) == ("failed-partly", 7, 1)
    states = [(entry["state"], bool(entry["error"])) for entry in journal.operations_of(info.run_id)]
    assert states == [("done", False)] * 2 + [("failed", True)] + [("done", False)] * 5
    assert len(journal.undo().done) == 7


def test_sparse_files_stay_sparse_when_copied(tmp_path, journal):
    sparse = tmp_path / "in" / "disk.img"
    sparse.parent.mkdir()
    with open(sparse, "wb") as handle:
        handle.seek(64 << 20)
        handle.write(b"end")
        handle.seek(1 << 20)
        handle.write(b"middle")
    if os.stat(sparse).st_blocks * 512 > 1 << 20:
        pytest.skip("this file system does not keep holes")
    output = tmp_path / "out"
    journal.apply(new_plan("organize", str(output), [
        Operation("copy", str(sparse), target_path(str(output), "Images", "disk.img"))]))
    copy = output / "Images" / "disk.img"
    assert copy.read_bytes() == sparse.read_bytes()
    assert os.stat(copy).st_blocks * 512 <= 1 << 20


def test_a_plan_file_round_trips_and_bad_ones_are_refused_whole(tmp_path, journal):
    plan = mixed_plan(tmp_path)
    plan.settings["api_key"] = "sk-should-never-be-written"
    text = plan_to_json(plan)
    assert "sk-should" not in text
    again = plan_from_json(text)
    assert again.operations == plan.operations and again.run_id == plan.run_id

    malformed = [
        ("{not json", "not a plan file"),
        ('{"format": "other"}', "not a plan file"),
        (text.replace('"kind": "move"', '"kind": 7', 1), "operation 1 .*'kind' has the wrong type"),
        (text.replace('"target"', '"tarket"', 1), "operation 1: 'target' is missing"),
        (text.replace('"run_id": "', '"run_id": "../', 1), "run_id"),
    ]
    for broken, message in malformed:
        with pytest.raises(PlanError, match=message):
            plan_from_json(broken)

    before = inventory(tmp_path / "in", tmp_path / "out")
    edited = plan_from_json(text)
    edited.operations[3].target = "/tmp/elsewhere.txt"
    with pytest.raises(PlanError, match=r"operation 4 \(.*file3.txt\): target outside the output"):
        journal.apply(edited)
    edited = plan_from_json(text)
    os.unlink(edited.operations[4].source)
    with pytest.raises(PlanError, match="operation 5 .*does not exist"):
        journal.apply(edited)
    before.pop(edited.operations[4].source)
    assert inventory(tmp_path / "in", tmp_path / "out") == before
    assert journal.history() == []


def test_history_lists_runs_newest_first_across_journals(tmp_path, state_dir):
    first = Journal()
    first.apply(new_plan("organize", str(tmp_path / "out"), [
        Operation("move", str(make_files(tmp_path / "a", 1)[0]), str(tmp_path / "out" / "x.txt"))]))
    first.close()
    second = Journal(state_dir)
    second.apply(new_plan("rename", None, [
        Operation("rename", str(make_files(tmp_path / "b", 1)[0]), str(tmp_path / "b" / "named.txt"))]))
    runs = second.history()
    assert [run.job for run in runs] == ["rename", "organize"] and runs[0].sources == [str(tmp_path / "b")]
    assert [run.job for run in second.history(limit=1)] == ["rename"]
    assert second.unfinished() == []
    second.close()
