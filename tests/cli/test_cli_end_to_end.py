"""The command-line tool against the real engine and the built-in offline model."""

import json
import os
import signal
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

import pytest

KEY_VARIABLES = {"OPENAI_API_KEY", "DEEPSEEK_API_KEY", "DASHSCOPE_API_KEY", "QWEN_API_KEY", "OPENAI_BASE_URL"}
SOURCES = {
    "invoice.txt": "Invoice number 2024-001\nAmount due: 300 EUR\nPayment terms 30 days\n",
    "notes.md": "# Meeting notes\nProject Apollo kickoff, agenda and action items\n",
    "prices.csv": "name,price\napple,3\npear,4\n",
    "script.py": "def main():\n    print('hello')\n",
}
UNSUPPORTED = "blob.xyz"


@pytest.fixture
def folder(tmp_path):
    source = tmp_path / "inbox"
    source.mkdir()
    for name, text in SOURCES.items():
        (source / name).write_text(text, encoding="utf-8")
    (source / UNSUPPORTED).write_bytes(b"\x00\x01")
    return source


def run_cli(tmp_path, *arguments, env_extra=None):
    env = {name: value for name, value in os.environ.items() if name not in KEY_VARIABLES}
    env.update(PYTHONPATH=os.pathsep.join(sys.path), FILE_TIDY_STATE_DIR=str(tmp_path / "state"), **(env_extra or {}))
    return subprocess.run([sys.executable, "-P", "-m", "lib.tidy_cli", *map(str, arguments)],
                          capture_output=True, text=True, env=env, timeout=240)


def placed_files(output):
    return sorted(path for path in output.rglob("*") if path.is_file())


def test_dry_run_plans_every_supported_file_and_changes_nothing(tmp_path, folder):
    run = run_cli(tmp_path, folder, "--dry-run")
    assert run.returncode == 0, run.stderr
    output = folder.with_name("inbox_tidied")
    assert not output.exists()
    for name in SOURCES:
        assert f"{folder / name} -> {output}" in run.stdout
    planned, left_alone = run.stdout.split("Left in place, unsupported type: 1\n")
    assert UNSUPPORTED not in planned
    assert left_alone.splitlines() == [f"  {folder / UNSUPPORTED}"]
    assert sorted(path.name for path in folder.iterdir()) == sorted([*SOURCES, UNSUPPORTED])


def test_copy_places_each_file_once_and_a_second_run_never_overwrites(tmp_path, folder):
    output = tmp_path / "sorted"
    first = run_cli(tmp_path, folder, "--output", output)
    assert first.returncode == 0, first.stderr
    placed = placed_files(output)
    assert sorted(path.name for path in placed) == sorted(SOURCES)
    assert all(path.parent.parent == output for path in placed)
    assert all(path.read_text(encoding="utf-8") == SOURCES[path.name] for path in placed)
    assert all((folder / name).exists() for name in [*SOURCES, UNSUPPORTED])
    assert "Copied 4 files" in first.stdout

    second = run_cli(tmp_path, folder, "--output", output)
    assert second.returncode == 0, second.stderr
    again = placed_files(output)
    assert len(again) == 8
    for path in placed:
        assert path.read_text(encoding="utf-8") == SOURCES[path.name]
        suffixed = path.with_name(f"{path.stem} (2){path.suffix}")
        assert suffixed.read_text(encoding="utf-8") == SOURCES[path.name]


def test_move_with_rename_empties_the_source_of_supported_files(tmp_path, folder):
    run = run_cli(tmp_path, folder, "--move", "--rename", "--language", "Chinese")
    assert run.returncode == 0, run.stderr
    assert [path.name for path in folder.iterdir()] == [UNSUPPORTED]
    placed = placed_files(folder.with_name("inbox_tidied"))
    assert sorted(path.read_text(encoding="utf-8") for path in placed) == sorted(SOURCES.values())
    for path in placed:
        original = next(name for name, text in SOURCES.items() if text == path.read_text(encoding="utf-8"))
        assert path.suffix == Path(original).suffix
    assert "[rename]" in run.stderr


class _OpenAiLikeServer(BaseHTTPRequestHandler):
    authorizations = []

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        type(self).authorizations.append(self.headers.get("Authorization", ""))
        answer = json.dumps({"category": "Documents", "subcategory": "", "confidence": 0.9})
        body = json.dumps({"choices": [{"message": {"role": "assistant", "content": answer}}]}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def test_an_online_key_reaches_the_service_but_never_the_screen_logs_or_checkpoint(tmp_path, folder):
    server = ThreadingHTTPServer(("127.0.0.1", 0), _OpenAiLikeServer)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    key = "sk-test-NeverShowThis-0123456789"
    try:
        run = run_cli(tmp_path, folder, "--provider", "openai", "--dry-run", "--verbose",
                      env_extra={"OPENAI_API_KEY": key,
                                 "OPENAI_BASE_URL": f"http://127.0.0.1:{server.server_address[1]}/v1"})
    finally:
        server.shutdown()
    assert run.returncode == 0, run.stderr
    assert f"Bearer {key}" in _OpenAiLikeServer.authorizations
    assert "/Documents/" in run.stdout
    stored = b"".join(path.read_bytes() for path in (tmp_path / "state").iterdir() if path.is_file())
    for text in (run.stdout, run.stderr, stored.decode("utf-8", "replace")):
        assert "NeverShowThis" not in text


def test_resume_keeps_what_the_interrupted_run_decided(tmp_path, folder, monkeypatch):
    from lib.engine.result_accumulator import ClassifyResult, ResultAccumulator
    from lib.task_checkpoint import TaskCheckpoint, task_checkpoint

    monkeypatch.setenv("FILE_TIDY_STATE_DIR", str(tmp_path / "state"))
    work = [{"file_path": str(folder / name), "file": name} for name in sorted(SOURCES)]
    task_checkpoint.initialize({"onlinemodel": "local"}, work)
    ResultAccumulator(total_files=4, checkpoint=task_checkpoint).add_classified(
        str(folder / "invoice.txt"), "invoice.txt", ClassifyResult("Kept From Before", "", 0.9))

    run = run_cli(tmp_path, folder, "--resume")
    assert run.returncode == 0, run.stderr
    output = folder.with_name("inbox_tidied")
    assert (output / "Kept From Before" / "invoice.txt").read_text(encoding="utf-8") == SOURCES["invoice.txt"]
    assert sorted(path.name for path in placed_files(output)) == sorted(SOURCES)
    assert not TaskCheckpoint.load()


def test_file_names_that_look_like_keys_are_shown_as_they_are(tmp_path):
    source = tmp_path / "inbox"
    source.mkdir()
    (source / "sk-learn-notes.txt").write_text("notes on scikit-learn models", encoding="utf-8")
    run = run_cli(tmp_path, source, "--dry-run")
    assert run.returncode == 0, run.stderr
    assert f"{source / 'sk-learn-notes.txt'} -> " in run.stdout


def test_ctrl_c_mid_run_exits_130_and_the_run_can_be_resumed(tmp_path):
    source = tmp_path / "many"
    source.mkdir()
    for number in range(800):
        (source / f"minutes_{number}.txt").write_text(f"Meeting minutes {number}: agenda and budget", encoding="utf-8")
    env = {name: value for name, value in os.environ.items() if name not in KEY_VARIABLES}
    env.update(PYTHONPATH=os.pathsep.join(sys.path), FILE_TIDY_STATE_DIR=str(tmp_path / "state"))
    # Interrupted at several moments while the workers are busy: never a crash on the way out.
    for delay in (0.0, 0.2, 0.4):
        child = subprocess.Popen([sys.executable, "-P", "-m", "lib.tidy_cli", str(source), "--dry-run"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        while "[organize] 1%" not in child.stderr.readline():
            pass
        time.sleep(delay)
        child.send_signal(signal.SIGINT)
        _, rest = child.communicate(timeout=60)
        assert child.returncode == 130, rest
        assert "interrupted" in rest

    resumed = run_cli(tmp_path, source, "--dry-run", "--resume")
    assert resumed.returncode == 0, resumed.stderr
    assert resumed.stdout.startswith("Plan (copy, nothing changed): 800 files")
