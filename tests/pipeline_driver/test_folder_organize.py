"""The folder organisation run: folders classified on the pool, gathered into the map
category -> subcategory -> folders under one lock, with progress per folder."""

import json
import os

import pytest

from conftest import run_in_child
from fake_host import FolderClassification
from job_fixtures import (SignalRecorder, make_folders, only_call, ready_driver, record_fields)


def folder_entry(path, confidence):
    return {"folder_path": path, "folder_name": os.path.basename(path), "confidence": confidence}


def answer_by_name(host, verdicts):
    """classify_folder answers from a table keyed by folder name; a value that is an
    exception is raised."""

    def classify_folder(path, name):
        verdict = verdicts[name]
        if isinstance(verdict, Exception):
            raise verdict
        return verdict

    host.answer_with("FileClassifier.classify_folder", classify_folder)


def test_three_folders(host, make_driver, tmp_path):
    paths = make_folders(tmp_path, ["f1", "f2", "f3"])
    answer_by_name(host, {"f1": FolderClassification("工作", "", 0.8),
                          "f2": FolderClassification("工作", None, 0.7),
                          "f3": FolderClassification("Photos", "Trips", 0.95)})
    driver = ready_driver(make_driver, filelist=paths)
    driver.max_worker = 1  # one worker: folders complete in their order
    progress = SignalRecorder()

    assert driver.organize_folders(progress) == {
        "categories": {
            "工作": {"subcategories": {"general": {"folders": [folder_entry(paths[0], 0.8),
                                                                 folder_entry(paths[1], 0.7)]}}},
            "Photos": {"subcategories": {"Trips": {"folders": [folder_entry(paths[2], 0.95)]}}},
        },
        "unclassified": [],
    }
    assert progress.values == [1, 31, 63, 95, 100]
    assert [call.args for call in host.calls_to("FileClassifier.classify_folder")] == [
        (path, os.path.basename(path)) for path in paths]
    assert record_fields(host, "ClassifyConfig") == [("language", "Chinese"),
                                                     ("custom_prompt", None)]
    assert record_fields(host, "WorkerPool") == [("max_workers", 1), ("name", "folder-classify")]
    pool_map = only_call(host, "WorkerPool.map")
    assert pool_map.args[1] == [{"folder_path": p, "folder_name": os.path.basename(p)}
                                for p in paths]
    assert pool_map.kwargs["timeout_per_item"] == 120 and callable(pool_map.kwargs["on_complete"])
    assert host.log_lines() == [
        "[文件夹整理-开始] 在线模型=None, 模型=deepseek-chat, API地址=https://llm.example/v1"]
    for absent in ["ContentExtractor.clear_cache", "task_checkpoint.initialize",
                   "CategoryAggregator", "ResultAccumulator"]:
        assert not host.calls_to(absent), absent


class WithoutConfidence:
    category = "工作"
    subcategory = "x"


@pytest.mark.parametrize("failure", [RuntimeError("model down"), WithoutConfidence()],
                         ids=["classifier raises", "verdict lacks a field"])
def test_failed_folders_count_for_progress_and_are_left_out(host, make_driver, tmp_path, failure):
    paths = make_folders(tmp_path, ["f1", "f2", "f3"])
    verdicts = {"f1": FolderClassification("A", "s"), "f2": failure,
                "f3": FolderClassification("A", "s")}
    answer_by_name(host, verdicts)
    progress = SignalRecorder()
    result = ready_driver(make_driver, filelist=paths).organize_folders(progress)

    assert progress.values == [1, 31, 63, 95, 100]
    folders = result["categories"]["A"]["subcategories"]["s"]["folders"]
    assert sorted(entry["folder_path"] for entry in folders) == [paths[0], paths[2]]
    assert result["unclassified"] == [] and list(result["categories"]) == ["A"]


def test_names_are_kept_exactly(host, make_driver, tmp_path):
    paths = make_folders(tmp_path, ["f1", "f2", "f3"])
    answer_by_name(host, {"f1": FolderClassification("Work", "Reports"),
                          "f2": FolderClassification("Work", "reports"),
                          "f3": FolderClassification("work ", "Reports")})
    result = ready_driver(make_driver, filelist=paths).organize_folders(SignalRecorder())
    assert sorted(result["categories"]) == ["Work", "work "]
    assert sorted(result["categories"]["Work"]["subcategories"]) == ["Reports", "reports"]


def test_no_folder_found(host, make_driver, tmp_path):
    progress = SignalRecorder()
    driver = ready_driver(make_driver, filelist=[str(tmp_path / "gone"), ""])
    assert driver.organize_folders(progress) == {"categories": {}, "unclassified": []}
    assert progress.values == [100]
    assert not host.calls_to("FileClassifier") and not host.calls_to("AIConfig")


def test_filelist_option_is_required(host, make_driver):
    with pytest.raises(KeyError, match="filelist"):
        ready_driver(make_driver).organize_folders(SignalRecorder())
    assert len(host.log_lines("info")) == 1


def test_many_workers_completing_at_once(tmp_path):
    """Completions arrive on 16 threads at once while each emit lets the GIL go: every folder
    is recorded once and each emitted value matches its count. A callback that waited for
    the job's lock with the GIL held would hang here, hence the child process."""
    total = 240
    paths = make_folders(tmp_path, [f"folder{i:03}" for i in range(total)])
    code = f"""
        import json, time
        import fake_host
        import lib.engine.pipeline_driver as pipeline_driver

        class SlowSignal(fake_host.SignalRecorder):
            def emit(self, *args):
                time.sleep(0.0005)  # lets other threads take the GIL meanwhile
                super().emit(*args)

        def classify_folder(path, name):
            time.sleep(0.001)
            return fake_host.FolderClassification("C" + name[-1], "S" + name[-2])

        fake_host.HOST.answer_with("FileClassifier.classify_folder", classify_folder)
        driver = pipeline_driver.PipelineDriver({{"filelist": {paths!r}}})
        driver.aiinfo = {{"url": "u", "key": "k", "model": "m"}}
        driver.max_worker = 16
        progress = SlowSignal()
        result = driver.organize_folders(progress)
        print(json.dumps({{"result": result, "progress": progress.values}}))
    """
    child = run_in_child(code)
    assert child.returncode == 0, child.stderr
    report = json.loads(child.stdout)
    recorded = [entry["folder_path"]
                for category in report["result"]["categories"].values()
                for subcategory in category["subcategories"].values()
                for entry in subcategory["folders"]]
    assert sorted(recorded) == sorted(paths)
    expected = [min(int(done / total * 95), 95) for done in range(1, total + 1)]
    assert report["progress"] == [1] + expected + [100]
    for name, category in report["result"]["categories"].items():
        for sub, entry in category["subcategories"].items():
            assert all(folder["folder_name"][-1] == name[-1] and folder["folder_name"][-2] == sub[-1]
                       for folder in entry["folders"])
