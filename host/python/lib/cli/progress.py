"""One progress display per job: a tqdm bar on a terminal, otherwise at most one status line
every few seconds. The count shown never goes backwards.

The engine reports organise and folder progress as whole percentages that stop at 95 until
its last step; `Bar.percent` turns them back into files done of the total.
"""

from __future__ import annotations

import sys
import threading
import time
from typing import Callable

STATUS_EVERY_SECONDS = 5.0


class Bar:
    def __init__(self, label: str, total: int, on_terminal: bool, clock: Callable[[], float] = time.monotonic,
                 write: Callable[[str], None] | None = None, unit: str = "files") -> None:
        self.label = label
        self.unit = unit
        self.total = max(0, total)
        self.done = 0
        self._lock = threading.Lock()
        self._clock = clock
        self._started = clock()
        self._last_line = self._started
        self._write = write or (lambda text: print(text, file=sys.stderr, flush=True))
        self._bar = None
        if on_terminal:
            from tqdm import tqdm  # imported only where it is shown

            self._bar = tqdm(total=self.total, desc=label, unit=unit.rstrip("s"), file=sys.stderr, leave=True,
                             dynamic_ncols=True, smoothing=0.1)

    def set_done(self, done: int) -> None:
        with self._lock:
            done = min(self.total, done)
            if done <= self.done:
                return
            step, self.done = done - self.done, done
            if self._bar is not None:
                self._bar.update(step)
                return
            now = self._clock()
            if now - self._last_line >= STATUS_EVERY_SECONDS:
                self._last_line = now
                self._write(self.status_line(now))

    def advance(self, count: int = 1) -> None:
        self.set_done(self.done + count)

    def percent(self, value: object) -> None:
        """An engine percentage: 0..95 while it works, 100 when it is done."""
        try:
            number = float(value)  # type: ignore[arg-type]
        except (TypeError, ValueError):
            return
        if number >= 100:
            self.set_done(self.total)
        elif number > 0:
            self.set_done(int(self.total * min(number, 95.0) / 95.0))

    def status_line(self, now: float) -> str:
        elapsed = max(now - self._started, 1e-9)
        rate = self.done / elapsed
        line = f"{self.label}: {self.done}/{self.total} {self.unit}, {rate:.1f} {self.unit}/s"
        if 0 < self.done < self.total and rate > 0:
            line += f", about {int((self.total - self.done) / rate) + 1} s left"
        return line

    def close(self) -> None:
        if self._bar is not None:
            self._bar.close()
        elif self.total:
            self._write(self.status_line(self._clock()))


class Progress:
    """Makes the bars of one command; `on_terminal` is decided once, from stderr."""

    def __init__(self, on_terminal: bool | None = None, quiet: bool = False) -> None:
        self.on_terminal = sys.stderr.isatty() if on_terminal is None else on_terminal
        self.quiet = quiet

    def bar(self, label: str, total: int, unit: str = "files") -> Bar:
        if self.quiet:
            return Bar(label, total, False, write=lambda text: None, unit=unit)
        return Bar(label, total, self.on_terminal, unit=unit)
