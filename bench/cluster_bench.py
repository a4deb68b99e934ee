"""Files per second of `organize` through a local Dask cluster of worker processes (with one
and with four threads each) against the local pool, and the fan-out's own cost per file.

Each run is cold: a fresh state folder (an empty content cache) for the command and for
the workers, with the built-in model; the files are generated text of five kinds, so every
file is read and classified (none is decided by a rule). The fan-out's cost per file is
measured with a task that does no work (`len` of each batch's paths), batched and
streamed back as a run does.

    python bench/cluster_bench.py [FILES] [WORKERS]      (default 100000 files, 4 workers)
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

KINDS = {
    ".txt": "Invoice number 2024-{n:06d}\nAmount due: {n} EUR\nPayment terms 30 days\n",
    ".md": "# Meeting notes {n}\nProject Apollo kickoff, agenda and action items\n",
    ".csv": "name,price\napple,{n}\npear,4\n",
    ".py": "def main():\n    print({n})\n",
    ".html": "<html><body><h1>Recipe {n}</h1><p>Flour, sugar, eggs, bake for 30 minutes.</p></body></html>\n",
}


def make_folder(folder: Path, count: int) -> None:
    folder.mkdir(parents=True)
    suffixes = list(KINDS)
    for n in range(count):
        suffix = suffixes[n % len(suffixes)]
        (folder / f"item-{n:06d}{suffix}").write_text(KINDS[suffix].format(n=n))


def organize(folder: Path, state: Path, *options: str) -> tuple[float, float]:
    """Wall seconds of the whole command, and the files per second of its classification
    step (the last status line of its progress, which goes to stderr off a terminal)."""
    env = {name: value for name, value in os.environ.items() if not name.endswith("_API_KEY")}
    env.pop("DASK_SCHEDULER_ADDRESS", None)
    env.update(FILE_TIDY_STATE_DIR=str(state))
    started = time.monotonic()
    done = subprocess.run([sys.executable, "-m", "lib.tidy_cli", "organize", str(folder), "--dry-run", "--format",
                           "jsonl", *options], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env,
                          cwd=tempfile.gettempdir())
    elapsed = time.monotonic() - started
    if done.returncode != 0:
        raise SystemExit(f"organize failed ({done.returncode}): {done.stderr[-2000:]}")
    rates = re.findall(r"^organize: \d+/\d+ files, ([\d.]+) files/s", done.stderr, re.MULTILINE)
    return elapsed, float(rates[-1]) if rates else float("nan")


def fanout_cost(client, count: int, batch: int) -> float:
    """Seconds per file of sending batches and streaming their answers back, with no work."""
    from distributed import as_completed

    paths = [f"/data/folder/item-{n:06d}.txt" for n in range(count)]
    started = time.monotonic()
    futures = [client.submit(len, paths[start:start + batch], pure=False) for start in range(0, count, batch)]
    total = sum(future.result() for future in as_completed(futures, loop=client.loop))
    assert total == count
    return (time.monotonic() - started) / count


def main() -> None:
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    workers = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    from distributed import Client, LocalCluster

    from lib.cluster.fanout import BATCH_FILES

    root = Path(tempfile.mkdtemp(prefix="cluster-bench-"))
    try:
        folder = root / "inbox"
        started = time.monotonic()
        make_folder(folder, count)
        print(f"{count} files generated in {time.monotonic() - started:.1f} s")

        local, local_rate = organize(folder, root / "state-local")
        print(f"local pool:                {local:8.1f} s  {count / local:8.1f} files/s "
              f"(classification step {local_rate:.1f} files/s)")

        for threads in (1, 4):
            os.environ["FILE_TIDY_STATE_DIR"] = str(root / f"state-workers-{threads}")  # the workers' own, empty
            with LocalCluster(n_workers=workers, threads_per_worker=threads, processes=True, dashboard_address=None,
                              host="127.0.0.1") as cluster:
                remote, remote_rate = organize(folder, root / f"state-cluster-{threads}", "--scheduler",
                                               cluster.scheduler_address)
                print(f"cluster, {workers} processes x {threads} threads: {remote:8.1f} s  {count / remote:8.1f} "
                      f"files/s (classification step {remote_rate:.1f} files/s)")
                if threads == 1:
                    with Client(cluster.scheduler_address, set_as_default=False) as client:
                        batched = fanout_cost(client, min(count, 100_000), BATCH_FILES)
                        single = fanout_cost(client, 2_000, 1)
        print(f"fan-out cost per file:     {batched * 1e6:8.1f} us in batches of {BATCH_FILES}, "
              f"{single * 1e3:.2f} ms as one task per file")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
