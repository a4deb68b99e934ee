import os

import pytest

from lib.plan import disk_steps
from lib.plan.journal import Journal
from lib.plan.model import Operation, new_plan
from trees import inventory, make_files


@pytest.fixture(params=["renameat2", "fallback"])
def rename_kind(request, monkeypatch):
    if request.param == "fallback":  # a file system without RENAME_NOREPLACE
        monkeypatch.setattr(disk_steps, "_renameat2", None)
    elif disk_steps._renameat2 is None:
        pytest.skip("this C library has no renameat2")
    return request.param


@pytest.mark.parametrize("is_folder", [False, True])
def test_a_rename_never_replaces_a_name(tmp_path, rename_kind, is_folder):
    source, taken, free = tmp_path / "source", tmp_path / "taken", tmp_path / "free"
    for path in (source, taken):
        if is_folder:
            make_files(path, 1, prefix=path.name)
        else:
            path.write_text(path.name)
    before = inventory(tmp_path)
    with pytest.raises(FileExistsError):
        disk_steps.rename_noreplace(str(source), str(taken))
    assert inventory(tmp_path) == before
    disk_steps.rename_noreplace(str(source), str(free))
    assert not source.exists() and sorted(os.listdir(tmp_path)) == ["free", "taken"]


class Crash(BaseException):
    """Stands for a kill between two system calls."""


def test_a_link_then_unlink_rename_stopped_halfway_is_finished_at_the_next_start(tmp_path, state_dir, monkeypatch):
    monkeypatch.setattr(disk_steps, "_renameat2", None)
    files = make_files(tmp_path / "in", 3)
    output = tmp_path / "out"
    plan = new_plan("organize", str(output), [Operation("move", str(p), str(output / p.name)) for p in files])
    real_unlink = os.unlink

    def crash_before_the_second_unlink(path, *args, **kwargs):
        if "file1" in str(path):
            raise Crash()
        real_unlink(path, *args, **kwargs)

    monkeypatch.setattr(disk_steps.os, "unlink", crash_before_the_second_unlink)
    with pytest.raises(Crash):
        Journal().apply(plan)
    monkeypatch.setattr(disk_steps.os, "unlink", real_unlink)
    assert (output / "file1.txt").exists() and files[1].exists()  # one file, two names

    journal = Journal()
    [run] = journal.unfinished()
    report = journal.finish(run.run_id)
    assert len(report.done) == 3 and not report.failed
    assert sorted(os.listdir(output)) == ["file0.txt", "file1.txt", "file2.txt"] and not any(files[0].parent.iterdir())
    assert journal.history()[0].state == "applied"
    journal.close()
