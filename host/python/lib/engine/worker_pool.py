"""A pool of worker threads that runs one work function over a list of items.

A set of daemon worker threads, as many as the pool's width and never one per item,
takes the items in order, each with a time limit that starts when the item starts. A work function that raises or overruns ends only its
own item. The completion callback is called exactly once per item, always from the
thread that called `map`, so callbacks never run concurrently with each other. When the
callbacks fall behind, the workers pause once a few outcomes per worker wait for them, so
what runs ahead of a slow consumer stays bounded.

An item that overruns cannot be stopped (Python threads cannot be killed): it is
reported as timed out, its worker is abandoned (whatever it later returns is dropped)
and a fresh worker takes its place. The pool therefore never hangs on one stuck model call.

How wide the pool runs is the host's decision, made once per job by `prepare_for_job`
(see there); without it the pool runs the width the engine asks for.
"""

from __future__ import annotations

import itertools
import os
import threading
import time
from dataclasses import dataclass
from typing import Any, Callable, Iterable

from logger import logger

BUILTIN_API_BASE = "builtin://local"
# Memory one in-process worker may need at most (extraction of a large document with OCR).
_MEMORY_PER_WORKER = 256 * 1024 * 1024


@dataclass
class WorkOutcome:
    """What happened to one item: `success` is true when the work returned in time."""

    success: bool
    result: Any = None
    error: str = ""


def _describe(error: BaseException) -> str:
    text = str(error)
    return f"{type(error).__name__}: {text}" if text else type(error).__name__


# -- how wide the pools of a job run -----------------------------------------------------


@dataclass(frozen=True)
class JobWidth:
    """The width plan of the coming jobs' pools.

    `in_process`: a model in this process; up to this many workers, as many as finish the
    most items per second (see `_ThroughputWidth`). `adaptive`: a model server; start at
    `start` and move between 1 and the engine's count as it answers (see `_AdaptiveWidth`).
    Neither: the engine's count."""

    in_process: int | None = None
    adaptive: bool = False
    start: int = 4


_job_width = JobWidth()
# The number of 429 and time-out answers so far; the adaptive width halves when it rises.
_overload_counter: Callable[[], int] | None = None


def in_process_width() -> int:
    """Workers for a model that runs in this process: one per core, as far as memory allows."""
    try:
        cores = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        cores = os.cpu_count() or 1
    try:
        with open("/proc/meminfo", encoding="ascii") as meminfo:
            available = next(int(line.split()[1]) * 1024 for line in meminfo if line.startswith("MemAvailable:"))
        cores = min(cores, available // _MEMORY_PER_WORKER)
    except (OSError, StopIteration, ValueError, IndexError):
        pass
    return max(1, cores)


def prepare_for_job(api_base: str, engine_workers: int, requested_threads: int | None = None) -> str | None:
    """Sets how wide the host's pools run for the jobs that follow, from the job's AI
    endpoint (`driver.aiinfo["url"]` after `init`) and the engine's worker count
    (`driver.max_worker`), and returns what to tell the user about `--threads`, if anything.

    The engine asks for one worker with the built-in model, because a model that runs in
    this process used to be single-threaded. The rules model, content extraction and OCR
    release the GIL, so the host may run up to one worker per core for it instead: the
    pool is the host's, and `builtin://local` is the one endpoint known to run in process.
    How many of those run is measured, not assumed: small text files need so little native
    work that the Python around it, one thread at a time under the GIL, is all there is,
    and more threads only make them take turns; PDFs and scans gain from every core.

    For a model server, `requested_threads` is the count the user asked for (None when not
    given). Given, the pool starts with the engine's count; not given, it starts at 4.
    Either way it shrinks when the server answers 429 or times out, and grows back while
    the answers come as fast as before, never beyond the engine's count."""
    global _job_width, _overload_counter
    if api_base == BUILTIN_API_BASE:
        _job_width = JobWidth(in_process=in_process_width())
    else:
        _job_width = JobWidth(adaptive=True, start=engine_workers if requested_threads is not None else 4)
        _overload_counter = _ai_client_overloads()
    return threads_note(api_base, engine_workers, requested_threads)


def _ai_client_overloads() -> Callable[[], int] | None:
    """The AI client's count of 429 and time-out answers, when the client offers one."""
    try:
        from lib.engine import ai_client
    except ImportError:
        return None
    return getattr(ai_client, "_overload_count", None)


def threads_note(api_base: str, engine_workers: int, requested_threads: int | None) -> str | None:
    """What to tell the user when `--threads` is not what the job runs with, else None."""
    if requested_threads is None:
        return None
    if api_base == BUILTIN_API_BASE:
        width = _job_width.in_process if _job_width.in_process is not None else in_process_width()
        return (f"--threads {requested_threads} does not apply to the built-in model; "
                f"it runs as many workers as go fastest, up to {width} (one per core)")
    if requested_threads < engine_workers:
        return f"--threads {requested_threads} raised to {engine_workers}, the fewest a model server is given"
    if requested_threads > engine_workers:
        return f"--threads {requested_threads} lowered to {engine_workers}, the most a model server is given"
    return None


def current_job_width() -> JobWidth:
    return _job_width


def reset_job_width() -> None:
    """Back to running the engine's count as it is."""
    global _job_width
    _job_width = JobWidth()


class _AdaptiveWidth:
    """Additive growth while the latency stays flat, halving on overload (429, time-outs).

    From the start it grows by two workers per answer as fast as before (tripling each
    round, like a slow start) until the first overload; then by one worker per round.
    Latency counts as overload when the median of the last `_LATENCY_WINDOW` answers is
    above twice the lowest such median: one item that took long (a scan read by OCR
    before its request, a cache miss) or answered at once (an empty file) is not the
    server's answer time."""

    _LATENCY_WINDOW = 8

    def __init__(self, start: int, most: int, overloads: Callable[[], int] | None) -> None:
        self.most = max(1, most)
        self.width = max(1, min(start, self.most))
        self._overloads = overloads
        self._seen_overloads = overloads() if overloads else 0
        self._latencies: list[float] = []
        self._fastest = float("inf")
        self._slow_start = True
        self._credit = 0
        self._answers_since_cut = self.width

    def _latency_overloaded(self, latency: float) -> bool:
        self._latencies.append(latency)
        del self._latencies[:-self._LATENCY_WINDOW]
        if len(self._latencies) < self._LATENCY_WINDOW:
            return False
        median = sorted(self._latencies)[self._LATENCY_WINDOW // 2]
        # The lowest median creeps up slowly, so that a server that became slower for good
        # (longer prompts) is measured afresh instead of cut down for ever.
        self._fastest = min(self._fastest * 1.01, median)
        return median > 2 * self._fastest + 0.01

    def observe(self, latency: float | None) -> int:
        """One answer (None: the item overran its limit); returns the width to run now."""
        overloaded = latency is None
        if self._overloads is not None:
            count = self._overloads()
            overloaded = overloaded or count > self._seen_overloads
            self._seen_overloads = count
        if latency is not None:
            overloaded = self._latency_overloaded(latency) or overloaded
        self._answers_since_cut += 1
        if overloaded:
            # At most one cut per round: the answers of one burst all come back slow.
            if self._answers_since_cut >= self.width:
                self.width = max(1, self.width // 2)
                self._answers_since_cut = 0
                self._slow_start = False
                self._credit = 0
            return self.width
        self._credit += 1
        if self._slow_start:
            self.width = min(self.most, self.width + 2)
            self._credit = 0
        elif self._credit >= self.width:
            self.width = min(self.most, self.width + 1)
            self._credit = 0
        return self.width


class _ThroughputWidth:
    """The width that finishes the most items per second, for work that shares the GIL.

    Starts as wide as it may, since most files need native work (the embedding model,
    extraction, OCR) that runs outside the GIL, and halves while halving raises the rate by
    `_GAIN`: small text files whose Python, one thread at a time, is all there is settle
    narrow. Rates are taken over windows of at least `_WINDOW_SECONDS` and two items per
    worker; the first window is not judged (it holds the model's load and the threads'
    start). Every `_PROBE_WINDOWS` windows below the most it tries a doubling again, kept
    unless clearly slower, since the files of a run differ (text first, scans later) and a
    busy machine's rates wander."""

    _GAIN = 1.15
    _WINDOW_SECONDS = 0.25
    _PROBE_WINDOWS = 8

    def __init__(self, most: int, clock: Callable[[], float] = time.monotonic) -> None:
        self.most = max(1, most)
        self.width = self.most
        self._clock = clock
        self._window_start = clock()
        self._finished = 0
        self._warming_up = True
        self._best_rate = 0.0
        self._best_width = self.most
        self._direction = -1 if self.most > 1 else 0  # -1 halving, +1 doubling, 0 settled
        self._windows_settled = 0

    def observe(self, latency: float | None) -> int:
        self._finished += 1
        elapsed = self._clock() - self._window_start
        if elapsed < self._WINDOW_SECONDS or self._finished < 2 * self.width:
            return self.width
        rate = self._finished / elapsed
        self._window_start, self._finished = self._clock(), 0
        if self._warming_up:
            self._warming_up = False
            return self.width
        if self._direction < 0:
            # Narrower only when clearly faster: on a busy machine rates wander, and native
            # work never gains from fewer threads.
            if self._best_rate == 0 or rate > self._best_rate * self._GAIN:
                self._best_rate, self._best_width = rate, self.width
                if self.width > 1:
                    self.width //= 2
                    return self.width
            self._settle()
        elif self._direction > 0:
            # Wider unless clearly slower: the same bias to width as above.
            if rate * self._GAIN >= self._best_rate:
                self._best_rate, self._best_width = max(rate, self._best_rate), self.width
                if self.width < self.most:
                    self.width = min(self.most, self.width * 2)
                else:
                    self._settle()
            else:
                self._settle()
        else:
            self._windows_settled += 1
            if self._windows_settled >= self._PROBE_WINDOWS and self.width < self.most:
                self._windows_settled = 0
                self._direction = 1
                self._best_rate, self._best_width = rate, self.width
                self.width = min(self.most, self.width * 2)
        return self.width

    def _settle(self) -> None:
        self._direction = 0
        self._windows_settled = 0
        self.width = self._best_width


class _FixedWidth:
    def __init__(self, width: int) -> None:
        self.width = max(1, width)

    def observe(self, latency: float | None) -> int:
        return self.width


class _Worker:
    __slots__ = ("index", "deadline", "abandoned")

    def __init__(self) -> None:
        self.index: int | None = None
        self.deadline = float("inf")
        self.abandoned = False


class WorkerPool:
    """Thread-safe to construct anywhere; `map` is meant to be called from one thread at a time."""

    _pool_numbers = itertools.count(1)
    # Outcomes per worker that may wait for the completion callback before workers pause.
    _HELD_PER_WORKER = 4

    def __init__(self, max_workers: int = 4, name: str = "pool") -> None:
        if isinstance(max_workers, bool) or not isinstance(max_workers, int):
            raise TypeError("max_workers must be an integer")
        if not isinstance(name, str):
            raise TypeError("name must be a text")
        self.max_workers = max(1, max_workers)
        self.name = name or "pool"

    def _width(self):
        plan = _job_width
        if plan.in_process is not None:
            return _ThroughputWidth(plan.in_process)
        if plan.adaptive:
            return _AdaptiveWidth(plan.start, self.max_workers, _overload_counter)
        return _FixedWidth(self.max_workers)

    def map(
        self,
        work: Callable[[Any], Any],
        items: Iterable[Any],
        timeout_per_item: float | None = None,
        on_complete: Callable[[Any, WorkOutcome], Any] | None = None,
    ) -> list[WorkOutcome]:
        """Runs `work(item)` for every item; returns the outcomes in input order."""
        pending = list(items)
        total = len(pending)
        limit = None if timeout_per_item is None else max(0.0, float(timeout_per_item))
        outcomes: list[WorkOutcome | None] = [None] * total
        finished: list[tuple[int, WorkOutcome, float | None]] = []
        live: set[_Worker] = set()
        lock = threading.RLock()
        changed = threading.Condition(lock)  # the caller waits here for outcomes and deadlines
        # Workers wait here while `_HELD_PER_WORKER` outcomes per worker wait for a callback
        # that is slow to take them: what is held stays bounded, whatever the consumer does.
        room = threading.Condition(lock)
        width = self._width()
        run_number = next(self._pool_numbers)
        worker_numbers = itertools.count()
        # "wake_at": when the calling thread means to look at the deadlines next.
        state = {"next": 0, "stopped": False, "wake_at": float("inf")}

        def take(me: _Worker) -> int | None:
            # Under `changed`. A worker leaves when there is nothing left or the pool narrowed.
            if me.abandoned or state["stopped"] or state["next"] >= total or len(live) > width.width:
                live.discard(me)
                return None
            index = state["next"]
            state["next"] = index + 1
            me.index = index
            me.deadline = float("inf") if limit is None else time.monotonic() + limit
            if me.deadline < state["wake_at"]:
                changed.notify()  # the caller must watch this deadline too
            return index

        def run_worker(me: _Worker) -> None:
            while True:
                with changed:
                    while (len(finished) >= self._HELD_PER_WORKER * max(1, width.width)
                           and not (me.abandoned or state["stopped"])):
                        room.wait()
                    index = take(me)
                if index is None:
                    return
                started = time.monotonic()
                try:
                    outcome = WorkOutcome(True, work(pending[index]), "")
                except BaseException as error:  # a work item must never take the pool down
                    outcome = WorkOutcome(False, None, _describe(error))
                latency = time.monotonic() - started
                with changed:
                    if me.abandoned:
                        return  # its item was reported as timed out; a fresh worker took over
                    me.index = None
                    finished.append((index, outcome, latency))
                    changed.notify()

        def add_workers() -> None:
            # Under `changed`.
            while len(live) < min(width.width, total - state["next"]):
                worker = _Worker()
                live.add(worker)
                threading.Thread(
                    target=run_worker, args=(worker,), name=f"{self.name}-{run_number}-{next(worker_numbers)}",
                    daemon=True,
                ).start()

        reported = 0
        try:
            while reported < total:
                with changed:
                    add_workers()
                    if not finished:
                        nearest = min((worker.deadline for worker in live if worker.index is not None),
                                      default=float("inf"))
                        wait_for = nearest - time.monotonic()
                        if wait_for > 0:
                            state["wake_at"] = nearest
                            changed.wait(None if wait_for == float("inf") else wait_for)
                            state["wake_at"] = float("inf")
                    now = time.monotonic()
                    for worker in [worker for worker in live if worker.index is not None and worker.deadline <= now]:
                        worker.abandoned = True
                        live.discard(worker)
                        finished.append((worker.index, WorkOutcome(False, None, f"timed out after {limit:g} s"), None))
                        logger.warning(f"[WorkerPool] {self.name}: item {worker.index} timed out after {limit:g} s")
                    ready, finished[:] = list(finished), []
                    room.notify_all()
                    for _, _, latency in ready:
                        width.observe(latency)
                    add_workers()
                # Callbacks run outside the lock so that a slow callback never blocks the workers.
                for index, outcome, _ in ready:
                    outcomes[index] = outcome
                    self._report(on_complete, pending[index], outcome)
                reported += len(ready)
        except RuntimeError as error:
            # Ctrl-C landing while the condition re-takes its lock leaves the lock released,
            # and leaving the `with` block then fails: what happened is the interrupt.
            if isinstance(error.__context__, KeyboardInterrupt):
                raise error.__context__ from None
            raise
        finally:
            state["stopped"] = True  # after an interrupt, no worker starts another item
            if lock.acquire(timeout=5):  # an interrupt may have left the lock in either state
                try:
                    room.notify_all()  # paused workers see it and leave
                finally:
                    lock.release()
        return outcomes  # type: ignore[return-value]

    def _report(self, on_complete, item: Any, outcome: WorkOutcome) -> None:
        if on_complete is None:
            return
        try:
            on_complete(item, outcome)
        except Exception as error:
            logger.error(f"[WorkerPool] {self.name}: completion callback failed: {_describe(error)}")
