import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from collections import Counter
from pathlib import Path


from lib.plan.journal import Journal
from lib.plan.model import Operation, new_plan, plan_to_json, target_path
from trees import inventory, make_files

CHILD = Path(__file__).with_name("journal_child.py")
TRIALS = 40
TIME_LIMIT = 240  # seconds for the whole loop; each trial takes well under one


def other_file_system(near: Path) -> Path | None:
    shm = Path("/dev/shm")
    if shm.is_dir() and os.access(shm, os.W_OK) and os.stat(shm).st_dev != os.stat(near).st_dev:
        return shm
    return None


def build_tree(root: Path, output: Path, files: int, kind: str) -> tuple[dict, str]:
    sources = make_files(root / "in", files)
    for number, path in enumerate(sources):
        path.write_text(f"unique content {number} " * (number % 50 + 1))
    project = root / "in" / "project"
    for number, path in enumerate(make_files(project, 5, prefix="part")):
        path.write_text(f"project part {number}")
    operations = [Operation(kind, str(path), target_path(str(output), f"Cat{number % 7}", path.name))
                  for number, path in enumerate(sources)]
    operations.insert(files // 2, Operation(kind, str(project), target_path(str(output), "Code", "project"),
                                            is_folder=True))
    return inventory(root / "in"), plan_to_json(new_plan("organize", str(output), operations))


def run_child(state: Path, cwd: Path, arguments: list[str], kill_after: float | None) -> float:
    """Runs the child until it ends or is killed `kill_after` seconds after it is ready;
    returns how long it worked."""
    environment = dict(os.environ, FILE_TIDY_STATE_DIR=str(state))
    child = subprocess.Popen([sys.executable, str(CHILD), *arguments], cwd=cwd, env=environment,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        assert child.stdout.readline().strip() == "ready"
        started = time.monotonic()
        if kill_after is None:
            assert child.stdout.readline().strip() == "done"
            worked = time.monotonic() - started
            child.wait(timeout=60)
            return worked
        time.sleep(kill_after)
        child.send_signal(signal.SIGKILL)
        child.wait(timeout=60)
        return time.monotonic() - started
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        child.stdout.close()


def leftovers(*roots: Path) -> list[str]:
    return [path for path in inventory(*roots) if ".file-tidy-" in os.path.basename(path)]


def files_of(found: dict) -> Counter:
    return Counter(entry[1:] for entry in found.values() if entry[0] == "file")


def check_each_file_once(original: dict, source_root: Path, output: Path, kind: str) -> None:
    assert not leftovers(source_root, output), leftovers(source_root, output)
    if kind == "move":  # every file whole, none lost, none in two places
        assert files_of(inventory(source_root, output)) == files_of(original)
    else:  # the originals untouched, each copy whole and made once at most
        assert inventory(source_root) == original
        assert not files_of(inventory(output)) - files_of(original)


def recover(journal: Journal, rng: random.Random, tally: dict, doing: str) -> None:
    unfinished = journal.unfinished()
    moment = f"{doing}: killed midway" if unfinished else (
        f"{doing}: killed after it ended" if journal.history() else f"{doing}: killed before the plan was recorded")
    tally[moment] = tally.get(moment, 0) + 1
    for run in unfinished:
        if rng.random() < 0.5:
            journal.finish(run.run_id)
        else:
            journal.roll_back(run.run_id)


def test_kill_at_random_moments_then_recovery_and_undo_lose_and_double_nothing():
    seed = int(os.environ.get("FILE_TIDY_CRASH_SEED", time.time()))
    print(f"crash loop seed {seed} (FILE_TIDY_CRASH_SEED repeats it)")
    rng = random.Random(seed)
    base = Path(tempfile.mkdtemp(prefix="file-tidy-crash-"))
    elsewhere = other_file_system(base)
    tally: dict[str, int] = {}
    deadline = time.monotonic() + TIME_LIMIT
    durations = {}
    try:
        trials = 0
        while trials < TRIALS and time.monotonic() < deadline:
            crossing = elsewhere is not None and trials % 2 == 1
            kind = "copy" if trials % 3 == 2 else "move"
            files = 120 if crossing or kind == "copy" else 300
            root = Path(tempfile.mkdtemp(prefix="trial-", dir=base))
            output_parent = Path(tempfile.mkdtemp(prefix="file-tidy-crash-out-", dir=elsewhere)) if crossing else root
            output, state = output_parent / "out", root / "state"
            try:
                original, plan_text = build_tree(root, output, files, kind)
                (root / "plan.json").write_text(plan_text)
                window = (kind, crossing)
                if window not in durations:  # one full run sets the window the kills fall into
                    durations[window] = run_child(state, root, ["apply", str(root / "plan.json")], None)
                    journal = Journal(state)
                    journal.undo()
                    journal.close()
                    assert inventory(root / "in") == original
                    shutil.rmtree(state)
                delay = rng.uniform(0, durations[window])
                run_child(state, root, ["apply", str(root / "plan.json")], delay)
                journal = Journal(state)
                recover(journal, rng, tally, "apply")
                check_each_file_once(original, root / "in", output, kind)
                runs = journal.history()
                if runs and runs[0].state in ("applied", "failed-partly"):
                    assert runs[0].failed == 0
                    if rng.random() < 0.5:  # kill the undo too, then finish it
                        run_child(state, root, ["undo", runs[0].run_id], rng.uniform(0, durations[window]))
                        recover(journal, rng, tally, "undo")
                        if journal.history()[0].state != "undone":
                            journal.undo()
                    else:
                        journal.undo()
                journal.close()
                assert inventory(root / "in") == original
                assert not output.exists() or not any(output.iterdir())
                trials += 1
            finally:
                shutil.rmtree(root, ignore_errors=True)
                if crossing:
                    shutil.rmtree(output_parent, ignore_errors=True)
        print(f"\ncrash loop: {trials} trials, 0 failures; {tally}; a full apply took {durations}")
        assert trials >= 30, f"only {trials} trials within {TIME_LIMIT} s"
    finally:
        shutil.rmtree(base, ignore_errors=True)
