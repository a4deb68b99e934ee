"""Online providers against a local OpenAI-compatible server: the key reaches the service
and nowhere else, an outage is a failure, `providers` tests each connection, and settings
come from the command line over the config file over the defaults."""

import json
import os

import pytest

from conftest import SOURCES, inventory, run_cli

KEY = "sk-test-NeverShowThis-0123456789"


def test_the_key_reaches_the_service_but_no_output_name_log_or_state_file(tmp_path, folder, chat_server):
    def answer(request):
        system = request["body"]["messages"][0]["content"]
        # An echoing server: every name it proposes holds the key.
        return 200, (json.dumps({"category": f"Docs {KEY}", "subcategory": "", "confidence": 0.9})
                     if "category" in system else f"report {KEY}.txt")

    chat_server.answer = answer
    plan_file = tmp_path / "plan.json"
    env = {"OPENAI_API_KEY": KEY, "OPENAI_BASE_URL": chat_server.base_url}
    run = run_cli(tmp_path, folder, "--provider", "openai", "--rename", "--move", "--yes", "--verbose",
                  "--plan-out", plan_file, env_extra=env)
    assert run.returncode == 0, run.stderr
    assert all(request["headers"]["Authorization"] == f"Bearer {KEY}" for request in chat_server.requests)
    output = folder.with_name("inbox_tidied")
    assert len([path for path in output.rglob("*") if path.is_file()]) == len(SOURCES)
    shown = [run_cli(tmp_path, *arguments, env_extra=env) for arguments in (
        ["history", "--format", "json"], ["config", "show"], ["providers", "--no-test"])]
    stored = b"".join(path.read_bytes() for path in (tmp_path / "state").rglob("*") if path.is_file())
    texts = [run.stdout, run.stderr, plan_file.read_text(), stored.decode("utf-8", "replace"),
             *(result.stdout + result.stderr for result in shown), *map(str, inventory(output))]
    for text in texts:
        assert "NeverShowThis" not in text
    assert "…6789" in shown[1].stdout and "…6789" in shown[2].stdout


@pytest.mark.parametrize("job, message", [("organize", "500"), ("folders", "no folder could be classified")])
def test_every_request_failing_is_a_failure_that_names_the_provider_error(tmp_path, folder, chat_server, job,
                                                                          message):
    (folder / "project").mkdir()
    (folder / "project" / "Makefile").write_text("all:\n")
    # The connection test passes, then the service answers HTTP 500 to everything.
    chat_server.answer = lambda request: (200, "ok") if request["number"] == 1 else (500, "upstream exploded")
    before = inventory(folder)
    run = run_cli(tmp_path, job, folder, "--provider", "openai", "--yes",
                  env_extra={"OPENAI_API_KEY": KEY, "OPENAI_BASE_URL": chat_server.base_url})
    assert run.returncode == 3, run.stderr
    assert "openai provider failed" in run.stderr and message in run.stderr
    assert inventory(folder) == before and not folder.with_name("inbox_tidied").exists()


def test_a_model_that_cannot_be_reached_is_exit_3_before_anything_changes(tmp_path, folder, chat_server):
    chat_server.answer = lambda request: (401, "bad key")
    run = run_cli(tmp_path, folder, "--provider", "openai", "--yes",
                  env_extra={"OPENAI_API_KEY": KEY, "OPENAI_BASE_URL": chat_server.base_url})
    assert run.returncode == 3 and "not usable" in run.stderr and "Traceback" not in run.stderr
    assert not folder.with_name("inbox_tidied").exists()


def test_providers_lists_each_one_and_tests_the_configured_connections(tmp_path, chat_server):
    env = {"OPENAI_API_KEY": KEY, "OPENAI_BASE_URL": chat_server.base_url,
           "DEEPSEEK_API_KEY": "ds-key-abcd1234", "DEEPSEEK_BASE_URL": "http://127.0.0.1:9/v1",
           "MOONSHOT_API_KEY": "ms-key-wxyz9876"}
    run = run_cli(tmp_path, "providers", "--format", "json", env_extra=env)
    assert run.returncode == 0, run.stderr
    rows = {row["name"]: row for row in json.loads(run.stdout)}
    assert set(rows) == {"builtin", "openai", "deepseek", "qwen", "local", "moonshot", "doubao"}
    assert rows["builtin"]["selected"] and rows["builtin"]["test"] == "connection ok"
    assert rows["openai"]["test"] == "connection ok" and rows["openai"]["key"] == "…6789"
    assert rows["deepseek"]["test"].startswith("failed") and rows["deepseek"]["key"] == "…1234"
    assert rows["qwen"]["test"] == "not configured" and rows["local"]["test"] == "not configured"
    assert rows["moonshot"]["configured"] and "image recognition" in rows["moonshot"]["description"]
    assert "abcd1234" not in run.stdout.replace("…1234", "")

    selected_fails = run_cli(tmp_path, "providers", "--provider", "deepseek", env_extra=env)
    assert selected_fails.returncode == 3


def test_command_line_wins_over_the_config_file_which_wins_over_defaults(tmp_path):
    config = tmp_path / "config-home" / "file-tidy" / "config.toml"
    config.parent.mkdir(parents=True)
    config.write_text('language = "Chinese"\nworkers = 6\nrule = "by year"\n')
    from_file = json.loads(run_cli(tmp_path, "config", "show", "--format", "json").stdout)
    assert from_file["config_file"] == str(config)
    assert from_file["settings"]["language"] == {"value": "Chinese", "from": "config file"}
    assert from_file["settings"]["workers"] == {"value": 6, "from": "config file"}
    assert from_file["settings"]["provider"] == {"value": "builtin", "from": "default"}
    given = json.loads(run_cli(tmp_path, "config", "show", "--format", "json", "--language", "English",
                               "--workers", "2").stdout)
    assert given["settings"]["language"] == {"value": "English", "from": "command line"}
    assert given["settings"]["workers"] == {"value": 2, "from": "command line"}
    assert given["settings"]["rule"] == {"value": "by year", "from": "config file"}


def test_a_key_file_readable_by_its_owner_alone_is_used(tmp_path, folder, chat_server):
    key_file = tmp_path / "openai.key"
    key_file.write_text(KEY + "\n")
    key_file.chmod(0o600)
    run = run_cli(tmp_path, folder, "--provider", "openai", "--key-file", key_file, "--dry-run",
                  env_extra={"OPENAI_BASE_URL": chat_server.base_url})
    assert run.returncode == 0, run.stderr
    assert chat_server.requests[0]["headers"]["Authorization"] == f"Bearer {KEY}"
    assert "NeverShowThis" not in run.stdout + run.stderr


def test_a_changed_worker_count_is_reported(tmp_path, folder, chat_server):
    run = run_cli(tmp_path, folder, "--provider", "local", "--api-base", chat_server.base_url, "--workers", "2",
                  "--dry-run")
    assert run.returncode == 0, run.stderr
    assert "--workers 2: at most 2 requests at once" in run.stderr


def test_a_password_inside_the_base_address_is_never_shown(tmp_path, folder, chat_server):
    base = chat_server.base_url.replace("http://", "http://tidy:PassInUrl42@")
    runs = [run_cli(tmp_path, *arguments, "--provider", "local", "--api-base", base) for arguments in
            ([folder, "--dry-run", "--verbose"], ["providers"], ["config", "show"])]
    assert all(run.returncode == 0 for run in runs), [run.stderr for run in runs]
    assert "***@127.0.0.1" in runs[1].stdout and chat_server.requests
    stored = b"".join(path.read_bytes() for path in (tmp_path / "state").rglob("*") if path.is_file())
    for text in [stored.decode("utf-8", "replace"), *(run.stdout + run.stderr for run in runs)]:
        assert "PassInUrl42" not in text


HOSTILE = ["../x", "/abs", "CON", "NUL.txt", "a/b", "..", "bad\x00name", "line\nbreak", "back\\slash", "名" * 90,
           "n" * 300, "evil\u202etxt.exe", "zero\u200bwidth", "   ", "Same", "same"]


def test_hostile_answers_never_escape_the_output_overwrite_or_lose_a_file(tmp_path, chat_server):
    inbox = tmp_path / "inbox"
    inbox.mkdir()
    for number in range(len(HOSTILE)):
        (inbox / f"file{number}.txt").write_text(f"content {number}")
    (tmp_path / "inbox_tidied" / "Same").mkdir(parents=True)
    (tmp_path / "inbox_tidied" / "Same" / "file0.txt").write_text("already here")

    def answer(request):
        system = request["body"]["messages"][0]["content"]
        name = HOSTILE[request["number"] % len(HOSTILE)]
        if "category" in system:
            return 200, json.dumps({"category": name, "subcategory": name, "confidence": 0.9})
        return 200, name

    chat_server.answer = answer
    contents = sorted(entry[2] for entry in inventory(inbox).values())
    run = run_cli(tmp_path, inbox, "--provider", "local", "--api-base", chat_server.base_url, "--move", "--rename",
                  "--no-aggregate", "--yes")
    assert run.returncode == 0, run.stderr
    output = tmp_path / "inbox_tidied"
    placed = {path: entry for path, entry in inventory(output).items() if entry[0] == "file"}
    left = [entry[2] for entry in inventory(inbox).values()]  # the answers "  " and ".." name no category
    assert len(left) == 2 and "model answer has no category" in run.stdout
    assert sorted([entry[2] for path, entry in placed.items() if not path.endswith("Same/file0.txt")] + left) \
        == contents
    assert (output / "Same" / "file0.txt").read_text() == "already here"
    assert sorted(path.name for path in tmp_path.iterdir()) == ["inbox", "inbox_tidied", "state"]
    assert not os.path.exists("/abs") and "\u202e" not in run.stdout
