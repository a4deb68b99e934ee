"""A bounded pool of threads that runs one work function over a list of items.

Each item runs on its own daemon thread, at most `max_workers` at a time, with a time
limit that starts when the item starts. A work function that raises or overruns ends
only its own item. The completion callback is called exactly once per item, always
from the thread that called `map`, so callbacks never run concurrently with each other.

An item that overruns cannot be stopped (Python threads cannot be killed): it is
reported as timed out, its slot is given to the next item, and whatever it later
returns is dropped. The pool therefore never hangs on one stuck model call.
"""

from __future__ import annotations

import itertools
import threading
import time
from dataclasses import dataclass
from typing import Any, Callable, Iterable

from logger import logger


@dataclass
class WorkOutcome:
    """What happened to one item: `success` is true when the work returned in time."""

    success: bool
    result: Any = None
    error: str = ""


class _Running:
    __slots__ = ("item", "deadline", "outcome")

    def __init__(self, item: Any, deadline: float) -> None:
        self.item = item
        self.deadline = deadline
        self.outcome: WorkOutcome | None = None


def _describe(error: BaseException) -> str:
    text = str(error)
    return f"{type(error).__name__}: {text}" if text else type(error).__name__


class WorkerPool:
    """Thread-safe to construct anywhere; `map` is meant to be called from one thread at a time."""

    _pool_numbers = itertools.count(1)

    def __init__(self, max_workers: int = 4, name: str = "pool") -> None:
        if isinstance(max_workers, bool) or not isinstance(max_workers, int):
            raise TypeError("max_workers must be an integer")
        if not isinstance(name, str):
            raise TypeError("name must be a text")
        self.max_workers = max(1, max_workers)
        self.name = name or "pool"

    def map(
        self,
        work: Callable[[Any], Any],
        items: Iterable[Any],
        timeout_per_item: float | None = None,
        on_complete: Callable[[Any, WorkOutcome], Any] | None = None,
    ) -> list[WorkOutcome]:
        """Runs `work(item)` for every item; returns the outcomes in input order."""
        pending = list(items)
        limit = None if timeout_per_item is None else max(0.0, float(timeout_per_item))
        outcomes: list[WorkOutcome | None] = [None] * len(pending)
        running: dict[int, _Running] = {}
        finished: list[int] = []
        changed = threading.Condition()
        next_index = 0
        run_number = next(self._pool_numbers)

        def run_one(index: int, slot: _Running) -> None:
            try:
                outcome = WorkOutcome(True, work(slot.item), "")
            except BaseException as error:  # a work item must never take the pool down
                outcome = WorkOutcome(False, None, _describe(error))
            with changed:
                if slot.outcome is None:
                    slot.outcome = outcome
                    finished.append(index)
                    changed.notify()

        try:
            while next_index < len(pending) or running:
                ready: list[int] = []
                with changed:
                    while next_index < len(pending) and len(running) < self.max_workers:
                        index = next_index
                        next_index += 1
                        deadline = float("inf") if limit is None else time.monotonic() + limit
                        slot = _Running(pending[index], deadline)
                        running[index] = slot
                        threading.Thread(
                            target=run_one,
                            args=(index, slot),
                            name=f"{self.name}-{run_number}-{index}",
                            daemon=True,
                        ).start()
                    if not finished:
                        nearest = min(slot.deadline for slot in running.values())
                        wait_for = nearest - time.monotonic()
                        if wait_for > 0:
                            changed.wait(None if wait_for == float("inf") else wait_for)
                    now = time.monotonic()
                    for index, slot in running.items():
                        if slot.outcome is None and slot.deadline <= now:
                            slot.outcome = WorkOutcome(False, None, f"timed out after {limit:g} s")
                            finished.append(index)
                            logger.warning(f"[WorkerPool] {self.name}: item {index} timed out after {limit:g} s")
                    ready, finished[:] = list(finished), []
                    for index in ready:
                        outcomes[index] = running.pop(index).outcome
                # Callbacks run outside the lock so that a slow callback never blocks the workers.
                for index in ready:
                    self._report(on_complete, pending[index], outcomes[index])
        except RuntimeError as error:
            # Ctrl-C landing while the condition re-takes its lock leaves the lock released,
            # and leaving the `with` block then fails: what happened is the interrupt.
            if isinstance(error.__context__, KeyboardInterrupt):
                raise error.__context__ from None
            raise
        return outcomes  # type: ignore[return-value]

    def _report(self, on_complete, item: Any, outcome: WorkOutcome) -> None:
        if on_complete is None:
            return
        try:
            on_complete(item, outcome)
        except Exception as error:
            logger.error(f"[WorkerPool] {self.name}: completion callback failed: {_describe(error)}")
