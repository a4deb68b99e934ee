"""Single-file rename: the same services as the batch, one renamer call on the calling
thread, one emission of the proposed name (or none) and that name as the result."""

import sys
import threading

import pytest

from fake_host import RenameResult
from job_fixtures import StatusSignal, only_call, ready_driver, record_fields


def rename_one(driver, path="/in/old.txt", oldname="old.txt"):
    status = StatusSignal()
    return driver.renameSingleFile(path, status, oldname), status.status_changed.emitted


def test_proposed_name_is_emitted_and_returned(host, make_driver):
    host.answer("FileMetadataExtractor.extract_metadata", {"created": "2024-01-02 10:00"})
    host.answer("FileRenamer.rename", RenameResult(new_name="Filename: 2024-01-02_合同.txt"))
    driver = ready_driver(make_driver, onlinemodel="qwen", islocal=False,
                          params={"custom_prompt": " "}, language="English")
    called_on = []
    host.answer_with("Common.get_max_chars_for_user",
                     lambda **kwargs: called_on.append(threading.get_ident()) or 1500)

    # The single-file rename passes the renamer's name on as it is: no label stripping.
    assert rename_one(driver) == ("Filename: 2024-01-02_合同.txt",
                                  [("Filename: 2024-01-02_合同.txt",)])
    assert record_fields(host, "RenameConfig") == [
        ("language", "English"), ("custom_prompt", " "), ("max_chars", 1500), ("is_local", False),
        ("online_model", "qwen")]
    assert only_call(host, "Common.get_max_chars_for_user").kwargs == {"is_local": False}
    assert only_call(host, "FileRenamer.rename").args == ("/in/old.txt",
                                                          {"created": "2024-01-02 10:00"})
    assert called_on == [threading.get_ident()]
    assert host.call_names() == ["AIConfig", "AIClientFactory", "ExtractorConfig",
                                 "ContentExtractor", "Common.get_max_chars_for_user",
                                 "RenameConfig", "FileRenamer",
                                 "FileMetadataExtractor.extract_metadata", "FileRenamer.rename"]
    for absent in ["reset_circuit_breaker", "WorkerPool", "ContentExtractor.clear_cache",
                   "log_operation"]:
        assert not host.calls_to(absent), absent
    assert host.log_lines() == []


@pytest.mark.parametrize("result", [RenameResult(new_name="old.txt", status="error",
                                                 error="connection refused"),
                                    RenameResult(new_name="x.txt", status="Success")])
def test_anything_but_success_gives_none(host, make_driver, result):
    host.answer("FileRenamer.rename", result)
    assert rename_one(ready_driver(make_driver)) == (None, [(None,)])


def test_unchanged_name_is_still_a_name(host, make_driver):
    host.answer("FileRenamer.rename", RenameResult(new_name="old.txt", status="success"))
    assert rename_one(ready_driver(make_driver)) == ("old.txt", [("old.txt",)])


def test_oldname_plays_no_part(host, make_driver):
    host.answer("FileRenamer.rename", RenameResult(new_name="new.txt"))
    driver = ready_driver(make_driver)
    assert rename_one(driver, oldname="old.txt") == rename_one(driver, oldname="完全不同.doc")


@pytest.mark.parametrize("metadata_fault", ["raises", "module missing"])
def test_metadata_failure_gives_an_empty_map(host, make_driver, monkeypatch, metadata_fault):
    if metadata_fault == "raises":
        host.fail("FileMetadataExtractor.extract_metadata", PermissionError("locked"))
    else:
        monkeypatch.setitem(sys.modules, "lib.intelligent_analyzer", None)
    host.answer("FileRenamer.rename", RenameResult(new_name="new.txt"))
    assert rename_one(ready_driver(make_driver)) == ("new.txt", [("new.txt",)])
    assert only_call(host, "FileRenamer.rename").args == ("/in/old.txt", {})
    assert host.log_lines() == []


@pytest.mark.parametrize("fault", ["no init", "content limit", "renamer construction"])
def test_set_up_failures_reach_the_host_without_an_emission(host, make_driver, monkeypatch,
                                                            fault):
    driver = ready_driver(make_driver)
    expected = RuntimeError
    if fault == "no init":
        driver.aiinfo = {}
        expected = KeyError
    elif fault == "content limit":
        monkeypatch.setitem(sys.modules, "lib.common", None)
        expected = ImportError
    else:
        host.fail("FileRenamer", RuntimeError("bad settings"))
    status = StatusSignal()
    with pytest.raises(expected):
        driver.renameSingleFile("/in/old.txt", status, "old.txt")
    assert status.status_changed.emitted == [] and not host.calls_to("FileRenamer.rename")


def test_a_failing_emit_reaches_the_host(host, make_driver):
    class BrokenSignal:
        def emit(self, *args):
            raise RuntimeError("signal gone")

    status = StatusSignal()
    status.status_changed = BrokenSignal()
    with pytest.raises(RuntimeError, match="signal gone"):
        ready_driver(make_driver).renameSingleFile("/in/old.txt", status, "old.txt")
