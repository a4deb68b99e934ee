"""Shell completion and the manual page come from the parser; the command runs on its own
modules whatever else of the same generic names is installed."""

import subprocess
import sys
from pathlib import Path

import pytest

from conftest import cli_environment, run_cli
from lib.cli.arguments import COMMANDS, build_parser
from lib.cli.shell_docs import completion_script, manual_page

BASH_COMPLETES = """
source "$1"
complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMPREPLY=(); _shtab_file_tidy; echo "${COMPREPLY[*]}"; }
complete_words file-tidy org
complete_words file-tidy organize --on-c
complete_words file-tidy organize --on-conflict ""
complete_words file-tidy completion ""
"""


def test_bash_completion_offers_commands_options_and_choices(tmp_path):
    script = tmp_path / "file-tidy.bash"
    script.write_text(run_cli(tmp_path, "completion", "bash").stdout)
    shell = subprocess.run(["bash", "-c", BASH_COMPLETES, "bash", str(script)], capture_output=True, text=True,
                           timeout=60)
    assert shell.returncode == 0, shell.stderr
    assert shell.stdout.splitlines() == ["organize", "--on-conflict", "rename skip", "bash zsh fish"]


def test_zsh_and_fish_scripts_cover_every_command(tmp_path):
    zsh = run_cli(tmp_path, "completion", "zsh")
    fish = run_cli(tmp_path, "completion", "fish")
    assert zsh.returncode == fish.returncode == 0
    assert zsh.stdout.startswith("#compdef file-tidy")
    for name in COMMANDS:
        assert f"-a {name} -d" in fish.stdout
    assert ("complete -c file-tidy -n '__fish_seen_subcommand_from organize' -l on-conflict -x -a 'rename skip'"
            in fish.stdout)
    # Quotes in help texts stay inside fish's single-quoted strings.
    assert "'show the plan as a table, change nothing'" in fish.stdout


def test_an_unknown_shell_is_refused(tmp_path):
    result = run_cli(tmp_path, "completion", "powershell")
    assert result.returncode == 2 and "invalid choice" in result.stderr


def test_the_manual_page_documents_each_command_and_escapes_roff():
    page = manual_page(build_parser())
    assert page.startswith(".TH FILE-TIDY 1 ")
    for name in COMMANDS:
        assert f"\n\\fB{name}\\fR" in page
    # Hyphens of options are roff's \-, and no line starts as a roff request by accident.
    assert "\\fB\\-\\-dry\\-run\\fR" in page
    assert all(not line.startswith(("'", ".")) or line.split()[0] in (".TH", ".SH", ".TP", ".RS", ".RE", ".br")
               for line in page.splitlines())


@pytest.mark.skipif(not Path("/usr/bin/man").exists(), reason="needs man")
def test_man_renders_the_page(tmp_path):
    page = tmp_path / "file-tidy.1"
    page.write_text(manual_page())
    shown = subprocess.run(["man", "-l", str(page)], capture_output=True, text=True, timeout=60,
                           env={"MANWIDTH": "100", "PATH": "/usr/bin:/bin"})
    assert shown.returncode == 0 and "--on-conflict" in shown.stdout.replace("‐", "-")


# -- the command beside unrelated modules named logger and lib -------------------------

def test_the_command_runs_beside_unrelated_logger_and_lib_modules(tmp_path):
    """Another distribution's `logger` and `lib` first on the path, where they would shadow
    ours; the console script still runs on the host's own modules."""
    foreign = tmp_path / "foreign"
    (foreign / "logger").mkdir(parents=True)
    (foreign / "logger" / "__init__.py").write_text("raise ImportError('an unrelated logger package')\n")
    (foreign / "lib").mkdir()
    (foreign / "lib" / "__init__.py").write_text("UNRELATED = True\n")
    console_script = Path(sys.executable).with_name("file-tidy")
    env = cli_environment(tmp_path)
    env["PYTHONPATH"] = str(foreign)
    for arguments in (["--version"], ["config", "show"], ["completion", "fish"]):
        result = subprocess.run([str(console_script), *arguments], capture_output=True, text=True, env=env,
                                timeout=240)
        assert result.returncode == 0, (arguments, result.stderr)
    assert result.stdout.startswith("# fish completion for file-tidy")


def test_plain_interpreters_of_the_environment_still_import_the_engine_by_its_module_path():
    probe = subprocess.run([sys.executable, "-P", "-c",
                            "import lib.engine.template_forge, lib.engine.pipeline_driver, logger; "
                            "print(logger.__file__)"], capture_output=True, text=True, timeout=120)
    assert probe.returncode == 0, probe.stderr
    assert Path(probe.stdout.strip()).parent.name in ("file_tidy_host", "python")
