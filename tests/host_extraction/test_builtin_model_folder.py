"""The built-in model on a small real folder through the command line: a scanned PDF is read
in a folder of thirty files, every placement says why, and the same folder gives the same
plan twice."""

import json
import os
import subprocess
import sys

from sample_files import scanned_pdf

GPL_HEAD = "                    GNU GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007\n\n" \
           " Copyright (C) 2007 Free Software Foundation, Inc.\n Everyone is permitted to copy and distribute\n"


def plan_of(folder, state, *arguments):
    env = {**os.environ, "FILE_TIDY_STATE_DIR": str(state), "XDG_CONFIG_HOME": str(state / "config")}
    completed = subprocess.run(
        [sys.executable, "-P", "-m", "lib.tidy_cli", str(folder), "--output", str(folder.parent / "out"),
         "--language", "English", "--dry-run", "--no-cache", *arguments],
        capture_output=True, text=True, env=env, timeout=600)
    assert completed.returncode == 0, completed.stderr[-3000:]
    return completed.stdout


def test_a_folder_of_thirty_files_is_read_whole_explained_and_planned_the_same_twice(tmp_path):
    folder = tmp_path / "inbox"
    folder.mkdir()
    (folder / "scan_0001.pdf").write_bytes(scanned_pdf())
    (folder / "COPYING").write_text(GPL_HEAD)
    (folder / "Makefile").write_text("CC = gcc\nall: main\n")
    for number in range(27):
        (folder / f"note_{number:02}.txt").write_text(f"Meeting notes {number}: the team discussed the roadmap.\n")
    assert len(os.listdir(folder)) == 30

    document = json.loads(plan_of(folder, tmp_path / "state", "--rename", "--format", "json"))
    operations = {os.path.basename(operation["source"]): operation for operation in document["plan"]["operations"]}
    scan = operations["scan_0001.pdf"]
    assert scan["category"] == "Invoices & Receipts", scan
    assert "invoice evidence" in scan["reason"] and "receipt" in scan["reason"]
    assert operations["COPYING"]["category"] == "Contracts & Legal"
    assert os.path.basename(operations["COPYING"]["target"]) == "COPYING"
    assert os.path.basename(operations["Makefile"]["target"]) == "Makefile"
    assert all(operation["reason"] for operation in operations.values())

    again = json.loads(plan_of(folder, tmp_path / "state", "--rename", "--format", "json"))
    assert [(o["source"], o["target"]) for o in again["plan"]["operations"]] == \
           [(o["source"], o["target"]) for o in document["plan"]["operations"]]

    table = plan_of(folder, tmp_path / "state", "--why")
    assert "why: invoice evidence: receipt" in table
