"""Every user error ends with one clear line and its exit code, before any model call, and
nothing on disk changes."""

import re

import pytest

from conftest import inventory, run_cli


@pytest.fixture
def setup(tmp_path):
    inbox = tmp_path / "inbox"
    inbox.mkdir()
    (inbox / "a.txt").write_text("a")
    (tmp_path / "file.txt").write_text("f")
    (tmp_path / "bad.toml").write_text('provider = "openai"\nworkers = "many"\n')
    (tmp_path / "broken.toml").write_text('language = "English"\nrule = [unclosed\n')
    (tmp_path / "unknown.toml").write_text('provider = "acme"\n')
    (tmp_path / "keyed.toml").write_text('\n\napi_key = "sk-in-the-file"\n')
    key_file = tmp_path / "open.key"
    key_file.write_text("sk-open-key-0000")
    key_file.chmod(0o644)
    return tmp_path


CASES = [
    (["{t}/missing"], 2, "does not exist"),
    (["{t}/file.txt"], 2, "is not a folder"),
    (["{t}/inbox", "--output", "{t}/inbox/sorted"], 2, "lies inside the source folder"),
    (["{t}/inbox", "--output", "{t}"], 2, "lies inside the output"),
    (["{t}/inbox", "--output", "{t}/file.txt"], 2, "is not a folder"),
    (["{t}", "{t}/inbox"], 2, "is given twice"),
    (["{t}/inbox", "--provider", "acme"], 2, "invalid choice"),
    (["{t}/inbox", "--provider", "openai"], 2, "OPENAI_API_KEY"),
    (["{t}/inbox", "--provider", "local"], 2, "--api-base"),
    (["{t}/inbox", "--config", "{t}/bad.toml"], 2, "line 2: 'workers' must be a whole number"),
    (["{t}/inbox", "--config", "{t}/broken.toml"], 2, "line 2"),
    (["{t}/inbox", "--config", "{t}/unknown.toml"], 2, "line 1: unknown provider 'acme'"),
    (["{t}/inbox", "--config", "{t}/keyed.toml"], 2, "line 3: keys are never read from the config file"),
    (["{t}/inbox", "--config", "{t}/nowhere.toml"], 2, "does not exist"),
    (["{t}/inbox", "--provider", "openai", "--key-file", "{t}/open.key"], 2, "chmod 600"),
    (["{t}/inbox", "--max-categories", "0"], 2, "--max-categories"),
    (["{t}/inbox", "--plan-out", "{t}/no/such/folder/plan.json"], 2, "cannot be written there"),
    (["apply", "{t}/file.txt", "--yes"], 2, "plan file"),
    (["apply", "{t}/nowhere.json", "--yes"], 2, "cannot read plan file"),
]


@pytest.mark.parametrize("arguments, code, message", CASES)
def test_user_errors_end_in_one_line_and_change_nothing(setup, arguments, code, message):
    before = inventory(setup)
    run = run_cli(setup, *[argument.format(t=setup) for argument in arguments], "--dry-run"
                  if arguments[0] != "apply" else "--yes")
    assert run.returncode == code, run.stderr
    assert message in run.stderr
    lines = [line for line in run.stderr.splitlines() if line.strip()]
    assert len(lines) == 1 or lines[0].startswith("usage:"), run.stderr
    assert "Traceback" not in run.stderr and "sk-open-key" not in run.stderr + run.stdout
    assert {path: entry for path, entry in inventory(setup).items() if "/state" not in path} == before


def has_han(text):
    return any("\u4e00" <= char <= "\u9fff" for char in text)


def test_messages_follow_the_chosen_language(setup):
    chinese = run_cli(setup, setup / "missing", "--language", "Chinese", "--dry-run")
    assert chinese.returncode == 2 and chinese.stderr.startswith("错误：") and "不存在" in chinese.stderr
    english = run_cli(setup, setup / "missing", "--dry-run")
    assert english.stderr.startswith("error: ") and not has_han(english.stderr)

    (setup / "inbox" / "blob.xyz").write_bytes(b"\x00")
    (setup / "inbox" / "sub").mkdir()
    plan = run_cli(setup, setup / "inbox", "--language", "Chinese", "--dry-run")
    assert plan.returncode == 0, plan.stderr
    for line in (plan.stdout + plan.stderr).splitlines():
        words = re.findall(r"[A-Za-z]{3,}", re.sub(r"/\S+", "", line))
        assert has_han(line) or not words, line
        assert not {"Plan", "Left", "alone", "files", "unsupported", "folder"} & set(words), line
    english_plan = run_cli(setup, setup / "inbox", "--dry-run")
    assert not has_han(english_plan.stdout + english_plan.stderr)
