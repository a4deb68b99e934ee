import hashlib
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

from chat_test_server import ChatServer

KEY_VARIABLES = {"OPENAI_API_KEY", "OPENAI_BASE_URL", "OPENAI_MODEL", "DEEPSEEK_API_KEY", "DASHSCOPE_API_KEY",
                 "QWEN_API_KEY", "MOONSHOT_API_KEY", "ARK_API_KEY", "FILE_TIDY_LOCAL_API_KEY",
                 "FILE_TIDY_LOCAL_API_BASE", "FILE_TIDY_LOCAL_MODEL", "XDG_CONFIG_HOME"}
SOURCES = {
    "invoice.txt": "Invoice number 2024-001\nAmount due: 300 EUR\nPayment terms 30 days\n",
    "notes.md": "# Meeting notes\nProject Apollo kickoff, agenda and action items\n",
    "prices.csv": "name,price\napple,3\npear,4\n",
    "script.py": "def main():\n    print('hello')\n",
}
UNSUPPORTED = "blob.xyz"


def cli_environment(tmp_path, extra=None):
    env = {name: value for name, value in os.environ.items() if name not in KEY_VARIABLES}
    env.update(PYTHONPATH=os.pathsep.join(sys.path), FILE_TIDY_STATE_DIR=str(tmp_path / "state"),
               XDG_CONFIG_HOME=str(tmp_path / "config-home"), **(extra or {}))
    return env


def command(*arguments):
    return [sys.executable, "-P", "-m", "lib.tidy_cli", *map(str, arguments)]


def run_cli(tmp_path, *arguments, env_extra=None, stdin=subprocess.DEVNULL, timeout=240):
    return subprocess.run(command(*arguments), capture_output=True, text=True, stdin=stdin,
                          env=cli_environment(tmp_path, env_extra), timeout=timeout)


def interrupt_apply(tmp_path, plan_file, after_steps=2):
    """Applies a plan file in a child that dies after some steps, as a kill -9 would leave it."""
    script = ("import os, sys\nfrom lib.plan.journal import Journal\nfrom lib.plan.model import plan_from_json\n"
              "plan = plan_from_json(open(sys.argv[1]).read())\n"
              f"Journal().apply(plan, progress=lambda done, total: done == {after_steps} and os._exit(9))\n")
    subprocess.run([sys.executable, "-P", "-c", script, str(plan_file)], env=cli_environment(tmp_path), timeout=60)


def inventory(*roots):
    """Every entry below the roots: path -> (kind, size, SHA-256) without following links."""
    found = {}
    for root in roots:
        root = Path(root)
        if not root.exists():
            continue
        for path in sorted(root.rglob("*")):
            if path.is_symlink():
                found[str(path)] = ("link", os.readlink(path), "")
            elif path.is_dir():
                found[str(path)] = ("folder", 0, "")
            elif path.is_file():
                found[str(path)] = ("file", path.stat().st_size, hashlib.sha256(path.read_bytes()).hexdigest())
            else:
                found[str(path)] = ("special", 0, "")
    return found


@pytest.fixture
def folder(tmp_path):
    source = tmp_path / "inbox"
    source.mkdir()
    for name, text in SOURCES.items():
        (source / name).write_text(text, encoding="utf-8")
    (source / UNSUPPORTED).write_bytes(b"\x00\x01" * 40)  # not so small that it counts as empty
    return source


# What the test chat server answers unless a test says otherwise: one category for everything.
CATEGORY = json.dumps({"category": "Documents", "subcategory": "", "confidence": 0.9})


@pytest.fixture
def chat_server():
    with ChatServer(lambda request: (200, CATEGORY)) as server:
        yield server
