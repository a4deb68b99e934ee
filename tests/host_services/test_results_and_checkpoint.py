import sqlite3
import threading

import pytest

from child_process import run_in_child
from lib.engine.result_accumulator import ClassifyResult, RenameResult, ResultAccumulator
from lib.task_checkpoint import TaskCheckpoint, merge_organized_results, task_checkpoint


class RecordingCheckpoint:
    def __init__(self):
        self.records = []

    def record_processed(self, record):
        self.records.append(record["file_path"])


def _concurrent_adds(threads, per_thread):
    checkpoint, progress = RecordingCheckpoint(), []
    total = threads * per_thread
    accumulator = ResultAccumulator(total_files=total, checkpoint=checkpoint, progress_callback=progress.append)

    def worker(number):
        for index in range(per_thread):
            path = f"/in/{number}-{index}.txt"
            if index % 3 == 0:
                accumulator.add_failed(path, path[4:], "临时文件")
            else:
                accumulator.add_classified(path, path[4:], ClassifyResult(f"cat{index % 2}", "", 0.8))

    pool = [threading.Thread(target=worker, args=(number,)) for number in range(threads)]
    for thread in pool:
        thread.start()
    for thread in pool:
        thread.join()
    return progress, len(set(checkpoint.records)), accumulator.get_organized_files()


def test_concurrent_adds_count_in_order_and_lose_nothing():
    progress, checkpointed, organized = run_in_child(_concurrent_adds, 8, 30)
    assert progress == list(range(1, 241))
    assert checkpointed == 240
    filed = sum(len(entry["files"]) for entry in organized["categories"].values())
    assert filed + len(organized["unclassified"]) == 240
    assert set(organized["categories"]) == {"cat0", "cat1"}
    assert {record["reason"] for record in organized["unclassified"]} == {"临时文件"}


@pytest.mark.parametrize(
    "result, expected_category",
    [
        (ClassifyResult("Documents", "Reports", 0.9), "Documents"),
        ({"category": "Images", "subcategory": "", "confidence": "0.7"}, "Images"),
        (ClassifyResult("", reason="model answer has no category"), None),
        (None, None),
    ],
)
def test_add_classified_accepts_results_and_files_blank_ones_as_unclassified(result, expected_category):
    accumulator = ResultAccumulator(total_files=1)
    accumulator.add_classified("/in/a.pdf", "a.pdf", result)
    organized = accumulator.get_organized_files()
    if expected_category is None:
        assert organized["categories"] == {} and organized["unclassified"][0]["file_path"] == "/in/a.pdf"
    else:
        assert list(organized["categories"]) == [expected_category]
        assert organized["categories"][expected_category]["files"][0]["file"] == "a.pdf"


def test_a_late_add_after_collection_reaches_neither_the_result_nor_the_callbacks():
    checkpoint, progress = RecordingCheckpoint(), []
    accumulator = ResultAccumulator(total_files=2, checkpoint=checkpoint, progress_callback=progress.append)
    accumulator.add_classified("/in/a.pdf", "a.pdf", ClassifyResult("Docs"))
    collected = accumulator.get_organized_files()
    accumulator.add_classified("/in/slow.pdf", "slow.pdf", ClassifyResult("Docs"))
    accumulator.add_failed("/in/slower.pdf", "slower.pdf", "late")
    assert accumulator.get_organized_files() == collected
    assert progress == [1] and checkpoint.records == ["/in/a.pdf"]


def test_rename_result_always_has_an_error_text():
    result = RenameResult(original_path="/a.txt", original_name="a.txt", new_name="b.txt", status="success")
    assert result.error == ""
    assert RenameResult(status="error", error="boom").error == "boom"


OPTIONS = {
    "onlinemodel": "chatgpt",
    "chatgptkey": "sk-proj-SECRET0123456789",
    "deepseekkey": "ds-private-value",
    "localapikey": "local-private-value",
    "params": {"custom_prompt": "by project", "api_key": "nested-private-value"},
    "note": "Bearer header-private-value",
    "filelist": ["/in/a.pdf"],
    "language": "English",
}


def _files(*paths):
    return [{"file_path": path, "file": path.rsplit("/", 1)[-1]} for path in paths]


def test_checkpoint_stores_no_secrets(state_dir):
    task_checkpoint.initialize(OPTIONS, _files("/in/a.pdf", "/in/b.pdf"))
    raw = b"".join(path.read_bytes() for path in state_dir.glob("checkpoint.sqlite3*"))
    for secret in ("SECRET0123456789", "ds-private-value", "local-private-value", "nested-private-value",
                   "header-private-value"):
        assert secret.encode() not in raw
    data = TaskCheckpoint.load()
    assert data["options"]["params"] == {"custom_prompt": "by project"}
    assert data["options"]["language"] == "English" and "chatgptkey" not in data["options"]
    task_checkpoint.complete()


@pytest.mark.parametrize("awkward", [
    "/in/it's; DROP TABLE runs; --.pdf",
    # A name whose bytes are not UTF-8 reaches Python with a surrogate escape.
    "/in/caf\udce9 报告.pdf",
])
def test_interrupted_run_resumes_and_completes(state_dir, awkward):
    task_checkpoint.initialize({**OPTIONS, "savepath": awkward.rsplit("/", 1)[0] + "/out\udce9"},
                               _files("/in/a.pdf", awkward, "/in/c.pdf"))
    accumulator = ResultAccumulator(total_files=3, checkpoint=task_checkpoint)
    accumulator.add_classified("/in/a.pdf", "a.pdf", ClassifyResult("Docs", "Reports", 0.9))
    accumulator.add_failed(awkward, awkward[4:], "unreadable")
    # The process dies here. A later process resumes with a fresh checkpoint object.
    data = TaskCheckpoint.load()
    assert data["processed_paths"] == ["/in/a.pdf", awkward]
    assert [info["file_path"] for info in data["files"]] == ["/in/a.pdf", awkward, "/in/c.pdf"]
    partial = TaskCheckpoint.build_partial_result(data)
    assert partial["categories"]["Docs"]["files"][0]["subcategory"] == "Reports"
    assert partial["unclassified"][0]["reason"] == "unreadable"

    later = TaskCheckpoint()
    ResultAccumulator(total_files=1, checkpoint=later).add_classified("/in/c.pdf", "c.pdf", ClassifyResult("Docs"))
    assert TaskCheckpoint.load()["processed_paths"] == ["/in/a.pdf", awkward, "/in/c.pdf"]
    later.complete()
    assert not TaskCheckpoint.load()
    with sqlite3.connect(state_dir / "checkpoint.sqlite3") as connection:
        assert connection.execute("SELECT COUNT(*) FROM processed_files").fetchone() == (0,)


def test_fresh_run_replaces_an_unfinished_one(state_dir):
    assert not TaskCheckpoint.load()
    task_checkpoint.initialize(OPTIONS, _files("/old/a.pdf"))
    task_checkpoint.record_processed({"file_path": "/old/a.pdf", "file": "a.pdf", "category": "Docs"})
    task_checkpoint.initialize(OPTIONS, _files("/new/b.pdf"))
    data = TaskCheckpoint.load()
    assert data["processed_paths"] == [] and data["files"] == _files("/new/b.pdf")
    assert TaskCheckpoint.build_partial_result(data) == {"categories": {}, "unclassified": []}
    task_checkpoint.complete()


def test_merge_keeps_old_first_and_every_file_once():
    old = {"categories": {"Docs": {"files": [{"file_path": "/a", "file": "a"}]}},
           "unclassified": [{"file_path": "/b", "file": "b", "reason": "x"}]}
    new = {"categories": {"Images": {"files": [{"file_path": "/c", "file": "c"}]},
                          "Docs": {"files": [{"file_path": "/d", "file": "d"}, {"file_path": "/a", "file": "a"}]}},
           "unclassified": [{"file_path": "/b", "file": "b", "reason": "x"}]}
    merged = merge_organized_results(old, new)
    assert list(merged["categories"]) == ["Docs", "Images"]
    assert [r["file_path"] for r in merged["categories"]["Docs"]["files"]] == ["/a", "/d"]
    assert [r["file_path"] for r in merged["unclassified"]] == ["/b"]
    assert merge_organized_results(None, new)["categories"]["Images"]["files"][0]["file_path"] == "/c"
