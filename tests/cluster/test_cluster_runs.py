"""`organize --scheduler`: the files are classified on the workers of a Dask cluster, and the
run is the one a local run makes."""

import json
import os
import signal
import socket
import subprocess
import sys

import pytest

from conftest import PATIENCE, environment, make_folder

from lib.cli.errors import CLUSTER_NOT_USABLE, INTERRUPTED, OK, USAGE
from lib.tidy_cli import main


def file_tidy(tmp_path, *arguments):
    return subprocess.run([sys.executable, "-P", "-m", "lib.tidy_cli", *map(str, arguments)], capture_output=True,
                          text=True, stdin=subprocess.DEVNULL, env=environment(tmp_path / "state"),
                          timeout=PATIENCE * 2)


def planned(plan_file) -> list[tuple[str, str, str]]:
    plan = json.loads(plan_file.read_text())
    return sorted((entry["source"], entry["target"], entry["category"]) for entry in plan["operations"])


@pytest.fixture(params=["scheduler-and-workers", "LocalCluster"])
def address(request, tmp_path):
    if request.param == "LocalCluster":
        from distributed import LocalCluster

        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                          host="127.0.0.1") as local:
            yield local.scheduler_address
    else:
        yield request.getfixturevalue("cluster").address


def test_a_cluster_run_plans_what_a_local_run_plans(tmp_path, address):
    files = make_folder(tmp_path / "inbox", 60)
    remote = file_tidy(tmp_path, "organize", tmp_path / "inbox", "--dry-run", "--no-cache", "--scheduler", address,
                       "--plan-out", tmp_path / "remote.json")
    assert remote.returncode == OK, remote.stderr
    local = file_tidy(tmp_path, "organize", tmp_path / "inbox", "--dry-run", "--no-cache",
                      "--plan-out", tmp_path / "local.json")
    assert local.returncode == OK, local.stderr
    assert planned(tmp_path / "remote.json") == planned(tmp_path / "local.json")
    assert sorted(source for source, _, _ in planned(tmp_path / "remote.json")) == files


class StopAfter:
    """Wraps the fan-out's per-file step to act once, after `count` files came back."""

    def __init__(self, monkeypatch, count, action):
        from lib.cluster import fanout

        self.seen = 0
        original = fanout.ClusterFanout.run

        def run(fanout_self, work, items, on_complete=None, timeout_per_item=None):
            def counted(item):
                self.seen += 1
                if self.seen == count:
                    action()
                return work(item)

            return original(fanout_self, counted, items, on_complete, timeout_per_item)

        monkeypatch.setattr(fanout.ClusterFanout, "run", run)


def organize(folder, *options, apply=False):
    argv = ["organize", str(folder), *(["--yes"] if apply else ["--dry-run"]), "--format", "json", *map(str, options)]
    return main(argv, dict(os.environ))


def test_a_worker_killed_mid_run_loses_and_duplicates_nothing(tmp_path, cluster, monkeypatch, capsys):
    from lib.cluster import fanout

    monkeypatch.setattr(fanout, "BATCH_FILES", 10)
    files = make_folder(tmp_path / "inbox", 200)
    victim = sorted(cluster.worker_pids.values())[0]
    StopAfter(monkeypatch, 15, lambda: os.kill(victim, signal.SIGKILL))
    code = organize(tmp_path / "inbox", "--no-cache", "--scheduler", cluster.address, "--plan-out",
                    tmp_path / "plan.json")
    assert code == OK
    assert cluster.workers[0].poll() is not None or cluster.workers[1].poll() is not None  # one was killed
    sources = [source for source, _, _ in planned(tmp_path / "plan.json")]
    assert sorted(sources) == files  # every file once: none lost, none twice


def test_an_interrupted_cluster_run_resumes(tmp_path, cluster, monkeypatch, capsys):
    from lib.cluster import fanout

    monkeypatch.setattr(fanout, "BATCH_FILES", 10)
    files = make_folder(tmp_path / "inbox", 120)

    def interrupt():
        raise KeyboardInterrupt

    stopper = StopAfter(monkeypatch, 35, interrupt)
    assert organize(tmp_path / "inbox", "--scheduler", cluster.address, apply=True) == INTERRUPTED
    monkeypatch.undo()
    capsys.readouterr()
    counter = StopAfter(monkeypatch, -1, lambda: None)
    assert organize(tmp_path / "inbox", "--scheduler", cluster.address, "--resume", apply=True) == OK
    shown = capsys.readouterr()
    assert "continuing the interrupted run" in shown.err
    resumed = [entry["source"] for entry in json.loads(shown.out)["plan"]["operations"]]
    assert sorted(resumed) == files
    assert counter.seen == len(files) - (stopper.seen - 1)  # the files done before are not sent again
    output = tmp_path / "inbox_tidied"
    assert sorted(path.name for path in output.rglob("*") if path.is_file()) == sorted(os.path.basename(f)
                                                                                       for f in files)


def _free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.mark.parametrize("given", ["option", "environment"])
def test_an_unreachable_scheduler_is_a_clear_error(tmp_path, capsys, monkeypatch, given):
    make_folder(tmp_path / "inbox", 3)
    address = f"tcp://127.0.0.1:{_free_port()}"
    if given == "environment":
        monkeypatch.setenv("DASK_SCHEDULER_ADDRESS", address)
    code = organize(tmp_path / "inbox", *(["--scheduler", address] if given == "option" else []))
    assert code == CLUSTER_NOT_USABLE
    assert f"the Dask scheduler at {address} cannot be reached" in capsys.readouterr().err
    assert not (tmp_path / "inbox_tidied").exists()


def test_workers_of_another_version_are_refused(tmp_path, cluster, monkeypatch, capsys):
    from lib.cluster import fanout

    monkeypatch.setattr(fanout, "local_version", lambda: "file-tidy 0.0.0-other, Python 3.0")
    make_folder(tmp_path / "inbox", 3)
    code = organize(tmp_path / "inbox", "--scheduler", cluster.address)
    assert code == CLUSTER_NOT_USABLE
    error = capsys.readouterr().err
    assert "2 of 2 Dask workers run another version" in error and "install the same file-tidy" in error


@pytest.mark.parametrize("mapping", ["relative=/x", "/only-local", "/a=", "/a=relative"])
def test_a_bad_path_map_is_a_usage_error(tmp_path, capsys, mapping):
    make_folder(tmp_path / "inbox", 1)
    code = organize(tmp_path / "inbox", "--scheduler", "tcp://127.0.0.1:1", "--path-map", mapping)
    assert code == USAGE
    assert "--path-map" in capsys.readouterr().err


def test_workers_read_the_files_where_the_path_map_says(tmp_path, cluster, capsys):
    files = make_folder(tmp_path / "inbox", 12)
    os.symlink(tmp_path / "inbox", tmp_path / "share")  # the same folder, mounted elsewhere
    code = organize(tmp_path / "inbox", "--scheduler", cluster.address, "--path-map",
                    f"{tmp_path / 'inbox'}={tmp_path / 'share'}")
    assert code == OK
    assert sorted(entry["source"] for entry in json.loads(capsys.readouterr().out)["plan"]["operations"]) == files

    code = organize(tmp_path / "inbox", "--scheduler", cluster.address, "--path-map",
                    f"{tmp_path / 'inbox'}={tmp_path / 'not-mounted'}")
    document = json.loads(capsys.readouterr().out)["plan"]
    reasons = {entry["path"]: entry.get("detail", "") for entry in document["left_alone"]}
    assert code == OK and document["operations"] == [] and sorted(reasons) == files
    assert all("cannot be read on worker" in reason for reason in reasons.values())


_held_batch = {"victim": "", "hung": 0, "release": None, "returned": False}


def _hanging_first_time(recipe, paths):
    """The workers' batch task, except that the first batch holding the victim file hangs
    until the test ends, as a worker stuck on a dead network share does."""
    from lib.cluster.worker_tasks import classify_batch

    if _held_batch["victim"] in paths and _held_batch["hung"] == 0:
        _held_batch["hung"] += 1
        _held_batch["release"].wait(PATIENCE * 2)
        _held_batch["returned"] = True
    return classify_batch(recipe, paths)


def test_a_batch_that_hangs_is_sent_again_once_its_time_limit_passes(tmp_path, monkeypatch, capsys):
    import threading

    from distributed import LocalCluster

    from lib.cluster import fanout

    files = make_folder(tmp_path / "inbox", 12)
    _held_batch.update(victim=files[5], hung=0, release=threading.Event(), returned=False)
    monkeypatch.setattr(fanout, "BATCH_FILES", 4)
    monkeypatch.setattr(fanout, "classify_batch", _hanging_first_time)
    original = fanout.ClusterFanout.run
    # Two seconds per file: a batch of four gets 2 s x 4 files x 3 (itself and two ahead of it).
    monkeypatch.setattr(fanout.ClusterFanout, "run", lambda self, work, items, on_complete=None, _=None:
                        original(self, work, items, on_complete, 2))
    with LocalCluster(n_workers=1, threads_per_worker=3, processes=False, protocol="tcp",
                      dashboard_address=None, host="127.0.0.1") as local:
        try:
            code = organize(tmp_path / "inbox", "--no-cache", "--scheduler", local.scheduler_address)
            assert not _held_batch["returned"]  # the run did not wait for the hung batch
        finally:
            _held_batch["release"].set()
    assert code == OK and _held_batch["hung"] == 1
    assert sorted(entry["source"] for entry in json.loads(capsys.readouterr().out)["plan"]["operations"]) == files
