"""Fans the classification of a run's files out to the workers of an existing Dask cluster.

The engine's file run builds its classifier and its worker pool through the host names
bound at load (`FileClassifier`, `WorkerPool` of lib.engine.pipeline_driver). While a job
runs with a cluster (`ClusterFanout.serving`), those two names make the usual classifier
and pool with one difference: the pool sends the files in batches to the cluster, where
each worker classifies them (extraction, content cache, model) with a classifier built
from the same settings, and as each batch comes back it runs the engine's own per-file
step here, on this thread, where the classifier hands out the worker's answer. So the
accumulator, the checkpoint, the progress bar and everything after classification are
the engine's, unchanged; the plan, the journal and every change on disk stay here.

A batch whose worker dies or fails is sent again (Dask reschedules a lost task too), and
so is one that overruns its time limit (a worker that hangs is never noticed by Dask): the
files' time limit of the engine's pool, once per file of the batch and once more per batch
that may wait ahead of it on the same worker thread. A batch that fails or overruns every
time answers each of its files as failed. Each file is answered once: a batch is taken
from the first future that finishes it.
"""

from __future__ import annotations

import itertools
import queue
import socket
import time
import urllib.parse
from contextlib import contextmanager
from dataclasses import asdict
from typing import Any, Callable, Iterable

from logger import logger

from lib.cluster import worker_tasks
from lib.cluster.path_map import PathMap
from lib.cluster.worker_tasks import JobRecipe, classify_batch

BATCH_FILES = 50
BATCH_ATTEMPTS = 3
CONNECT_SECONDS = 10
# A file's time limit when the engine's pool gives none.
FILE_SECONDS = 150
# Batches in flight per worker thread: enough that no worker waits for the next.
_BATCHES_PER_THREAD = 2
_PROVIDER_FIELDS = ("llm_type", "model_name", "api_base", "api_key")
_EXTRACTOR_FIELDS = ("api_key", "moonshot_key", "doubao_info", "image_recognition_method", "is_local",
                     "online_model", "api_base", "model_name", "speed_mode")


class ClusterError(Exception):
    """The cluster cannot be used: not reachable, no workers, or workers of another version."""


def connect(address: str, path_map: PathMap, *, timeout: float = CONNECT_SECONDS) -> "ClusterFanout":
    try:
        from distributed import Client
    except ImportError:
        raise ClusterError("--scheduler needs Dask's distributed package: pip install 'file-tidy[cluster]'") from None
    _check_reachable(address, timeout)
    try:
        client = Client(address, timeout=timeout, set_as_default=False)
    except (OSError, TimeoutError, ValueError) as error:
        raise ClusterError(f"the Dask scheduler at {address} cannot be reached: {error}") from None
    try:
        check_workers(client, timeout)
    except BaseException:
        client.close()
        raise
    return ClusterFanout(client, path_map)


def _check_reachable(address: str, timeout: float) -> None:
    """A scheduler that refuses the connection is told at once (Dask would retry until its time-out)."""
    parts = urllib.parse.urlsplit(address if "://" in address else "tcp://" + address)
    if parts.scheme not in ("tcp", "tls") or not parts.hostname or parts.port is None:
        return
    try:
        socket.create_connection((parts.hostname, parts.port), timeout=timeout).close()
    except OSError as error:
        raise ClusterError(f"the Dask scheduler at {address} cannot be reached: {error.strerror or error}") from None


def local_version() -> str:
    return worker_tasks.installed_version()


def check_workers(client, timeout: float) -> None:
    """Every worker must run the same file-tidy and Python version as this command."""
    try:
        client.wait_for_workers(1, timeout=timeout)
    except (TimeoutError, OSError):
        raise ClusterError("the Dask cluster has no workers") from None
    mine = local_version()
    try:
        theirs = client.run(worker_tasks.installed_version)
    except ImportError as error:
        raise ClusterError(f"the Dask workers cannot run file-tidy ({error}); install the same file-tidy there") \
            from None
    other = {worker: version for worker, version in theirs.items() if version != mine}
    if other:
        worker, version = sorted(other.items())[0]
        raise ClusterError(f"{len(other)} of {len(theirs)} Dask workers run another version ({worker}: {version}; "
                           f"here: {mine}); install the same file-tidy on every worker")


def _recipe(client_factory: Any, extractor: Any, config: Any) -> JobRecipe:
    provider = {name: getattr(client_factory.config, name) for name in _PROVIDER_FIELDS}
    extraction = {name: getattr(extractor.config, name) for name in _EXTRACTOR_FIELDS}
    from lib.content_cache import cache_disabled

    return JobRecipe(provider, extraction, asdict(config), use_cache=not cache_disabled())


class ClusterFanout:
    def __init__(self, client, path_map: PathMap, batch_files: int = BATCH_FILES) -> None:
        self.client = client
        self.path_map = path_map
        self.batch_files = max(1, batch_files)
        self._classifier = None  # the job's classifier, made while `serving`
        self._recipe: JobRecipe | None = None

    def close(self) -> None:
        self.client.close()

    @contextmanager
    def serving(self):
        """For one engine job: its file classifier and worker pool are the cluster's."""
        from lib.engine import pipeline_driver

        bound = {name: getattr(pipeline_driver, name) for name in ("FileClassifier", "WorkerPool")}
        fanout = self

        class Classifier(bound["FileClassifier"]):
            def __init__(self, client_factory, extractor, config=None) -> None:
                super().__init__(client_factory, extractor, config)
                self.answers: dict[str, Any] = {}
                fanout._classifier, fanout._recipe = self, _recipe(client_factory, extractor, self.config)

            def classify(self, path):
                answer = self.answers.pop(str(path), None)
                return answer if answer is not None else super().classify(path)

        class Pool(bound["WorkerPool"]):
            def map(self, work, items, timeout_per_item=None, on_complete=None):
                items = list(items)
                if self.name != "classify" or fanout._classifier is None or \
                        not all(isinstance(item, dict) and "file_path" in item for item in items):
                    return super().map(work, items, timeout_per_item, on_complete)
                return fanout.run(work, items, on_complete, timeout_per_item)

        pipeline_driver.FileClassifier, pipeline_driver.WorkerPool = Classifier, Pool
        try:
            yield self
        finally:
            for name, value in bound.items():
                setattr(pipeline_driver, name, value)
            self._classifier = self._recipe = None

    def run(self, work: Callable[[Any], Any], items: list, on_complete=None,
            timeout_per_item: float | None = None) -> list:
        """Classifies the items' files on the cluster, then runs `work` on each here, in
        the order the batches come back; returns the outcomes in input order."""
        from lib.engine.result_accumulator import ClassifyResult
        from lib.engine.worker_pool import WorkOutcome

        classifier, client = self._classifier, self.client
        recipe = client.scatter(self._recipe, broadcast=True, hash=False)  # once, not in every task
        batches = [list(range(start, min(start + self.batch_files, len(items))))
                   for start in range(0, len(items), self.batch_files)]
        attempts = dict.fromkeys(range(len(batches)), 0)
        outcomes: list = [None] * len(items)
        threads = sum(client.nthreads().values()) or 1
        file_seconds = FILE_SECONDS if timeout_per_item is None else max(1.0, float(timeout_per_item))
        waiting = iter(range(len(batches)))
        running: dict[Any, tuple[int, float]] = {}  # future -> (batch number, deadline)
        finished: queue.SimpleQueue = queue.SimpleQueue()  # futures as they finish, in that order

        def submit(number: int) -> None:
            attempts[number] += 1
            paths = [self.path_map.remote(str(items[index]["file_path"])) for index in batches[number]]
            future = client.submit(classify_batch, recipe, paths, pure=False, retries=1)
            # Counted from now: the batch may wait behind others on its worker thread.
            limit = file_seconds * len(paths) * (_BATCHES_PER_THREAD + 1)
            running[future] = (number, time.monotonic() + limit)
            future.add_done_callback(finished.put)

        def failed(number: int, what: str, kind: str, detail: str) -> list | None:
            """None when the batch is sent again, else the answers of its files."""
            if attempts[number] < BATCH_ATTEMPTS:
                logger.warning(f"[Cluster] batch {number} {what} ({kind}: {detail}); sending it again")
                submit(number)
                return None
            reason = f"ClusterError: the batch {what} {BATCH_ATTEMPTS} times ({kind})"
            return [ClassifyResult(reason=reason) for _ in batches[number]]

        def answered(number: int, answers: list) -> None:
            for index, answer in zip(batches[number], answers):
                path = str(items[index]["file_path"])
                classifier.answers[path] = ClassifyResult(answer.category, answer.subcategory,
                                                          answer.confidence, answer.reason)
                try:
                    outcome = WorkOutcome(True, work(items[index]), "")
                except Exception as error:  # one file's failure never stops the run
                    outcome = WorkOutcome(False, None, f"{type(error).__name__}: {error}")
                classifier.answers.pop(path, None)
                outcomes[index] = outcome
                if on_complete is not None:
                    on_complete(items[index], outcome)
            following = next(waiting, None)
            if following is not None:
                submit(following)

        try:
            for number in itertools.islice(waiting, threads * _BATCHES_PER_THREAD):
                submit(number)
            while running:
                soonest = min(deadline for _, deadline in running.values())
                try:
                    future = finished.get(timeout=max(0.05, soonest - time.monotonic()))
                except queue.Empty:
                    future = None
                if future in running:  # not one cancelled for its time limit meanwhile
                    number, _ = running.pop(future)
                    try:
                        answers = future.result()
                    except Exception as error:
                        answers = failed(number, "failed", type(error).__name__, str(error))
                    if answers is not None:
                        answered(number, answers)
                now = time.monotonic()
                for future in [future for future, (_, deadline) in running.items() if deadline <= now]:
                    number, _ = running.pop(future)
                    future.cancel()
                    answers = failed(number, "overran", "TimeoutError",
                                     f"no answer within {file_seconds:g} s per file")
                    if answers is not None:
                        answered(number, answers)
        finally:
            if running:  # interrupted: what is left is not waited for
                client.cancel(list(running))
            client.cancel([recipe])
        return outcomes
