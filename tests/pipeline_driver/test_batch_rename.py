"""The batch rename run: one renamer shared by the pool's workers, label stripping, one
status line per file under the job's lock, and the map from path to new name."""

import json
import sys
import threading
import time

import pytest

import fake_host
from conftest import run_in_child
from fake_host import RenameResult, WorkerOutcome
from job_fixtures import AIINFO, MOONSHOT, StatusSignal, only_call, ready_driver, record_fields
from lib.engine.pipeline_driver.rename_run import strip_name_labels

FILES = ["/docs/a.txt", "C:\\docs\\报告.docx"]


class EventSignal:
    """Both members of the status bundle write into one list, so their order shows."""

    class Member:
        def __init__(self, events, name):
            self.events, self.name = events, name

        def emit(self, *args):
            self.events.append((self.name,) + args)

    def __init__(self):
        self.events = []
        self.status_changed = self.Member(self.events, "status")
        self.thread_finished = self.Member(self.events, "finished")


def renamed_to(names, status="success", error=""):
    """A renamer answering the new name from a table keyed by path."""

    def rename(path, metadata):
        return RenameResult(original_path=path, new_name=names[path], status=status, error=error)

    return rename


def test_batch_rename_run(host, make_driver):
    host.answer_with("FileRenamer.rename", renamed_to({FILES[0]: "Filename: 新名.pdf",
                                                       FILES[1]: "报告.docx"}))
    host.answer("FileMetadataExtractor.extract_metadata", {"size_mb": 1.5})
    driver = ready_driver(make_driver, onlinemodel="deepseek", params={"custom_prompt": "短"})
    signal = EventSignal()
    host.answer_with("ContentExtractor.clear_cache", lambda: signal.events.append(("cleared",)))

    assert driver.rename(list(FILES), signal) == {FILES[0]: "新名.pdf", FILES[1]: "报告.docx"}
    statuses = sorted(event for event in signal.events if event[0] == "status")
    assert statuses == sorted([("status", FILES[0], [False, "新名.pdf"]),
                               ("status", FILES[1], [False, "未更改"])])
    assert signal.events[-2:] == [("finished",), ("cleared",)]

    assert only_call(host, "log_operation").args == ("rename", "开始批量重命名 2 个文件")
    assert only_call(host, "Common.get_max_chars_for_user").kwargs == {"is_local": False}
    assert record_fields(host, "RenameConfig") == [
        ("language", "Chinese"), ("custom_prompt", "短"), ("max_chars", 3000),
        ("is_local", False), ("online_model", "deepseek"), ("image_recognition_method", "tesseract")]
    renamer = only_call(host, "FileRenamer").args
    assert [type(arg).__name__ for arg in renamer] == ["AIClientFactory", "ContentExtractor",
                                                       "RenameConfig"]
    assert record_fields(host, "WorkerPool") == [("max_workers", 4), ("name", "rename")]
    pool_map = only_call(host, "WorkerPool.map")
    assert pool_map.args[1] == FILES
    assert pool_map.kwargs["timeout_per_item"] == 300 and callable(pool_map.kwargs["on_complete"])
    assert sorted(call.args for call in host.calls_to("FileRenamer.rename")) == sorted(
        (path, {"size_mb": 1.5}) for path in FILES)
    assert sorted(c.args for c in host.calls_to("FileMetadataExtractor.extract_metadata")) == [
        (path,) for path in sorted(FILES)]
    assert len(host.calls_to("ContentExtractor.clear_cache")) == 1
    assert len(host.calls_to("reset_circuit_breaker")) == 1
    order = ["log_operation", "reset_circuit_breaker", "AIConfig", "AIClientFactory",
             "ExtractorConfig", "ContentExtractor", "Common.get_max_chars_for_user",
             "RenameConfig", "FileRenamer", "WorkerPool", "WorkerPool.map",
             "ContentExtractor.clear_cache"]
    assert [name for name in host.call_names() if name in order] == order


@pytest.mark.parametrize("answer, cleaned", [
    ("Filename: report.pdf", "report.pdf"),
    ("FILENAME：report.pdf", "report.pdf"),
    ("新文件名：年度报告.pdf", "年度报告.pdf"),
    ("输出: plan.docx", "plan.docx"),
    ("Output: Name: plan.docx", "plan.docx"),
    ("我建议 文件名： 季度总结.xlsx ", "季度总结.xlsx"),
    ("  name: a.txt  ", "name: a.txt"),
])
def test_labels_are_stripped_from_the_new_name(host, make_driver, answer, cleaned):
    host.answer_with("FileRenamer.rename", renamed_to({"/in/x.bin": answer}))
    status = StatusSignal()
    assert ready_driver(make_driver).rename(["/in/x.bin"], status) == {"/in/x.bin": cleaned}
    assert status.status_changed.emitted == [("/in/x.bin", [False, cleaned])]


@pytest.mark.parametrize("answer, cleaned", [
    ("filename:report.pdf", "report.pdf"),
    ("FİLENAME: report.pdf", "report.pdf"),  # "i" also matches the Turkish dotted capital
    ("Filename:\u3000\u00a0report.pdf", "report.pdf"),  # white space of any width
    ("文件名：年度报告.pdf", "年度报告.pdf"),
    ("文件名: 年度报告.pdf", "年度报告.pdf"),
    # "文件名" does not match at the start of "新文件名"; the second pattern does.
    ("新文件名：年度报告.pdf", "年度报告.pdf"),
    ("输出:  plan.docx", "plan.docx"),
    ("name: plan.docx", "plan.docx"),
    # Each label once, in order: Output uncovers Name, which the later pattern removes;
    # Name uncovers Output, which is not looked for again.
    ("Name: Output: plan.docx", "Output: plan.docx"),
    ("Filename: Filename: plan.docx", "Filename: plan.docx"),
    # A label further in leaves what follows its last occurrence.
    ("建议的文件名：季度总结.xlsx", "季度总结.xlsx"),
    ("a 文件名: b 文件名： c.txt ", "c.txt"),
    ("文件名:文件名:x.txt", "x.txt"),
    ("ends with 文件名：", ""),
    # No label: only the surrounding white space goes.
    ("  \t plain name.txt\n", "plain name.txt"),
    ("Names are here.txt", "Names are here.txt"),
    ("Output plan.docx", "Output plan.docx"),
    ("x Filename: y", "x Filename: y"),
    ("", ""),
])
def test_strip_name_labels(answer, cleaned):
    assert strip_name_labels(answer) == cleaned


NO_CHANGE = ("success", "a.txt", "")
CHANGED = ("success", "b.txt", "")
FAILED = ("error", "a.txt", "timeout")


@pytest.mark.parametrize("language, config_language, outcome, text", [
    (None, "Chinese", NO_CHANGE, "未更改"),
    (None, "Chinese", FAILED, "失败: timeout"),
    (None, "Chinese", CHANGED, "b.txt"),
    ("chinese", "Chinese", NO_CHANGE, "未更改"),
    ("Chinese", "Chinese", NO_CHANGE, "No change"),
    ("Chinese", "Chinese", FAILED, "Failed: timeout"),
    ("english", "English", NO_CHANGE, "No change"),
    ("English", "English", CHANGED, "b.txt"),
    ("en", "Chinese", FAILED, "Failed: timeout"),
    ("", "Chinese", FAILED, "Failed: timeout"),
    (" chinese", "Chinese", NO_CHANGE, "No change"),
    ("CHINESE", "Chinese", NO_CHANGE, "No change"),
    ("chinese", "Chinese", ("error", "a.txt", None), "失败: None"),
])
def test_status_texts_by_language(host, make_driver, language, config_language, outcome, text):
    status_value, new_name, error = outcome
    host.answer("FileRenamer.rename", RenameResult(new_name=new_name, status=status_value,
                                                   error=error))
    options = {} if language is None else {"language": language}
    status = StatusSignal()
    results = ready_driver(make_driver, **options).rename(["/in/a.txt"], status)
    assert status.status_changed.emitted == [("/in/a.txt", [False, text])]
    assert results == {"/in/a.txt": new_name}  # the renamer's name, whatever the status
    assert only_call(host, "RenameConfig").kwargs["language"] == config_language


def test_a_failing_item_keeps_its_name(host, make_driver):
    def rename(path, metadata):
        if path.endswith("b.txt"):
            raise RuntimeError("boom")
        return RenameResult(new_name=42)  # not a text: the label stripping fails

    host.answer_with("FileRenamer.rename", rename)
    status = StatusSignal()
    files = ["/in/a.txt", "C:\\in\\b.txt"]
    assert ready_driver(make_driver).rename(files, status) == {files[0]: "a.txt",
                                                               files[1]: "b.txt"}
    lines = dict(status.status_changed.emitted)
    assert lines[files[1]] == [False, "Error: RuntimeError: boom"]
    assert lines[files[0]][1].startswith("Error: TypeError")
    assert status.thread_finished.emitted == [()]


@pytest.mark.parametrize("outcome, text", [
    (WorkerOutcome(False, None, "timed out after 300 s"), "Error: timed out after 300 s"),
    (WorkerOutcome(False, None, ""), "Error: Unknown error"),
    (WorkerOutcome(False, None, None), "Error: Unknown error"),
    (WorkerOutcome(True, None, ""), "Error: Unknown error"),
    (WorkerOutcome(True, {}, ""), "Error: Unknown error"),
], ids=["timeout", "empty error", "no error", "no result", "empty result"])
def test_pool_outcomes_without_a_result(host, make_driver, monkeypatch, outcome, text):
    monkeypatch.setattr(fake_host.WorkerPool, "_run_item", lambda self, work, item, t: outcome)
    status = StatusSignal()
    assert ready_driver(make_driver).rename(["/in/a.txt"], status) == {"/in/a.txt": "a.txt"}
    assert status.status_changed.emitted == [("/in/a.txt", [False, text])]


def test_keys_never_reach_a_status_line(host, make_driver, monkeypatch):
    host.answer("FileRenamer.rename", RenameResult(new_name="a.txt", status="error",
                                                   error=f"401 for key {AIINFO['key']}"))
    status = StatusSignal()
    ready_driver(make_driver).rename(["/in/a.txt"], status)
    monkeypatch.setattr(fake_host.WorkerPool, "_run_item", lambda self, work, item, t:
                        WorkerOutcome(False, None, f"bad key {MOONSHOT['key']}"))
    ready_driver(make_driver).rename(["/in/b.txt"], status)
    assert status.status_changed.emitted == [("/in/a.txt", [False, "失败: 401 for key ***"]),
                                             ("/in/b.txt", [False, "Error: bad key ***"])]


def test_empty_list(host, make_driver):
    status = StatusSignal()
    assert ready_driver(make_driver).rename([], status) == {}
    assert only_call(host, "log_operation").args == ("rename", "开始批量重命名 0 个文件")
    for built in ["AIConfig", "ContentExtractor", "RenameConfig", "FileRenamer", "WorkerPool"]:
        assert len(host.calls_to(built)) == 1, built
    assert status.thread_finished.emitted == [()] and status.status_changed.emitted == []


@pytest.mark.parametrize("islocal, builtin, max_worker, workers", [
    (True, False, 10, 1), (False, True, 10, 1), ("yes", False, 6, 1), (False, False, 10, 10),
    (0, 0, 6, 6),
])
def test_local_and_builtin_models_get_one_worker(host, make_driver, islocal, builtin,
                                                 max_worker, workers):
    running, widest, lock = [0], [0], threading.Lock()

    def rename(path, metadata):
        with lock:
            running[0] += 1
            widest[0] = max(widest[0], running[0])
        time.sleep(0.01)
        with lock:
            running[0] -= 1
        return RenameResult(new_name="x.txt")

    host.answer_with("FileRenamer.rename", rename)
    driver = ready_driver(make_driver, islocal=islocal)
    driver.max_worker = max_worker
    driver._use_builtin_model = builtin
    driver.rename([f"/in/{i}.txt" for i in range(12)], StatusSignal())
    assert only_call(host, "WorkerPool").kwargs["max_workers"] == workers
    assert (widest[0] == 1) == (workers == 1)
    assert only_call(host, "Common.get_max_chars_for_user").kwargs == {"is_local": islocal}


def test_metadata_failure_gives_an_empty_map(host, make_driver):
    host.fail("FileMetadataExtractor.extract_metadata", OSError("locked"))
    status = StatusSignal()
    ready_driver(make_driver).rename(["/in/a.txt"], status)
    assert only_call(host, "FileRenamer.rename").args == ("/in/a.txt", {})
    assert status.status_changed.emitted == [("/in/a.txt", [False, "未更改"])]


@pytest.mark.parametrize("module", ["lib.intelligent_analyzer", "lib.common"])
def test_set_up_failures_end_the_job(host, make_driver, monkeypatch, module):
    monkeypatch.setitem(sys.modules, module, None)
    status = StatusSignal()
    with pytest.raises(ImportError):
        ready_driver(make_driver).rename(["/in/a.txt"], status)
    assert status.thread_finished.emitted == [] and not host.calls_to("WorkerPool.map")


def test_many_workers_completing_at_once():
    """200 files on 16 threads, each emit letting the GIL go: every file gets exactly one
    result and one status line, and thread_finished comes last. Run in a child process so a
    lock-order deadlock fails the test instead of hanging it."""
    code = """
        import json, time
        import fake_host
        import lib.engine.pipeline_driver as pipeline_driver

        events = []

        class Member:
            def __init__(self, name):
                self.name = name
            def emit(self, *args):
                time.sleep(0.0005)
                events.append([self.name, *args])

        class Status:
            status_changed = Member("status")
            thread_finished = Member("finished")

        def rename(path, metadata):
            time.sleep(0.001)
            return fake_host.RenameResult(new_name="Filename: new-" + path.rsplit("/", 1)[1])

        fake_host.HOST.answer_with("FileRenamer.rename", rename)
        driver = pipeline_driver.PipelineDriver({})
        driver.aiinfo = {"url": "u", "key": "k", "model": "m"}
        driver.max_worker = 16
        files = ["/in/f%03d.txt" % i for i in range(200)]
        results = driver.rename(files, Status())
        print(json.dumps({"files": files, "results": results, "events": events}))
    """
    child = run_in_child(code)
    assert child.returncode == 0, child.stderr
    report = json.loads(child.stdout)
    files = report["files"]
    assert report["results"] == {path: "new-" + path.rsplit("/", 1)[1] for path in files}
    *statuses, last = report["events"]
    assert last == ["finished"]
    assert sorted(event[1] for event in statuses) == sorted(files)
    assert all(event[2] == [False, "new-" + event[1].rsplit("/", 1)[1]] for event in statuses)
