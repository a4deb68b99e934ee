import os
import shutil
import sys
import tempfile
from pathlib import Path

import pytest

# The logger opens its file when first imported: the session gets a scratch state folder
# before anything imports it, removed at the end.
_SESSION_STATE = tempfile.mkdtemp(prefix="file-tidy-plan-state-")
os.environ["FILE_TIDY_STATE_DIR"] = _SESSION_STATE
sys.path.insert(0, str(Path(__file__).parent))


def pytest_sessionfinish(session, exitstatus):
    shutil.rmtree(_SESSION_STATE, ignore_errors=True)


@pytest.fixture
def state_dir(tmp_path, monkeypatch):
    folder = tmp_path / "state"
    monkeypatch.setenv("FILE_TIDY_STATE_DIR", str(folder))
    return folder


@pytest.fixture
def journal(state_dir):
    from lib.tidy_journal import Journal

    opened = Journal()
    yield opened
    opened.close()
