import os
import subprocess
import sys
import threading
from pathlib import Path

import pytest

from lib.tidy_cli import (
    BUILTIN_API_BASE,
    build_options,
    collect_files,
    parse_arguments,
    place_file,
    plan_placements,
    simulate_targets,
)


@pytest.mark.parametrize("move", [False, True])
def test_place_file_never_overwrites(tmp_path, move):
    target = tmp_path / "out" / "Docs"
    target.mkdir(parents=True)
    (target / "report.txt").write_text("already here")
    (target / "report (2).txt").write_text("also here")
    source = tmp_path / "report.txt"
    source.write_text("new report")
    placed = place_file(source, target, "report.txt", move)
    assert placed == target / "report (3).txt" and placed.read_text() == "new report"
    assert (target / "report.txt").read_text() == "already here"
    assert (target / "report (2).txt").read_text() == "also here"
    assert source.exists() != move


@pytest.mark.parametrize("name, second", [("Makefile", "Makefile (2)"), (".env", ".env (2)"), ("a.tar.gz", "a.tar (2).gz")])
def test_suffix_goes_before_the_extension(tmp_path, name, second):
    source = tmp_path / "source"
    source.write_text("x")
    folder = tmp_path / "out"
    assert place_file(source, folder, name, False).name == name
    assert place_file(source, folder, name, False).name == second


def test_concurrent_copies_of_one_name_get_distinct_targets(tmp_path):
    source = tmp_path / "photo.jpg"
    source.write_bytes(b"\xff" * 50_000)
    folder, placed = tmp_path / "out", []
    threads = [threading.Thread(target=lambda: placed.append(place_file(source, folder, "photo.jpg", False)))
               for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(30)
    assert len(set(placed)) == 8 and all(path.stat().st_size == 50_000 for path in placed)


def test_plan_places_each_listed_file_once_under_a_safe_name(tmp_path):
    organized = {
        "categories": {
            "../Escape": {"files": [{"file_path": "/in/a.txt", "file": "a.txt"}]},
            "Docs": {"files": [{"file_path": "/in/a.txt"}, {"file_path": "/in/b.txt"}, {"file_path": "/etc/passwd"}]},
            "Notes": {"files": [{"file_path": "/in/c.txt"}, {"file_path": "/in/d.txt"}]},
        },
        "unclassified": [],
    }
    allowed = {"/in/a.txt", "/in/b.txt", "/in/c.txt", "/in/d.txt"}
    new_names = {"/in/c.txt": "meeting/notes.txt", "/in/d.txt": "meeting_notes.txt"}
    placements = plan_placements(organized, tmp_path, allowed, new_names)
    assert [(p.source, p.folder.name, p.name) for p in placements] == [
        ("/in/a.txt", "_Escape", "a.txt"),
        ("/in/b.txt", "Docs", "b.txt"),
        ("/in/c.txt", "Notes", "meeting_notes.txt"),
        ("/in/d.txt", "Notes", "meeting_notes.txt"),
    ]
    assert [target.name for target in simulate_targets(placements)][2:] == ["meeting_notes.txt", "meeting_notes (2).txt"]


@pytest.mark.parametrize(
    "provider, environ, expected",
    [
        ("builtin", {}, {"onlinemodel": "local", "localapiserver": BUILTIN_API_BASE, "islocal": True}),
        ("openai", {"OPENAI_API_KEY": "sk-test-openai-000", "OPENAI_MODEL": "gpt-4o"},
         {"onlinemodel": "chatgpt", "chatgptkey": "sk-test-openai-000", "chatgptmodel": "gpt-4o", "islocal": False}),
        ("deepseek", {"DEEPSEEK_API_KEY": "ds-000", "MOONSHOT_API_KEY": "ms-000"},
         {"onlinemodel": "deepseek", "deepseekkey": "ds-000", "moonshotkey": "ms-000"}),
        ("qwen", {"QWEN_API_KEY": "qw-000"}, {"onlinemodel": "qwen", "qwenkey": "qw-000"}),
        ("local", {"FILE_TIDY_LOCAL_API_BASE": "http://127.0.0.1:8080/v1", "FILE_TIDY_LOCAL_MODEL": "llama3"},
         {"onlinemodel": "local", "localapiserver": "http://127.0.0.1:8080/v1", "localmodel": "llama3",
          "thread_count": "4", "islocal": True}),
    ],
)
def test_options_for_each_provider(tmp_path, provider, environ, expected):
    args = parse_arguments([str(tmp_path), "--provider", provider, "--rule", "by project", "--language", "Chinese"])
    options = build_options(args, environ, ["/in/a.txt"], tmp_path / "out")
    assert {key: options.get(key) for key in expected} == expected
    assert options["filelist"] == ["/in/a.txt"] and options["savepath"] == str(tmp_path / "out")
    assert options["params"] == {"custom_prompt": "by project"} and options["language"] == "Chinese"
    assert options["enable_aggregation"] is True and options["max_categories"] == 8


def test_collect_files_skips_hidden_links_and_the_output_folder(tmp_path):
    (tmp_path / "a.txt").write_text("a")
    (tmp_path / ".hidden.txt").write_text("h")
    (tmp_path / "link.txt").symlink_to(tmp_path / "a.txt")
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "b.txt").write_text("b")
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "placed.txt").write_text("p")
    assert collect_files(tmp_path, False, tmp_path / "out") == [str(tmp_path / "a.txt")]
    assert collect_files(tmp_path, True, tmp_path / "out") == [str(tmp_path / "a.txt"), str(tmp_path / "sub" / "b.txt")]


def run_cli(*arguments, env_extra=None):
    key_variables = {"OPENAI_API_KEY", "DEEPSEEK_API_KEY", "DASHSCOPE_API_KEY", "QWEN_API_KEY", "FILE_TIDY_LOCAL_API_BASE"}
    env = {name: value for name, value in os.environ.items() if name not in key_variables}
    env.update(PYTHONPATH=os.pathsep.join(sys.path), **(env_extra or {}))
    return subprocess.run([sys.executable, "-P", "-m", "lib.tidy_cli", *map(str, arguments)],
                          capture_output=True, text=True, env=env, timeout=120)


def test_usage_errors_change_nothing(tmp_path):
    (tmp_path / "a.txt").write_text("a")
    missing_key = run_cli(tmp_path, "--provider", "openai")
    assert missing_key.returncode == 2 and "OPENAI_API_KEY" in missing_key.stderr
    not_a_folder = run_cli(tmp_path / "a.txt")
    assert not_a_folder.returncode == 2 and "not a folder" in not_a_folder.stderr
    no_server = run_cli(tmp_path, "--provider", "local")
    assert no_server.returncode == 2 and "--api-base" in no_server.stderr
    bad_limit = run_cli(tmp_path, "--max-categories", "0")
    assert bad_limit.returncode == 2
    assert sorted(path.name for path in tmp_path.parent.iterdir() if path.name.startswith(tmp_path.name)) == [tmp_path.name]
