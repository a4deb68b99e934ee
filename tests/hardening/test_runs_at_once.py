"""Two runs on the same folders at once: while one run waits for its model server, a
second run on its source, on a folder inside or above it, or on its output is refused
(exit 2, nothing changed); a run on a folder beside it goes ahead."""

from __future__ import annotations

import subprocess
import threading
import time
from pathlib import Path

import pytest

from fault_server import FaultServer
from test_hostile_model_server import KEY, SOURCES, inventory, write_files
from test_terminal_output import command, environment

REFUSED = "another file-tidy run is working on"


def wait_for(condition, what: str, limit: float = 120) -> None:
    """A safety net for a step of the other process; the outcome never depends on the limit."""
    deadline = time.monotonic() + limit
    while not condition():
        assert time.monotonic() < deadline, f"gave up waiting for {what}"
        time.sleep(0.05)


@pytest.fixture
def first_run_waiting(tmp_path):
    """A run that moves inbox/ into inbox_tidied/ and is held at its first model request."""
    write_files(tmp_path / "inbox", SOURCES)
    write_files(tmp_path / "inbox" / "sub", {"more.txt": "Meeting minutes: agenda\n"})
    write_files(tmp_path / "beside", {"other.txt": "Invoice number 7\nAmount due: 30 EUR\n"})
    server = FaultServer("ok")
    server.gate = threading.Event()
    first = subprocess.Popen(command(tmp_path / "inbox", "--recursive", "--move", "--yes", "--provider", "local",
                                     "--api-base", server.base_url),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=environment(tmp_path, KEY))
    try:
        wait_for(lambda: len(server.requests) > 1 or first.poll() is not None, "the first run's model request")
        assert first.poll() is None, first.communicate()
        yield tmp_path
    finally:
        server.gate.set()
        output, errors = first.communicate(timeout=180)
        server.close()
    assert first.returncode == 0, errors
    assert not list((tmp_path / "inbox").rglob("*.txt")), "the first run placed every file"


@pytest.mark.parametrize("second", [
    pytest.param(lambda root: [root / "inbox"], id="the same source"),
    pytest.param(lambda root: [root / "inbox" / "sub", "--output", root / "elsewhere"], id="a folder inside it"),
    pytest.param(lambda root: [root, "--output", root.parent / f"{root.name}-out"], id="the folder above it"),
    pytest.param(lambda root: [root / "beside", "--output", root / "inbox_tidied"], id="its output"),
    pytest.param(lambda root: [root / "inbox_tidied", "--output", root / "again"], id="its output as a source"),
])
def test_a_second_run_on_the_same_folders_is_refused_and_changes_nothing(first_run_waiting, second):
    root = first_run_waiting
    (root / "inbox_tidied").mkdir(exist_ok=True)
    before = inventory(root, root / "state")
    run = subprocess.run(command(*second(root), "--move", "--yes"), capture_output=True, text=True,
                         env=environment(root), timeout=180)
    assert run.returncode == 2 and REFUSED in run.stderr, run.stderr
    assert inventory(root, root / "state") == before


def test_a_run_beside_it_goes_ahead(first_run_waiting):
    root = first_run_waiting
    run = subprocess.run(command(root / "beside", "--move", "--yes"), capture_output=True, text=True,
                         env=environment(root), timeout=180)
    assert run.returncode == 0, run.stderr
    assert not list((root / "beside").iterdir())


def test_a_plan_file_for_the_same_folder_is_not_applied_meanwhile(first_run_waiting):
    root = first_run_waiting
    plan = root / "plan.json"
    # A dry run changes nothing and takes no lock: it may plan while the other run works.
    planned = subprocess.run(command(root / "inbox", "--move", "--dry-run", "--plan-out", plan),
                             capture_output=True, text=True, env=environment(root), timeout=180)
    assert planned.returncode == 0, planned.stderr
    before = inventory(root, root / "state")
    run = subprocess.run(command("apply", plan, "--yes"), capture_output=True, text=True, env=environment(root),
                         timeout=180)
    assert run.returncode == 2 and REFUSED in run.stderr, run.stderr
    assert inventory(root, root / "state") == before
