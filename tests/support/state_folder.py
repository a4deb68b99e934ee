"""A pytest plugin every suite loads (pyproject's pytest settings): the session runs with a
scratch state folder of its own, removed when the session ends, so no test writes logs,
journals or checkpoints into the real home folder; `state_dir` gives one test its own."""

import os
import shutil
import tempfile
from pathlib import Path

import pytest

STATE_DIR_ENV = "FILE_TIDY_STATE_DIR"
_session = {}


@pytest.hookimpl(tryfirst=True)
def pytest_load_initial_conftests(early_config, parser, args):
    # Before any conftest is imported, so a suite's own setting still wins.
    _session["before"] = os.environ.get(STATE_DIR_ENV)
    _session["folder"] = tempfile.mkdtemp(prefix="file-tidy-state-")
    os.environ[STATE_DIR_ENV] = _session["folder"]


def pytest_unconfigure(config):
    shutil.rmtree(_session.pop("folder", ""), ignore_errors=True)
    before = _session.pop("before", None)
    if before is None:
        os.environ.pop(STATE_DIR_ENV, None)
    else:
        os.environ[STATE_DIR_ENV] = before


@pytest.fixture
def state_dir(tmp_path, monkeypatch) -> Path:
    """A state folder of this test's own (not created yet), for the process and its children."""
    folder = tmp_path / "state"
    monkeypatch.setenv(STATE_DIR_ENV, str(folder))
    return folder
