"""A run killed with SIGKILL mid-way, then resumed: every file is handled once."""

import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

from lib.engine.worker_pool import in_process_width
from lib.task_checkpoint import BATCH_FILES, resumable_run, unfinished_runs
from organize_child import options_for

CHILD = Path(__file__).with_name("organize_child.py")
FILES = 2000


def _make_folder(root, name, count):
    folder = root / name
    folder.mkdir()
    kinds = [("invoice_{}.txt", "Invoice {} amount due 300 EUR"), ("minutes_{}.md", "# Meeting notes {}\nagenda"),
             ("tool_{}.py", "def main():\n    print({})\n")]
    for number in range(count):
        pattern, text = kinds[number % len(kinds)]
        (folder / pattern.format(number)).write_text(text.format(number), encoding="utf-8")
    return folder


def _handled(log):
    return log.read_text(encoding="utf-8").splitlines() if log.exists() else []


def _start(folder, log, result, resume, seconds, state):
    env = dict(os.environ, FILE_TIDY_STATE_DIR=str(state), PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.Popen([sys.executable, "-P", str(CHILD), str(folder), str(log), str(result),
                             "resume" if resume else "fresh", str(seconds)], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _kill_mid_run(folder, log, state):
    child = _start(folder, log, log.with_suffix(".json"), False, 6, state)
    deadline = time.monotonic() + 60
    while len(_handled(log)) < FILES // 3:
        assert child.poll() is None, child.stderr.read().decode()
        assert time.monotonic() < deadline, "the run never got a third of the way"
        time.sleep(0.01)
    child.send_signal(signal.SIGKILL)
    child.wait(10)
    return set(_handled(log))


def _resume(folder, log, result, state):
    child = _start(folder, log, result, True, 0, state)
    _, errors = child.communicate(timeout=120)
    assert child.returncode == 0, errors.decode()
    return set(_handled(log)), json.loads(result.read_text(encoding="utf-8"))


@pytest.mark.parametrize("order", [("a", "b"), ("b", "a")])
def test_runs_killed_mid_way_resume_in_either_order_and_handle_every_file_once(tmp_path, monkeypatch, order):
    state = tmp_path / "state"
    monkeypatch.setenv("FILE_TIDY_STATE_DIR", str(state))
    folders = {name: _make_folder(tmp_path, name, FILES) for name in ("a", "b")}
    first = {name: _kill_mid_run(folder, tmp_path / f"{name}-first.log", state) for name, folder in folders.items()}
    assert len(unfinished_runs()) == 2

    for name in order:
        folder = folders[name]
        everything = {str(path) for path in folder.iterdir()}
        recorded = resumable_run(options_for(str(folder), True))["handled"]
        assert recorded > 0
        second, organized = _resume(folder, tmp_path / f"{name}-second.log", tmp_path / f"{name}.json", state)

        # Each file is in the result once; the resumed run handled exactly the files the
        # killed run had not recorded; at most the last batch and the files in flight twice.
        listed = [r["file_path"] for entry in organized["categories"].values() for r in entry["files"]]
        listed += [r["file_path"] for r in organized["unclassified"]]
        assert sorted(listed) == sorted(everything)
        assert first[name] | second == everything
        assert len(second) == FILES - recorded
        assert len(first[name] & second) <= BATCH_FILES + 2 * in_process_width()
        # Aggregated like an uninterrupted run, over the earlier files too.
        assert len(organized["categories"]) <= 2
        assert resumable_run(options_for(str(folder), True)) is None
    assert unfinished_runs() == []
