import sqlite3
import threading

import pytest

from child_process import run_in_child
from lib.engine.result_accumulator import ClassifyResult, RenameResult, ResultAccumulator
from lib.engine.category_aggregator import CategoryAggregator
from lib.task_checkpoint import (TaskCheckpoint, merge_organized_results, resumable_run, task_checkpoint,
                                 unfinished_runs)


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
    options = {**OPTIONS, "savepath": awkward.rsplit("/", 1)[0] + "/out\udce9"}
    task_checkpoint.initialize(options, _files("/in/a.pdf", awkward, "/in/c.pdf"))
    accumulator = ResultAccumulator(total_files=3, checkpoint=task_checkpoint)
    accumulator.add_classified("/in/a.pdf", "a.pdf", ClassifyResult("Docs", "Reports", 0.9))
    accumulator.add_failed(awkward, awkward[4:], "unreadable")
    # The process dies here. A later process resumes.
    task_checkpoint.choose_run(options)
    data = TaskCheckpoint.load()
    assert data["processed_paths"] == ["/in/a.pdf", awkward]
    assert [info["file_path"] for info in data["files"]] == ["/in/a.pdf", awkward, "/in/c.pdf"]
    partial = TaskCheckpoint.build_partial_result(data)
    assert partial["categories"]["Docs"]["files"][0]["subcategory"] == "Reports"
    assert partial["unclassified"][0]["reason"] == "unreadable"

    # The resumed run's accumulator starts with what the interrupted run handled.
    resumed = ResultAccumulator(total_files=1, checkpoint=task_checkpoint)
    resumed.add_classified("/in/c.pdf", "c.pdf", ClassifyResult("Docs"))
    assert [r["file_path"] for r in resumed.get_organized_files()["categories"]["Docs"]["files"]] == [
        "/in/a.pdf", "/in/c.pdf"]
    assert TaskCheckpoint.load()["processed_paths"] == ["/in/a.pdf", awkward, "/in/c.pdf"]
    task_checkpoint.complete()
    assert not TaskCheckpoint.load()
    # A completed run's rows are deleted behind it, at the latest by the next run's writer.
    task_checkpoint.initialize(OPTIONS, [])
    task_checkpoint.flush()
    with sqlite3.connect(state_dir / "checkpoint.sqlite3") as connection:
        assert connection.execute("SELECT COUNT(*) FROM processed_files").fetchone() == (0,)
        assert connection.execute("SELECT COUNT(*) FROM runs").fetchone() == (1,)
    task_checkpoint.complete()


def _options_of(folder, **settings):
    return {**OPTIONS, "filelist": [f"{folder}/a.pdf", f"{folder}/b.pdf"], "savepath": f"{folder}_out", **settings}


def _interrupt(options):
    task_checkpoint.initialize(options, _files(*options["filelist"]))
    task_checkpoint.record_processed({"file_path": options["filelist"][0], "file": "a.pdf", "category": "Docs"})


@pytest.mark.parametrize("order", [("/one", "/two"), ("/two", "/one")])
def test_interrupted_runs_of_different_folders_resume_in_either_order(state_dir, order):
    for folder in ("/one", "/two"):
        _interrupt(_options_of(folder))
    # A fresh run of other settings (here another language) keeps both.
    task_checkpoint.initialize(_options_of("/one", language="Chinese"), _files("/one/a.pdf"))
    task_checkpoint.complete()
    assert [run["source_folders"] for run in unfinished_runs()] == [["/two"], ["/one"]]

    for folder in order:
        options = _options_of(folder, _resume_checkpoint=True, thread_count="8")
        described = resumable_run(options)
        assert described["source_folders"] == [folder] and described["output"] == f"{folder}_out"
        assert (described["files"], described["handled"]) == (2, 1)
        task_checkpoint.choose_run(options)
        data = TaskCheckpoint.load()
        assert data["processed_paths"] == [f"{folder}/a.pdf"]
        task_checkpoint.complete()
        assert resumable_run(options) is None
    assert unfinished_runs() == []
    assert resumable_run(_options_of("/three")) is None


def test_a_fresh_run_replaces_only_the_unfinished_run_of_its_own_folder(state_dir):
    _interrupt(_options_of("/one"))
    _interrupt(_options_of("/two"))
    task_checkpoint.initialize(_options_of("/one"), _files("/one/b.pdf"))
    task_checkpoint.flush()
    assert resumable_run(_options_of("/one"))["handled"] == 0
    assert resumable_run(_options_of("/two"))["handled"] == 1
    task_checkpoint.complete()


def test_a_resumed_run_aggregates_its_earlier_files_too(state_dir):
    options = _options_of("/in", max_categories=3)
    names = [f"/in/{number}.txt" for number in range(6)]
    task_checkpoint.initialize(options, _files(*names))
    for number, path in enumerate(names[:5]):
        task_checkpoint.record_processed({"file_path": path, "file": path[4:], "category": f"Topic {number}"})
    task_checkpoint.choose_run(options)
    data = TaskCheckpoint.load()
    # What the engine does with a resumed run: partial result, new files, aggregation, merge.
    partial = TaskCheckpoint.build_partial_result(data)
    accumulator = ResultAccumulator(total_files=1, checkpoint=task_checkpoint)
    accumulator.add_classified(names[5], "5.txt", ClassifyResult("Topic 5"))
    aggregated = CategoryAggregator(None, "English").aggregate(accumulator.get_organized_files(), 3)
    merged = merge_organized_results(partial, aggregated)
    task_checkpoint.complete()
    assert len(partial["categories"]) <= 3 and len(merged["categories"]) <= 3
    filed = sorted(r["file_path"] for entry in merged["categories"].values() for r in entry["files"])
    assert filed == sorted(names)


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


def test_merge_files_a_file_where_the_new_map_put_it():
    # The new map aggregated the old files too: "Invoices" went into "Finance".
    old = {"categories": {"Invoices": {"files": [{"file_path": "/a", "category": "Invoices"}]}},
           "unclassified": [{"file_path": "/b", "reason": "x"}]}
    new = {"categories": {"Finance": {"files": [{"file_path": "/a", "category": "Finance"},
                                                {"file_path": "/b", "category": "Finance"}]}},
           "unclassified": []}
    merged = merge_organized_results(old, new)
    assert list(merged["categories"]) == ["Finance"]
    assert [(r["file_path"], r["category"]) for r in merged["categories"]["Finance"]["files"]] == [
        ("/a", "Finance"), ("/b", "Finance")]
    assert merged["unclassified"] == []
