"""scripts/tidy: sets the environment up once, then runs the tool with the arguments given."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "tidy"


@pytest.fixture
def checkout(tmp_path):
    """A copy of the script in a checkout whose venv python works only once "installed" exists."""
    root = tmp_path / "checkout"
    (root / "scripts").mkdir(parents=True)
    shutil.copy(SCRIPT, root / "scripts" / "tidy")
    (root / "scripts" / "setup").write_text(
        '#!/usr/bin/env bash\necho "PYTHONS=$PYTHONS" >> "$(dirname "$0")/../setup-calls"\n'
        'touch "$(dirname "$0")/../installed"\n')
    python = root / ".venv-3.12" / "bin" / "python"
    python.parent.mkdir(parents=True)
    python.write_text(f'#!/bin/sh\n[ -f "{root}/installed" ] || exit 1\nexec "{sys.executable}" "$@"\n')
    for path in (root / "scripts" / "tidy", root / "scripts" / "setup", python):
        path.chmod(0o755)
    return root


def run_tidy(root, *arguments):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([str(root / "scripts" / "tidy"), *arguments], capture_output=True, text=True,
                          env=env, timeout=120)


def test_first_run_sets_up_then_later_runs_do_not(checkout):
    first = run_tidy(checkout, "--help")
    assert first.returncode == 0, first.stderr
    assert "usage: file-tidy" in first.stdout
    assert (checkout / "setup-calls").read_text() == "PYTHONS=3.12\n"
    second = run_tidy(checkout, "--help")
    assert second.returncode == 0 and "usage: file-tidy" in second.stdout
    assert (checkout / "setup-calls").read_text() == "PYTHONS=3.12\n"


def test_arguments_and_exit_code_pass_through(checkout, tmp_path):
    (checkout / "installed").touch()
    run = run_tidy(checkout, str(tmp_path / "missing-folder"))
    assert run.returncode == 2 and "does not exist" in run.stderr
    assert not (checkout / "setup-calls").exists()
