"""On a terminal (a pseudo-terminal here): one progress bar per job and a question before
anything changes. Without one: plain status lines, no bar."""

import terminal
from conftest import cli_environment, command, interrupt_apply, inventory, run_cli


def run_on_pty(tmp_path, arguments, answers=(), timeout=120):
    """Runs the command on a terminal of 24 lines and 120 columns; returns (code, output)."""
    code, output = terminal.run_on_pty(command(*arguments), cli_environment(tmp_path), answers, timeout=timeout)
    return code, output.decode("utf-8", "replace")


def make_files(tmp_path, count):
    source = tmp_path / "many"
    source.mkdir()
    for number in range(count):
        (source / f"minutes_{number}.txt").write_text(f"Meeting minutes {number}: agenda and budget")
    return source


def test_a_terminal_gets_a_bar_per_job_and_a_question_before_applying(tmp_path):
    source = make_files(tmp_path, 30)
    before = inventory(source)
    code, shown = run_on_pty(tmp_path, [source], [(b"[y/N]", b"n\n")])
    assert code == 0, shown
    assert "organize" in shown and "30/30" in shown and "file/s" in shown and "\r" in shown
    assert "Plan " in shown and "Apply this plan (30 items)? [y/N]" in shown and "Nothing was changed." in shown
    assert inventory(source) == before and not source.with_name("many_tidied").exists()

    code, shown = run_on_pty(tmp_path, [source, "--move"], [(b"[y/N]", b"y\n")])
    assert code == 0, shown
    assert "apply" in shown and "Moved 30 items" in shown
    assert len(list(source.with_name("many_tidied").rglob("*.txt"))) == 30 and not any(source.iterdir())


def test_without_a_terminal_there_are_status_lines_and_no_bar(tmp_path):
    source = make_files(tmp_path, 30)
    run = run_cli(tmp_path, source, "--dry-run")
    assert run.returncode == 0, run.stderr
    assert "\r" not in run.stderr and "\x1b" not in run.stderr
    status = [line for line in run.stderr.splitlines() if line.startswith("organize: ")]
    assert 1 <= len(status) <= 2 and status[-1].startswith("organize: 30/30 files")


def test_a_terminal_is_offered_to_roll_back_an_interrupted_run_first(tmp_path):
    source = make_files(tmp_path, 6)
    before = inventory(source)
    plan_file = tmp_path / "plan.json"
    assert run_cli(tmp_path, source, "--move", "--dry-run", "--plan-out", plan_file).returncode == 0
    interrupt_apply(tmp_path, plan_file, after_steps=3)
    assert inventory(source) != before
    code, shown = run_on_pty(tmp_path, [source], [(b"(l)?", b"r\n"), (b"[y/N]", b"n\n")])
    assert code == 0, shown
    assert "was interrupted after" in shown and "rolled back: 3 steps" in shown
    assert inventory(source) == before
