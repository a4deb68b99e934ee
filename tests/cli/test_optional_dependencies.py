"""LangChain is optional: without it the command makes the same plan."""

import json
import sys
from pathlib import Path

from conftest import SOURCES, cli_environment
import subprocess


def _plan(tmp_path, name, blocked):
    source = tmp_path / "source"
    if not source.exists():
        source.mkdir()
        for file_name, text in SOURCES.items():
            (source / file_name).write_text(text)
    env = cli_environment(tmp_path / name)
    if blocked:
        # Packages that fail to import, first on the path: as if LangChain were not installed.
        block = tmp_path / "block"
        for package in ("langchain", "langchain_core"):
            (block / package).mkdir(parents=True, exist_ok=True)
            (block / package / "__init__.py").write_text("raise ImportError('not installed')\n")
        env["PYTHONPATH"] = str(block) + ":" + env["PYTHONPATH"]
    plan_file = tmp_path / f"{name}.json"
    result = subprocess.run([str(Path(sys.executable).with_name("file-tidy")), "organize", str(source), "--dry-run",
                             "--no-cache", "--plan-out", str(plan_file)], capture_output=True, text=True, env=env,
                            timeout=240)
    assert result.returncode == 0, result.stderr
    plan = json.loads(plan_file.read_text())
    for varying in ("run_id", "created_at"):
        plan.pop(varying)
    return plan


def test_plans_are_the_same_with_and_without_langchain(tmp_path):
    with_langchain = _plan(tmp_path, "with", blocked=False)
    without = _plan(tmp_path, "without", blocked=True)
    assert with_langchain["operations"] and without == with_langchain
