"""Test sessions point the logger at a scratch state folder; it must not outlive them."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

TESTS = Path(__file__).resolve().parent.parent


@pytest.mark.parametrize("suite", ["cli", "host_services", "hardening"])
def test_a_session_removes_its_state_folder(tmp_path, suite):
    scratch = tmp_path / "tmp"
    scratch.mkdir()
    env = dict(os.environ, TMPDIR=str(scratch))
    env.pop("FILE_TIDY_STATE_DIR", None)
    run = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "--rootdir=.", "-c", "../../pyproject.toml",
         "-k", "no_test_has_this_name", "."],
        cwd=TESTS / suite, env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode in (0, 5), run.stdout + run.stderr  # 5: nothing selected
    assert sorted(path.name for path in scratch.iterdir()) == []
