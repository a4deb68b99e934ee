"""The other subcommands through the console command: folders, rename, refine, history,
recover, and the machine-readable formats."""

import json
import os
from pathlib import Path

import pytest

from conftest import SOURCES, UNSUPPORTED, interrupt_apply, inventory, run_cli


@pytest.fixture
def projects(tmp_path):
    root = tmp_path / "work"
    for name, marker in [("website", "index.html"), ("tool", "pyproject.toml"), ("holiday", None)]:
        (root / name / "inner").mkdir(parents=True)
        (root / name / "inner" / "deep.txt").write_text(f"{name} inner")
        if marker:
            (root / name / marker).write_text(f"{name} marker")
    for number in range(3):
        (root / "holiday" / f"IMG_{number}.jpg").write_bytes(b"\xff\xd8" + bytes([number]) * 64)
    (root / "loose.txt").write_text("a loose file")
    return root


def test_folders_places_each_sub_folder_whole_and_undo_restores_it(tmp_path, projects):
    before = inventory(projects)
    dry = run_cli(tmp_path, "folders", projects, "--dry-run", "--format", "jsonl")
    assert dry.returncode == 0, dry.stderr
    lines = [json.loads(line) for line in dry.stdout.splitlines()]
    operations = [line for line in lines if line["type"] == "operation"]
    assert sorted(line["source"] for line in operations) == sorted(str(projects / name)
                                                                   for name in ("website", "tool", "holiday"))
    assert all(line["is_folder"] for line in operations) and lines[-1]["type"] == "summary"
    assert any(line["type"] == "left_alone" and line["path"].endswith("loose.txt") for line in lines)
    assert inventory(projects) == before

    moved = run_cli(tmp_path, "folders", projects, "--move", "--yes")
    assert moved.returncode == 0, moved.stderr
    output = projects.with_name("work_tidied")
    for name in ("website", "tool", "holiday"):
        placed = [path for path in output.rglob(name) if path.is_dir()]
        assert len(placed) == 1 and (placed[0] / "inner" / "deep.txt").read_text() == f"{name} inner"
    assert sorted(path.name for path in projects.iterdir()) == ["loose.txt"]
    assert run_cli(tmp_path, "undo", "--yes").returncode == 0
    assert inventory(projects) == before


def test_rename_gives_names_in_place_for_one_file_and_for_several(tmp_path):
    inbox = tmp_path / "scans"
    inbox.mkdir()
    (inbox / "doc1.txt").write_text("Invoice number 2024-001 from Acme Ltd, amount due 300 EUR")
    (inbox / "doc2.md").write_text("# Meeting minutes\nProject Apollo kickoff, agenda and actions")
    single = run_cli(tmp_path, "rename", inbox / "doc1.txt", "--dry-run", "--format", "json")
    assert single.returncode == 0, single.stderr
    [operation] = json.loads(single.stdout)["plan"]["operations"]
    assert operation["kind"] == "rename" and operation["target"].endswith(".txt")
    assert operation["target"].rsplit("/", 1)[0] == str(inbox)

    before = sorted(path.read_text() for path in inbox.iterdir())
    both = run_cli(tmp_path, "rename", inbox, "--yes")
    assert both.returncode == 0, both.stderr
    names = sorted(path.name for path in inbox.iterdir())
    assert names != ["doc1.txt", "doc2.md"] and sorted(path.read_text() for path in inbox.iterdir()) == before
    assert {name.rsplit(".", 1)[1] for name in names} == {"txt", "md"}
    assert run_cli(tmp_path, "undo", "--yes").returncode == 0
    assert sorted(path.name for path in inbox.iterdir()) == ["doc1.txt", "doc2.md"]

    for language, summary in [("English", f"Renamed 1 items in {inbox} "), ("Chinese", f"已在 {inbox} 中重命名 1 项")]:
        one = run_cli(tmp_path, "rename", inbox / "doc1.txt", "--yes", "--language", language)
        assert summary in one.stdout, one.stdout
        assert run_cli(tmp_path, "undo", "--yes").returncode == 0


def test_refine_shows_the_instruction_and_tries_it_on_a_sample_without_moving(tmp_path, folder):
    before = inventory(folder)
    run = run_cli(tmp_path, "refine", "by project", "--try", folder, "--format", "json")
    assert run.returncode == 0, run.stderr
    result = json.loads(run.stdout)
    assert result["refined_prompt"] and result["classification_dimension"] == "project"
    assert result["needs_content"] is True
    sample = {Path(entry["path"]).name: entry for entry in result["sample"]}
    assert set(sample) == {*SOURCES, UNSUPPORTED} and all(sample[name]["category"] for name in SOURCES)
    assert sample[UNSUPPORTED]["category"] == "" and "unsupported kind" in sample[UNSUPPORTED]["reason"]
    assert inventory(folder) == before and not folder.with_name("inbox_tidied").exists()
    text = run_cli(tmp_path, "refine", "按项目", "--language", "Chinese")
    assert text.returncode == 0 and "维度：" in text.stdout


def test_history_lists_runs_in_each_format(tmp_path, folder):
    assert run_cli(tmp_path, folder, "--yes").returncode == 0
    text = run_cli(tmp_path, "history")
    assert text.returncode == 0 and "organize" in text.stdout and "applied" in text.stdout
    [run] = json.loads(run_cli(tmp_path, "history", "--format", "json").stdout)
    assert run["job"] == "organize" and run["state"] == "applied" and run["done"] == 4
    lines = run_cli(tmp_path, "history", "--format", "jsonl").stdout.splitlines()
    assert [json.loads(line)["run_id"] for line in lines] == [run["run_id"]]


def test_an_interrupted_run_blocks_a_new_run_over_the_same_folders_until_recovered(tmp_path, folder):
    plan_file = tmp_path / "plan.json"
    assert run_cli(tmp_path, folder, "--dry-run", "--plan-out", plan_file, "--move").returncode == 0
    interrupt_apply(tmp_path, plan_file)
    blocked = run_cli(tmp_path, folder, "--yes")
    assert blocked.returncode == 2
    assert "was interrupted" in blocked.stderr and "file-tidy recover" in blocked.stderr

    undo = run_cli(tmp_path, "undo", "--yes")
    assert undo.returncode == 2 and "recover" in undo.stderr and "--roll-back" in undo.stderr, undo.stderr
    unasked = run_cli(tmp_path, "recover", "--roll-back")  # no terminal, no --yes: like every other command
    assert unasked.returncode == 2 and "--yes" in unasked.stderr, unasked.stderr
    assert run_cli(tmp_path, folder, "--yes").returncode == 2, "still interrupted"
    rolled = run_cli(tmp_path, "recover", "--roll-back", "--yes")
    assert rolled.returncode == 0, rolled.stderr
    assert sorted(path.name for path in folder.iterdir()) == sorted(
        ["blob.xyz", "invoice.txt", "notes.md", "prices.csv", "script.py"])
    assert run_cli(tmp_path, folder, "--yes").returncode == 0


def test_version_help_and_readme_name_the_same_exit_codes_and_providers(tmp_path):
    version = run_cli(tmp_path, "--version")
    assert version.returncode == 0 and version.stdout.startswith("file-tidy ")
    helped = " ".join(run_cli(tmp_path, "organize", "--help").stdout.split())
    readme = " ".join((Path(__file__).resolve().parents[2] / "README.md").read_text().replace("`", "").split())
    for text in ("2 usage error", "3 the model is not usable", "130 interrupted", "1 some files failed",
                 "builtin", "openai (OPENAI_API_KEY)", "deepseek (DEEPSEEK_API_KEY)", "qwen (DASHSCOPE_API_KEY)",
                 "local (your own server", "MOONSHOT_API_KEY and ARK_API_KEY (Doubao) are used for image recognition"):
        assert text in helped and text in readme, text


def test_estimate_counts_requests_and_tokens_and_sends_nothing(tmp_path, folder, chat_server):
    run = run_cli(tmp_path, folder, "--provider", "openai", "--estimate", "--rename", "--rule", "by project",
                  "--format", "json", env_extra={"OPENAI_API_KEY": "sk-estimate-0000",
                                                 "OPENAI_BASE_URL": chat_server.base_url})
    assert run.returncode == 0, run.stderr
    estimate = json.loads(run.stdout)
    # refinement + classification and rename per file (the unreadable blob counted: its kind is
    # known only once read) + aggregation
    assert estimate["requests"] == 1 + 5 * 2 + 1
    assert estimate["prompt_tokens"] > 4 * 2 * 50 and not chat_server.requests


def test_no_cache_keeps_nothing_and_cache_clear_removes_what_a_run_kept(tmp_path, folder):
    cache_file = tmp_path / "state" / "content-cache.sqlite3"
    assert run_cli(tmp_path, folder, "--dry-run", "--no-cache").returncode == 0
    assert not cache_file.exists()
    assert run_cli(tmp_path, folder, "--dry-run").returncode == 0
    assert cache_file.exists()
    cleared = run_cli(tmp_path, "cache", "clear", "--format", "json")
    assert cleared.returncode == 0, cleared.stderr
    assert json.loads(cleared.stdout) == {"cache": str(cache_file), "removed": True}
    assert not cache_file.exists()


def test_finishing_a_run_whose_target_was_taken_meanwhile_names_that_target(tmp_path, folder):
    plan_file = tmp_path / "plan.json"
    assert run_cli(tmp_path, folder, "--dry-run", "--plan-out", plan_file, "--move").returncode == 0
    interrupt_apply(tmp_path, plan_file, after_steps=1)
    operations = json.loads(plan_file.read_text())["operations"]
    pending = [operation for operation in operations if os.path.exists(operation["source"])]
    taken = Path(pending[-1]["target"])
    taken.parent.mkdir(parents=True, exist_ok=True)
    taken.write_text("appeared meanwhile")
    finished = run_cli(tmp_path, "recover", "--finish", "--yes")
    failures = [line for line in finished.stderr.splitlines() if line.startswith("error: ")]
    assert failures and all(line.startswith(f"error: {taken}") for line in failures), finished.stderr
    assert all(str(Path(pending[-1]["source"])) not in line for line in failures), finished.stderr
    assert taken.read_text() == "appeared meanwhile"
