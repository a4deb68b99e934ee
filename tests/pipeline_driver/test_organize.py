"""The file organisation run: filtering, resume from the checkpoint, classification on the
pool, aggregation, merge, progress and log lines."""

import inspect
import os
import re
import sys
import threading
import time

import pytest

from job_fixtures import (AIINFO, SignalRecorder, make_files, make_folders, only_call, position,
                          ready_driver, record_fields)

FINISHED_LINE = re.compile(r"^\[整理任务-完成\] 耗时=\d+\.\d秒, 分类数=(\d+)$")


def file_infos(paths):
    return [{"file_path": path, "file": os.path.basename(path)} for path in paths]


def display(done, total):
    return min(int(int(done / total * 100) * 0.95), 95)


@pytest.fixture
def three_files(tmp_path):
    return make_files(tmp_path, ["a.txt", "b.pdf", "c.md"])


def test_fresh_run(host, make_driver, three_files):
    driver = ready_driver(make_driver, filelist=three_files, onlinemodel="deepseek")
    aggregated = {"categories": {"文档": [], "图片": []}, "unclassified": []}
    host.answer("CategoryAggregator.aggregate", aggregated)
    progress = SignalRecorder()

    assert driver.organize(progress) is aggregated
    assert progress.values == [1, 31, 62, 95, 100]
    assert sorted(call.args[0] for call in host.calls_to("FileClassifier.classify")) == three_files

    initialize = only_call(host, "task_checkpoint.initialize")
    assert initialize.args[0] is driver.options and initialize.args[1] == file_infos(three_files)
    assert not host.calls_to("TaskCheckpoint.load")
    accumulator = only_call(host, "ResultAccumulator").kwargs
    assert list(accumulator) == ["total_files", "checkpoint", "progress_callback"]
    assert accumulator["total_files"] == 3
    assert accumulator["checkpoint"] is sys.modules["lib.task_checkpoint"].task_checkpoint
    assert record_fields(host, "WorkerPool") == [("max_workers", 4), ("name", "classify")]
    pool_map = only_call(host, "WorkerPool.map")
    assert pool_map.args[1] == file_infos(three_files)
    assert pool_map.kwargs == {"timeout_per_item": 150, "on_complete": None}
    assert record_fields(host, "ClassifyConfig") == [
        ("language", "Chinese"), ("custom_prompt", None), ("refined_info", None),
        ("reference_items", None), ("match_existing", False), ("existing_categories", None),
        ("speed_mode", False)]
    factory = only_call(host, "FileClassifier").args[0]
    assert type(factory).__name__ == "AIClientFactory"
    assert only_call(host, "CategoryAggregator").kwargs == {"client_factory": factory,
                                                            "language": "Chinese"}
    assert only_call(host, "CategoryAggregator.aggregate").kwargs == {"max_categories": 8}

    order = ["reset_circuit_breaker", "task_checkpoint.initialize", "AIConfig", "ClassifyConfig",
             "ResultAccumulator", "WorkerPool", "WorkerPool.map",
             "ResultAccumulator.get_organized_files", "CategoryAggregator.aggregate",
             "task_checkpoint.complete", "ContentExtractor.clear_cache"]
    assert [position(host, name) for name in order] == sorted(position(host, n) for n in order)

    info = host.log_lines("info")
    assert info[0] == "=" * 80
    assert info[1] == ("[整理任务-开始] 在线模型=deepseek, 模型=deepseek-chat, "
                       "API地址=https://llm.example/v1, 线程=4")
    assert FINISHED_LINE.match(info[-1]).group(1) == "2"


def test_start_line_reads_leniently_and_a_missing_aiinfo_key_ends_the_job(host, make_driver,
                                                                        three_files):
    driver = make_driver(filelist=three_files)
    driver.max_worker = 7
    with pytest.raises(KeyError):
        driver.organize(SignalRecorder())
    assert host.log_lines("info")[1] == "[整理任务-开始] 在线模型=None, 模型=None, API地址=None, 线程=7"
    assert not host.calls_to("task_checkpoint.complete")


@pytest.mark.parametrize("names, progress", [
    (["~$report.docx"], [1, 95, 100]),
    (["~$report.docx", ".~lock.txt"], [1, 47, 95, 100]),
])
def test_temporary_files_are_answered_without_the_model(host, make_driver, tmp_path, names,
                                                       progress):
    paths = make_files(tmp_path, names)
    signal = SignalRecorder()
    ready_driver(make_driver, filelist=paths).organize(signal)
    assert not host.calls_to("FileClassifier.classify")
    failed = sorted(call.args for call in host.calls_to("ResultAccumulator.add_failed"))
    assert failed == sorted((p, os.path.basename(p), "临时文件") for p in paths)
    assert signal.values == progress


def test_classifier_results_reach_the_accumulator_unchanged(host, make_driver, three_files):
    verdicts = {path: {"category": name} for path, name in zip(three_files, "XYZ")}
    host.answer_with("FileClassifier.classify", lambda path: verdicts[path])
    ready_driver(make_driver, filelist=three_files).organize(SignalRecorder())
    recorded = {call.args[0]: call.args for call in host.calls_to("ResultAccumulator.add_classified")}
    assert recorded == {p: (p, os.path.basename(p), verdicts[p]) for p in three_files}


def test_a_failing_file_is_left_to_the_pool(host, make_driver, three_files):
    def classify(path):
        if path.endswith("b.pdf"):
            raise RuntimeError("model down")
        return {"category": "文档"}

    host.answer_with("FileClassifier.classify", classify)
    signal = SignalRecorder()
    ready_driver(make_driver, filelist=three_files).organize(signal)
    handled = [call.args[0] for call in host.calls_to("ResultAccumulator.add_classified")]
    assert sorted(handled) == [three_files[0], three_files[2]]
    assert not host.calls_to("ResultAccumulator.add_failed")
    assert signal.values == [1, 31, 62, 100]


PARTIAL = {"categories": {"旧": [{"file_path": "old"}]}, "unclassified": []}


@pytest.mark.parametrize("case", ["resumed", "nothing loaded", "empty processed list",
                                  "no processed key"])
def test_resume_protocol(host, make_driver, three_files, case):
    data = {"resumed": {"processed_paths": [three_files[0], "/elsewhere/x.txt"]},
            "nothing loaded": None,
            "empty processed list": {"processed_paths": []},
            "no processed key": {"started": "yesterday"}}[case]
    host.answer("TaskCheckpoint.load", data)
    host.answer("TaskCheckpoint.build_partial_result", PARTIAL)
    merged = {"categories": {"merged": []}, "unclassified": []}
    host.answer("merge_organized_results", merged)
    driver = ready_driver(make_driver, filelist=three_files, _resume_checkpoint=True)
    progress = SignalRecorder()
    result = driver.organize(progress)

    worked = [info["file_path"] for info in only_call(host, "WorkerPool.map").args[1]]
    info = host.log_lines("info")
    assert only_call(host, "TaskCheckpoint.load").args == ()
    assert len(host.calls_to("task_checkpoint.complete")) == 1
    if case == "nothing loaded":
        assert only_call(host, "task_checkpoint.initialize").args[1] == file_infos(three_files)
        assert not host.calls_to("TaskCheckpoint.build_partial_result")
        assert not host.calls_to("merge_organized_results")
        assert result is not merged and worked == three_files
        assert not any(line.startswith("[断点续传]") for line in info)
        return
    assert not host.calls_to("task_checkpoint.initialize")
    assert only_call(host, "TaskCheckpoint.build_partial_result").args == (data,)
    merge = only_call(host, "merge_organized_results")
    assert merge.args[0] is PARTIAL and result is merged
    assert position(host, "merge_organized_results") < position(host, "task_checkpoint.complete")
    if case == "resumed":
        assert worked == three_files[1:]
        assert only_call(host, "ResultAccumulator").kwargs["total_files"] == 2
        assert "[断点续传] 跳过已处理 2 个文件" in info and "[断点续传] 剩余 2 个文件" in info
        assert progress.values == [1, 47, 95, 100]
    else:
        assert worked == three_files
        assert "[断点续传] 跳过已处理 0 个文件" in info
        assert not any(line.startswith("[断点续传] 剩余") for line in info)


@pytest.mark.parametrize("partial, returned_partial", [(PARTIAL, True),
                                                       ({"categories": {}}, True),
                                                       ({}, False)])
def test_resumed_with_nothing_left(host, make_driver, three_files, partial, returned_partial):
    host.answer("TaskCheckpoint.load", {"processed_paths": three_files})
    host.answer("TaskCheckpoint.build_partial_result", partial)
    driver = ready_driver(make_driver, filelist=three_files, _resume_checkpoint=1)
    progress = SignalRecorder()
    result = driver.organize(progress)

    assert progress.values == [100]
    if returned_partial:
        assert result is partial and len(host.calls_to("task_checkpoint.complete")) == 1
    else:
        assert result == {"categories": {}, "unclassified": []}
        assert not host.calls_to("task_checkpoint.complete")
    for name in ["task_checkpoint.initialize", "AIConfig", "WorkerPool", "merge_organized_results",
                 "CategoryAggregator"]:
        assert not host.calls_to(name), name
    assert "[断点续传] 剩余 0 个文件" in host.log_lines("info")
    assert not any(FINISHED_LINE.match(line) for line in host.log_lines("info"))


def test_fresh_run_with_nothing_to_do(host, make_driver, tmp_path):
    unsupported = make_files(tmp_path, ["movie.mkv"])
    driver = ready_driver(make_driver, filelist=unsupported + [str(tmp_path / "missing.txt")])
    progress = SignalRecorder()
    assert driver.organize(progress) == {"categories": {}, "unclassified": []}
    assert progress.values == [100]
    assert not [name for name in host.call_names()
                if "checkpoint" in name.lower() or name in ("AIConfig", "WorkerPool")]
    assert not any(FINISHED_LINE.match(line) for line in host.log_lines("info"))


@pytest.mark.parametrize("count, processed, online_model, speed_mode", [
    (20, 0, "deepseek", False),
    (21, 0, "deepseek", True),
    (21, 0, None, False),
    (21, 0, "", False),
    (25, 5, "chatgpt", False),  # the count after the resume filter decides
    (25, 4, "chatgpt", True),
])
def test_speed_mode_threshold(host, make_driver, tmp_path, count, processed, online_model,
                              speed_mode):
    paths = make_files(tmp_path, [f"f{i:02}.txt" for i in range(count)])
    options = {"filelist": paths, "onlinemodel": online_model}
    if processed:
        host.answer("TaskCheckpoint.load", {"processed_paths": paths[:processed]})
        options["_resume_checkpoint"] = True
    ready_driver(make_driver, **options).organize(SignalRecorder())
    assert only_call(host, "ExtractorConfig").kwargs["speed_mode"] is speed_mode
    assert only_call(host, "ClassifyConfig").kwargs["speed_mode"] is speed_mode


@pytest.fixture
def target_folder(tmp_path):
    target = tmp_path / "target"
    make_folders(target, ["合同", "Invoices", ".git"])
    make_files(target, ["notes.txt"])
    return target


@pytest.mark.parametrize("basenow, savepath, expected", [
    (True, "target", "listed"),
    (True, "missing", None),
    (True, "not given", None),
    (True, "a file", None),
    (False, "target", None),
])
def test_existing_categories(host, make_driver, three_files, target_folder, basenow, savepath,
                             expected):
    options = {"filelist": three_files, "basenow": basenow}
    if savepath == "target":
        options["savepath"] = str(target_folder)
    elif savepath == "missing":
        options["savepath"] = str(target_folder / "nowhere")
    elif savepath == "a file":
        options["savepath"] = str(target_folder / "notes.txt")
    ready_driver(make_driver, **options).organize(SignalRecorder())
    config = only_call(host, "ClassifyConfig").kwargs
    if expected == "listed":
        expected = [name for name in os.listdir(target_folder) if name in ("合同", "Invoices")]
    assert config["existing_categories"] == expected
    assert config["match_existing"] is basenow


def test_params_and_refinement_reach_the_classifier(host, make_driver, three_files):
    params = {"custom_prompt": "按项目分类", "extra": [1, 2]}
    host.answer("AIClientFactory.call_with_retry",
                '{"refined_prompt": "按项目名称", "classification_dimension": "project", '
                '"needs_content": true}')
    ready_driver(make_driver, filelist=three_files, params=params,
                 language="english").organize(SignalRecorder())
    config = only_call(host, "ClassifyConfig").kwargs
    assert config["custom_prompt"] == "按项目分类" and config["reference_items"] is params
    assert config["refined_info"] == {"refined_prompt": "按项目名称",
                                      "classification_dimension": "project",
                                      "needs_content": True}
    assert only_call(host, "TemplateForge.refine_user_prompt").args == ("按项目分类", "English")


def test_blank_rule_is_not_refined(host, make_driver, three_files):
    ready_driver(make_driver, filelist=three_files,
                 params={"custom_prompt": "  \n"}).organize(SignalRecorder())
    assert not host.calls_to("AIClientFactory.call_with_retry")
    assert only_call(host, "ClassifyConfig").kwargs["refined_info"] is None


@pytest.mark.parametrize("options, aggregated, limit", [
    ({}, True, 8),
    ({"enable_aggregation": True, "max_categories": 3}, True, 3),
    ({"enable_aggregation": False, "max_categories": 3}, False, None),
    ({"enable_aggregation": 0}, False, None),
])
def test_aggregation_switch(host, make_driver, three_files, options, aggregated, limit):
    tidied = {"categories": {"一": []}, "unclassified": []}
    host.answer("CategoryAggregator.aggregate" if aggregated else "CategoryAggregator.post_merge",
                tidied)
    result = ready_driver(make_driver, filelist=three_files, **options).organize(SignalRecorder())
    assert result is tidied
    collected = host.calls_to("ResultAccumulator.get_organized_files")
    assert len(collected) == 1
    if aggregated:
        assert only_call(host, "CategoryAggregator.aggregate").kwargs == {"max_categories": limit}
        assert not host.calls_to("CategoryAggregator.post_merge")
    else:
        assert len(only_call(host, "CategoryAggregator.post_merge").args) == 1
        assert not host.calls_to("CategoryAggregator.aggregate")
    assert FINISHED_LINE.match(host.log_lines("info")[-1]).group(1) == "1"


def test_merge_failure_keeps_the_new_map_and_masks_keys(host, make_driver, three_files):
    host.answer("TaskCheckpoint.load", {"processed_paths": [three_files[0]]})
    host.answer("TaskCheckpoint.build_partial_result", PARTIAL)
    host.fail("merge_organized_results", RuntimeError(f"cannot merge for {AIINFO['key']}"))
    fresh = {"categories": {"新": []}, "unclassified": []}
    host.answer("CategoryAggregator.aggregate", fresh)
    driver = ready_driver(make_driver, filelist=three_files, _resume_checkpoint=True)
    assert driver.organize(SignalRecorder()) is fresh
    assert host.log_lines("error") == ["[断点续传] 合并失败: cannot merge for ***"]
    assert len(host.calls_to("task_checkpoint.complete")) == 1


def test_checkpoint_start_and_close_failures_do_not_stop_the_run(host, make_driver, three_files):
    host.fail("task_checkpoint.initialize", OSError("disk full"))
    host.fail("task_checkpoint.complete", OSError("disk gone"))
    progress = SignalRecorder()
    result = ready_driver(make_driver, filelist=three_files).organize(progress)
    assert host.log_lines("warning") == ["[Checkpoint] 初始化失败: disk full"]
    assert progress.values[-1] == 100 and set(result) == {"categories", "unclassified"}
    assert not host.log_lines("error")


@pytest.mark.parametrize("failing", ["TaskCheckpoint.load", "TaskCheckpoint.build_partial_result",
                                     "CategoryAggregator.aggregate",
                                     "ResultAccumulator.get_organized_files",
                                     "ContentExtractor.clear_cache"])
def test_errors_that_reach_the_host(host, make_driver, three_files, failing):
    host.answer("TaskCheckpoint.load", {"processed_paths": []})
    host.fail(failing, LookupError("broken " + failing))
    driver = ready_driver(make_driver, filelist=three_files, _resume_checkpoint=True)
    progress = SignalRecorder()
    with pytest.raises(LookupError, match="broken"):
        driver.organize(progress)
    assert 100 not in progress.values
    if failing != "ContentExtractor.clear_cache":
        assert not host.calls_to("task_checkpoint.complete")


def test_files_are_worked_by_python_and_host_errors_show_the_jobs_lines(host, make_driver,
                                                                      three_files):
    host.fail("CategoryAggregator.aggregate", LookupError("broken"))
    with pytest.raises(LookupError) as raised:
        ready_driver(make_driver, filelist=three_files).organize(SignalRecorder())
    work = only_call(host, "WorkerPool.map").args[0]
    assert inspect.isfunction(work) and work.__name__ == "process_one"
    assert any(entry.name == "organize" and str(entry.path).endswith("organize_run.py")
               for entry in raised.traceback)


def test_checkpoint_module_missing_fails_before_any_log(host, make_driver, three_files,
                                                        monkeypatch):
    monkeypatch.setitem(sys.modules, "lib.task_checkpoint", None)
    with pytest.raises(ImportError):
        ready_driver(make_driver, filelist=three_files).organize(SignalRecorder())
    assert host.log_lines() == [] and host.call_names() == []


def test_filelist_option_is_required(host, make_driver):
    with pytest.raises(KeyError, match="filelist"):
        ready_driver(make_driver).organize(SignalRecorder())


def test_many_workers_record_every_file_once(host, make_driver, tmp_path):
    total = 120
    paths = make_files(tmp_path, [f"doc{i:03}.txt" for i in range(total)])
    threads = set()
    threads_lock = threading.Lock()

    def classify(path):
        with threads_lock:
            threads.add(threading.get_ident())
        time.sleep(0.002)
        return {"category": "C" + path[-5]}

    host.answer_with("FileClassifier.classify", classify)
    driver = ready_driver(make_driver, filelist=paths)
    driver.max_worker = 12
    progress = SignalRecorder()
    result = driver.organize(progress)

    recorded = [call.args[0] for call in host.calls_to("ResultAccumulator.add_classified")]
    assert sorted(recorded) == sorted(paths) and len(threads) > 1
    values = progress.values
    assert values[0] == 1 and values[-1] == 100
    assert values[1:-1] == [display(done, total) for done in range(1, total + 1)]
    assert sum(len(files) for files in result["categories"].values()) == total
