"""Runs that meet a server that stops answering, or files that go away under them, through
the real command line: each ends with a clear outcome and changes nothing it should not."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

from fault_server import FaultServer

FILES = {f"note_{number}.txt": f"Meeting notes {number}: budget, agenda and action items\n" for number in range(12)}
KEY_VARIABLES = ("OPENAI_API_KEY", "DEEPSEEK_API_KEY", "DASHSCOPE_API_KEY", "FILE_TIDY_LOCAL_API_BASE",
                 "FILE_TIDY_AI_TIMEOUT", "FILE_TIDY_LOG_LEVEL")


def tidy(tmp_path: Path, *arguments: str, timeout_setting: str | None = None) -> subprocess.CompletedProcess:
    env = {name: value for name, value in os.environ.items() if name not in KEY_VARIABLES}
    env.update(PYTHONPATH=os.pathsep.join(sys.path), FILE_TIDY_STATE_DIR=str(tmp_path / "state"), LANG="C.UTF-8")
    if timeout_setting is not None:
        env["FILE_TIDY_AI_TIMEOUT"] = timeout_setting
    return subprocess.run([sys.executable, "-P", "-m", "lib.tidy_cli", *arguments], capture_output=True, text=True,
                          env=env, timeout=240)


@pytest.fixture
def inbox(tmp_path):
    folder = tmp_path / "inbox"
    folder.mkdir()
    for name, text in FILES.items():
        (folder / name).write_text(text, encoding="utf-8")
    return folder


def against(server: FaultServer, folder: Path, *extra: str) -> list[str]:
    return [str(folder), "--provider", "local", "--api-base", server.base_url, "--model", "m", *extra]


def plan_of(run: subprocess.CompletedProcess) -> dict:
    return json.loads(run.stdout)["plan"]


def test_a_server_that_stops_answering_ends_the_run_after_two_attempts_per_worker(tmp_path, inbox):
    server = FaultServer("hang", hang_seconds=60)
    try:
        run = tidy(tmp_path, *against(server, inbox, "--workers", "2", "--yes"), timeout_setting="1")
    finally:
        server.close()
    assert run.returncode == 3, run.stderr
    assert "nothing was changed" in run.stderr and "timed out after 1 s" in run.stderr
    asked = [request for request in server.requests if request["messages"] != [{"role": "user", "content": "ping"}]]
    # The engine's four workers (at most two requests in flight), each stopped once the breaker
    # heard of the time-outs: about two attempts apiece, not three for file after file.
    assert len(asked) <= 10, f"{len(asked)} requests to a server that had stopped answering"
    assert sorted(path.name for path in inbox.iterdir()) == sorted(FILES)
    assert not inbox.with_name("inbox_tidied").exists()


@pytest.mark.parametrize("setting, shown", [("1", "timed out after 1 s"), ("1.5", "timed out after 1.5 s")])
def test_the_connection_test_waits_as_long_as_the_time_limit_says(tmp_path, inbox, setting, shown):
    server = FaultServer("hang_from_start", hang_seconds=60)
    try:
        run = tidy(tmp_path, *against(server, inbox, "--dry-run"), timeout_setting=setting)
    finally:
        server.close()
    assert run.returncode == 3
    assert shown in run.stderr, run.stderr


def test_a_rate_limited_connection_test_is_asked_again_after_its_retry_after(tmp_path, inbox):
    server = FaultServer("ping_rate_limited")
    try:
        run = tidy(tmp_path, *against(server, inbox, "--dry-run", "--format", "json"))
    finally:
        server.close()
    assert run.returncode == 0, run.stderr
    assert len(plan_of(run)["operations"]) == len(FILES)


@pytest.mark.parametrize("job", ["organize", "folders"])
def test_what_is_taken_away_during_classification_is_reported_as_gone(tmp_path, inbox, job):
    if job == "folders":  # each file in a sub-folder of its own
        for path in list(inbox.iterdir()):
            (inbox / path.stem).mkdir()
            path.rename(inbox / path.stem / path.name)

    def take_everything_away(request):
        for path in inbox.iterdir():
            shutil.rmtree(path, ignore_errors=True) if path.is_dir() else path.unlink(missing_ok=True)

    server = FaultServer("ok", on_request=take_everything_away)
    try:
        run = tidy(tmp_path, job, *against(server, inbox, "--dry-run", "--format", "json"))
    finally:
        server.close()
    assert run.returncode == 0, run.stderr
    plan = plan_of(run)
    assert plan["operations"] == []
    assert {entry["reason"] for entry in plan["left_alone"]} == {"gone (moved or deleted while the run went on)"}
    assert len(plan["left_alone"]) == len(FILES)


def test_one_worker_asked_means_one_request_at_a_time_each_with_a_bounded_answer(tmp_path, inbox):
    lock = threading.Lock()
    in_flight = [0, 0]  # now, most

    def hold_a_moment(request):
        with lock:
            in_flight[0] += 1
            in_flight[1] = max(in_flight)
        time.sleep(0.05)  # long enough for a second request to arrive, if one is sent
        with lock:
            in_flight[0] -= 1

    server = FaultServer("ok", on_request=hold_a_moment)
    try:
        run = tidy(tmp_path, *against(server, inbox, "--workers", "1", "--dry-run", "--format", "json"))
    finally:
        server.close()
    assert run.returncode == 0, run.stderr
    assert len(plan_of(run)["operations"]) == len(FILES)
    assert in_flight[1] == 1
    bodies = [request["body"] for request in server.requests]
    assert all(0 < body["max_tokens"] <= 2048 and body["temperature"] <= 0.3 for body in bodies)
    # A server of your own may not take a JSON response format (LM Studio refuses one).
    assert not any("response_format" in body for body in bodies)
