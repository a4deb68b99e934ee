import os
import sys
import tempfile
from pathlib import Path

import pytest

# The logger opens its file when it is first imported: give the whole session a scratch
# state folder before anything imports it, so no test writes into the real home folder.
os.environ["FILE_TIDY_STATE_DIR"] = tempfile.mkdtemp(prefix="file-tidy-state-")
sys.path.insert(0, str(Path(__file__).parent))


@pytest.fixture
def state_dir(tmp_path, monkeypatch):
    folder = tmp_path / "state"
    monkeypatch.setenv("FILE_TIDY_STATE_DIR", str(folder))
    return folder
