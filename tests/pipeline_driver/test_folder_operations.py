"""Folder move or copy: the host's folder mover does the work; the driver hands over the
target and the choice, relays progress unchanged and returns the mover's map."""

import sys
import threading

import pytest

import lib
from job_fixtures import SignalRecorder, only_call


def mover_reporting(values, result, on_thread=False):
    def move_or_copy_folders(**kwargs):
        def report():
            for value in values:
                kwargs["progress_callback"](value)

        if on_thread:
            thread = threading.Thread(target=report)
            thread.start()
            thread.join()
        else:
            report()
        return result

    return move_or_copy_folders


@pytest.mark.parametrize("options, is_copy", [({}, False), ({"is_copy": True}, True),
                                              ({"is_copy": 0}, 0)])
def test_hands_over_map_target_and_choice(host, make_driver, options, is_copy):
    organized = {"categories": {}, "unclassified": []}
    driver = make_driver(savepath="/target", **options)
    driver.execute_folder_operations(organized, SignalRecorder())
    call = only_call(host, "move_or_copy_folders")
    assert call.args == ()
    assert list(call.kwargs) == ["organized_folders", "output_base_dir", "is_copy",
                                 "progress_callback"]
    assert call.kwargs["organized_folders"] is organized
    assert call.kwargs["output_base_dir"] == "/target"
    assert call.kwargs["is_copy"] == is_copy and type(call.kwargs["is_copy"]) is type(is_copy)
    assert host.log_lines() == [] and not host.calls_to("reset_circuit_breaker")


@pytest.mark.parametrize("on_thread", [False, True], ids=["same thread", "mover's thread"])
def test_progress_is_relayed_unchanged(host, make_driver, on_thread):
    values = [0, 12, 12, 250, -3, 47.5, 100]
    host.answer_with("move_or_copy_folders", mover_reporting(values, {"moved": 2}, on_thread))
    progress = SignalRecorder()
    make_driver(savepath="/t").execute_folder_operations({}, progress)
    assert progress.values == values


@pytest.mark.parametrize("result", [{"moved": ["a"], "failed": []}, {}, None])
def test_returns_the_movers_map(host, make_driver, result):
    host.answer("move_or_copy_folders", result)
    assert make_driver(savepath="/t").execute_folder_operations({}, SignalRecorder()) is result


@pytest.mark.parametrize("result", [["moved"], "done", 3])
def test_a_result_that_is_no_map_is_a_type_error_after_the_move(host, make_driver, result):
    host.answer("move_or_copy_folders", result)
    with pytest.raises(TypeError, match="dict or None"):
        make_driver(savepath="/t").execute_folder_operations({}, SignalRecorder())
    assert len(host.calls_to("move_or_copy_folders")) == 1


def test_savepath_is_required(host, make_driver):
    with pytest.raises(KeyError, match="savepath"):
        make_driver().execute_folder_operations({}, SignalRecorder())
    assert not host.calls_to("move_or_copy_folders")


def test_mover_errors_reach_the_host(host, make_driver):
    host.fail("move_or_copy_folders", PermissionError("read-only target"))
    with pytest.raises(PermissionError, match="read-only"):
        make_driver(savepath="/t").execute_folder_operations({}, SignalRecorder())


def test_mover_module_is_imported_at_each_call(host, make_driver, monkeypatch):
    monkeypatch.delattr(lib, "ai")
    monkeypatch.setitem(sys.modules, "lib.ai", None)
    with pytest.raises(ImportError):
        make_driver(savepath="/t").execute_folder_operations({}, SignalRecorder())
    monkeypatch.undo()
    make_driver(savepath="/t").execute_folder_operations({}, SignalRecorder())
    assert len(host.calls_to("move_or_copy_folders")) == 1
