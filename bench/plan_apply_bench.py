"""Journaled apply and undo of 10,000 moves against plain `os.rename` of the same files.

    .venv-3.12/bin/python -P bench/plan_apply_bench.py [--files 10000] [--folder DIR]

The files are small and sorted into 20 category folders of a temporary folder (in DIR, by
default the system's temporary folder); the journal is a real SQLite file in a scratch
state folder. "apply" includes what `Journal.apply` always does first: validating the
plan again against the disk and recording it.
"""

import argparse
import os
import shutil
import tempfile
import time
from pathlib import Path

os.environ.setdefault("FILE_TIDY_STATE_DIR", tempfile.mkdtemp(prefix="file-tidy-bench-state-"))

from lib.plan.journal import Journal  # noqa: E402
from lib.plan.model import Operation, new_plan, target_path  # noqa: E402

CATEGORIES = 20


def make_tree(root: Path, count: int) -> list[tuple[str, str]]:
    source, output = root / "in", root / "out"
    source.mkdir(parents=True)
    pairs = []
    for number in range(count):
        path = source / f"file{number:05d}.txt"
        path.write_bytes(b"x" * (number % 100))
        pairs.append((str(path), target_path(str(output), f"Category{number % CATEGORIES}", path.name)))
    return pairs


def plain_renames(pairs: list[tuple[str, str]], back: bool) -> float:
    started = time.perf_counter()
    made = set()
    for source, target in pairs:
        if back:
            os.rename(target, source)
            continue
        folder = os.path.dirname(target)
        if folder not in made:
            os.makedirs(folder, exist_ok=True)
            made.add(folder)
        os.rename(source, target)
    if back:
        for folder in made | {os.path.dirname(target) for _, target in pairs}:
            shutil.rmtree(folder, ignore_errors=True)
    return time.perf_counter() - started


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=10_000)
    parser.add_argument("--folder", default=None)
    arguments = parser.parse_args()
    root = Path(tempfile.mkdtemp(prefix="file-tidy-bench-", dir=arguments.folder))
    state = Path(os.environ["FILE_TIDY_STATE_DIR"])
    try:
        pairs = make_tree(root, arguments.files)
        plain_apply = plain_renames(pairs, back=False)
        plain_undo = plain_renames(pairs, back=True)

        journal = Journal(state)
        plan = new_plan("organize", str(root / "out"), [Operation("move", s, t) for s, t in pairs])
        started = time.perf_counter()
        report = journal.apply(plan)
        journaled_apply = time.perf_counter() - started
        assert len(report.done) == len(pairs) and not report.failed
        started = time.perf_counter()
        undone = journal.undo()
        journaled_undo = time.perf_counter() - started
        assert len(undone.done) == len(pairs) and not undone.failed
        journal.close()

        print(f"{len(pairs)} moves in {root}")
        print(f"plain os.rename:  apply {plain_apply * 1000:8.1f} ms   undo {plain_undo * 1000:8.1f} ms")
        print(f"journaled:        apply {journaled_apply * 1000:8.1f} ms   undo {journaled_undo * 1000:8.1f} ms")
        print(f"ratio:            apply {journaled_apply / plain_apply:8.2f} x    undo {journaled_undo / plain_undo:8.2f} x")
    finally:
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(state, ignore_errors=True)


if __name__ == "__main__":
    main()
