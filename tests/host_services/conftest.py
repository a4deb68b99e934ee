import os
import shutil
import sys
import tempfile
from pathlib import Path

import pytest

# The logger opens its file when it is first imported: give the whole session a scratch
# state folder before anything imports it, so no test writes into the real home folder.
_SESSION_STATE_DIR = tempfile.mkdtemp(prefix="file-tidy-state-")
os.environ["FILE_TIDY_STATE_DIR"] = _SESSION_STATE_DIR
sys.path.insert(0, str(Path(__file__).parent))


def pytest_unconfigure(config):
    shutil.rmtree(_SESSION_STATE_DIR, ignore_errors=True)


@pytest.fixture
def state_dir(tmp_path, monkeypatch):
    folder = tmp_path / "state"
    monkeypatch.setenv("FILE_TIDY_STATE_DIR", str(folder))
    return folder
