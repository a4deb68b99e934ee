"""`file-tidy watch` on a real folder, fed the way browsers, wget, aria2, a stalled download
and `mv` write their files; every file must be placed exactly once, and none early."""

import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

PATIENCE = 120  # seconds: a safety net for a loaded machine, never the thing tested

CONTENTS = {
    "invoice-2024-001.txt": "Invoice number 2024-001\nAmount due: 300 EUR\nPayment terms 30 days\n" * 40,
    "meeting-notes.md": "# Meeting notes\nProject Apollo kickoff, agenda and action items\n" * 40,
    "prices.csv": "name,price\napple,3\npear,4\n" * 200,
    "build.py": "def main():\n    print('hello')\n" * 100,
    "holiday-letter.txt": "Dear Anna,\nthe holiday by the sea was lovely, see you soon.\n" * 30,
    "stalled-report.txt": "Quarterly sales report: revenue grew in every region.\n" * 400,
}


def environment(tmp_path):
    env = {name: value for name, value in os.environ.items() if not name.endswith("_API_KEY")}
    env.update(PYTHONPATH=os.pathsep.join(sys.path), FILE_TIDY_STATE_DIR=str(tmp_path / "state"),
               XDG_CONFIG_HOME=str(tmp_path / "config-home"))
    return env


def file_tidy(tmp_path, *arguments, **options):
    return subprocess.run([sys.executable, "-P", "-m", "lib.tidy_cli", *map(str, arguments)], capture_output=True,
                          text=True, stdin=subprocess.DEVNULL, env=environment(tmp_path), timeout=PATIENCE, **options)


def wait_for(condition, what):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        assert time.monotonic() < deadline, f"gave up waiting for {what}"
        time.sleep(0.1)


def placed(output: Path) -> dict[str, list[Path]]:
    found: dict[str, list[Path]] = {}
    for path in output.rglob("*"):
        if path.is_file():
            found.setdefault(path.name, []).append(path)
    return found


def write_slowly(path: Path, text: str, pieces: int = 4):
    data = text.encode()
    with open(path, "wb") as handle:
        for index in range(pieces):
            handle.write(data[index * len(data) // pieces:(index + 1) * len(data) // pieces])
            handle.flush()
            time.sleep(0.05)


@pytest.fixture
def watcher(tmp_path):
    inbox, output = tmp_path / "Downloads", tmp_path / "Sorted"
    inbox.mkdir()
    log = open(tmp_path / "watch.err", "w+")
    process = subprocess.Popen([sys.executable, "-P", "-m", "lib.tidy_cli", "watch", str(inbox), "--output",
                                str(output), "--quiet-seconds", "3"], stdout=subprocess.PIPE, stderr=log,
                               stdin=subprocess.DEVNULL, text=True, env=environment(tmp_path))
    try:
        wait_for(lambda: "watching" in (tmp_path / "watch.err").read_text() or process.poll() is not None,
                 "the watcher to start")
        assert process.poll() is None, (tmp_path / "watch.err").read_text()
        yield process, inbox, output
    finally:
        if process.poll() is None:
            process.kill()
        process.communicate(timeout=PATIENCE)
        log.close()


def test_each_download_is_placed_once_when_its_writer_is_done(tmp_path, watcher):
    process, inbox, output = watcher
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()

    # A browser: the data goes to NAME.crdownload, renamed when complete.
    write_slowly(inbox / "invoice-2024-001.txt.crdownload", CONTENTS["invoice-2024-001.txt"])
    os.rename(inbox / "invoice-2024-001.txt.crdownload", inbox / "invoice-2024-001.txt")
    # Firefox: an empty NAME while the data goes to NAME.part, which then replaces it.
    (inbox / "meeting-notes.md").write_bytes(b"")
    write_slowly(inbox / "meeting-notes.md.part", CONTENTS["meeting-notes.md"])
    os.rename(inbox / "meeting-notes.md.part", inbox / "meeting-notes.md")
    # wget: written in place, then closed.
    write_slowly(inbox / "prices.csv", CONTENTS["prices.csv"])
    # mv: a finished file renamed into the folder.
    (elsewhere / "holiday-letter.txt").write_text(CONTENTS["holiday-letter.txt"])
    os.rename(elsewhere / "holiday-letter.txt", inbox / "holiday-letter.txt")
    # aria2: the file beside its .aria2 progress file, which goes last.
    (inbox / "build.py.aria2").write_bytes(b"\x00" * 64)
    write_slowly(inbox / "build.py", CONTENTS["build.py"])
    # A stalled download: half written, still open.
    stalled = open(inbox / "stalled-report.txt", "wb")
    half = len(CONTENTS["stalled-report.txt"]) // 2
    stalled.write(CONTENTS["stalled-report.txt"][:half].encode())
    stalled.flush()
    # An editor's swap file and an office lock file are never sorted.
    (inbox / ".meeting-notes.md.swp").write_bytes(b"swap")
    (inbox / "~$budget.xlsx").write_bytes(b"lock")

    finished = {"invoice-2024-001.txt", "meeting-notes.md", "prices.csv", "holiday-letter.txt"}
    wait_for(lambda: finished <= set(placed(output)), "the finished files to be placed")
    # Long past the time the finished ones needed: the held two are still not taken.
    time.sleep(3 + 1 + 1)
    assert not {"build.py", "stalled-report.txt"} & set(placed(output))

    stalled.write(CONTENTS["stalled-report.txt"][half:].encode())
    stalled.close()
    os.remove(inbox / "build.py.aria2")
    wait_for(lambda: set(CONTENTS) <= set(placed(output)), "the held files to be placed")

    process.send_signal(signal.SIGINT)
    stdout, _ = process.communicate(timeout=PATIENCE)
    assert process.returncode == 130
    found = placed(output)
    assert set(found) == set(CONTENTS), "only finished files are placed"
    for name, text in CONTENTS.items():
        assert len(found[name]) == 1, f"{name} placed {len(found[name])} times"
        assert found[name][0].read_text() == text, f"{name} was taken before it was complete"
        assert (inbox / name).read_text() == text  # copied, as organize does by default
    batches = [line for line in stdout.splitlines() if " run " in line]
    history = file_tidy(tmp_path, "history", "--format", "jsonl")
    assert history.returncode == 0 and history.stdout.count('"applied"') == len(batches) >= 2

    undone = file_tidy(tmp_path, "undo", "--yes")
    assert undone.returncode == 0, undone.stderr
    assert len(placed(output)) < len(CONTENTS)  # the newest batch only
    assert {"invoice-2024-001.txt", "prices.csv"} <= set(placed(output))


def test_a_second_watcher_of_the_folder_is_refused(tmp_path, watcher):
    process, inbox, _ = watcher
    second = file_tidy(tmp_path, "watch", inbox, "--once")
    assert second.returncode == 2
    assert "already watched" in second.stderr
    assert process.poll() is None


def test_once_sorts_what_is_ready_and_nothing_twice(tmp_path):
    inbox, output = tmp_path / "inbox", tmp_path / "out"
    inbox.mkdir()
    for name in ("invoice-2024-001.txt", "prices.csv"):
        (inbox / name).write_text(CONTENTS[name])
    (inbox / "film.mkv.part").write_bytes(b"partial")
    (inbox / "build.py").write_text(CONTENTS["build.py"])
    (inbox / "build.py.aria2").write_bytes(b"\x00")

    first = file_tidy(tmp_path, "watch", inbox, "--once", "--output", output)
    assert first.returncode == 0, first.stderr
    assert set(placed(output)) == {"invoice-2024-001.txt", "prices.csv"}
    again = file_tidy(tmp_path, "watch", inbox, "--once", "--output", output)
    assert (again.returncode, again.stdout) == (0, "")  # the copies left in place are not sorted again
    assert all(len(paths) == 1 for paths in placed(output).values())

    moved = file_tidy(tmp_path, "watch", inbox, "--once", "--output", output, "--move", "--format", "jsonl")
    assert moved.returncode == 0 and moved.stdout == ""
    (inbox / "build.py.aria2").unlink()
    moved = file_tidy(tmp_path, "watch", inbox, "--once", "--output", output, "--move", "--format", "jsonl")
    assert moved.returncode == 0 and '"type": "batch"' in moved.stdout
    assert not (inbox / "build.py").exists() and len(placed(output)["build.py"]) == 1


def test_print_service_runs_the_watcher_with_the_options_given(tmp_path):
    folder = tmp_path / "My 100% Downloads"
    folder.mkdir()
    shown = file_tidy(tmp_path, "watch", folder, "--print-service", "--move", "--output", tmp_path / "out")
    assert shown.returncode == 0
    exec_start = next(line for line in shown.stdout.splitlines() if line.startswith("ExecStart="))
    assert '"watch" "' + str(folder).replace("%", "%%") + '" "--move"' in exec_start
    assert f'"--output" "{tmp_path / "out"}"' in exec_start
    assert "KillSignal=SIGINT" in shown.stdout and "[Install]" in shown.stdout
