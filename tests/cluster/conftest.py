import atexit
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

# The logger opens its file when first imported: keep every test away from the real home folder.
os.environ["FILE_TIDY_STATE_DIR"] = tempfile.mkdtemp(prefix="file-tidy-cluster-state-")
atexit.register(shutil.rmtree, os.environ["FILE_TIDY_STATE_DIR"], True)

PATIENCE = 120  # seconds: a safety net for a loaded machine, never the thing tested
KINDS = {
    ".txt": "Invoice number 2024-{n:03d}\nAmount due: {n} EUR\nPayment terms 30 days\n",
    ".md": "# Meeting notes {n}\nProject Apollo kickoff, agenda and action items\n",
    ".csv": "name,price\napple,{n}\npear,4\n",
    ".py": "def main():\n    print({n})\n",
    ".html": "<html><body><h1>Recipe {n}</h1><p>Flour, sugar, eggs, bake for 30 minutes.</p></body></html>\n",
}


def environment(state: Path, extra=None) -> dict:
    env = {name: value for name, value in os.environ.items() if not name.endswith("_API_KEY")}
    env.pop("DASK_SCHEDULER_ADDRESS", None)
    env.update(PYTHONPATH=os.pathsep.join(sys.path), FILE_TIDY_STATE_DIR=str(state), **(extra or {}))
    return env


def make_folder(folder: Path, count: int) -> list[str]:
    folder.mkdir(parents=True, exist_ok=True)
    suffixes = list(KINDS)
    for n in range(count):
        suffix = suffixes[n % len(suffixes)]
        (folder / f"item-{n:04d}{suffix}").write_text(KINDS[suffix].format(n=n))
    return sorted(str(path) for path in folder.iterdir())


def wait_for(condition, what):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        assert time.monotonic() < deadline, f"gave up waiting for {what}"
        time.sleep(0.1)


class Cluster:
    """A scheduler and worker processes on 127.0.0.1, started and ended by the test."""

    def __init__(self, root: Path, workers: int = 2) -> None:
        self.root = root
        root.mkdir(parents=True, exist_ok=True)
        self.file = root / "scheduler.json"
        env = environment(root / "worker-state")
        self.scheduler = subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
             "--no-dashboard", "--scheduler-file", str(self.file)],
            env=env, stdout=subprocess.DEVNULL, stderr=open(root / "scheduler.log", "w"))
        wait_for(lambda: self.file.exists() and self.file.stat().st_size > 0, "the scheduler")
        self.address = json.loads(self.file.read_text())["address"]
        self.workers = [subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file", str(self.file), "--nthreads",
             "1", "--no-nanny", "--no-dashboard", "--host", "127.0.0.1", "--name", f"worker-{index}"],
            env=env, stdout=subprocess.DEVNULL, stderr=open(root / f"worker-{index}.log", "w"))
            for index in range(workers)]
        from distributed import Client

        with Client(self.address, timeout=PATIENCE, set_as_default=False) as client:
            client.wait_for_workers(workers, timeout=PATIENCE)
            self.worker_pids = client.run(os.getpid)

    def close(self) -> None:
        for process in [*self.workers, self.scheduler]:
            process.kill()
            process.wait()


@pytest.fixture
def cluster(tmp_path):
    started = Cluster(tmp_path / "cluster")
    yield started
    started.close()
