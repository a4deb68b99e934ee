"""One progress display per job: a tqdm bar on a terminal, otherwise at most one status line
every few seconds. The count shown never goes backwards.

The engine reports organise and folder progress as whole percentages that stop at 95 until
its last step; `Bar.percent` turns them back into files done of the total.
"""

from __future__ import annotations

import os
import shutil
import sys
import threading
import time
from typing import Callable

from lib.cli.messages import translate

STATUS_EVERY_SECONDS = 5.0


def _width() -> dict:
    """Follow the terminal's size; a terminal that reports none (0 x 0, which makes tqdm hide the
    bar) gets $COLUMNS x $LINES or 80 x 24."""
    try:
        size = os.get_terminal_size(sys.stderr.fileno())
    except (OSError, ValueError):
        size = os.terminal_size((0, 0))
    if size.columns and size.lines:
        return {"dynamic_ncols": True}
    fallback = shutil.get_terminal_size()
    return {"ncols": fallback.columns, "nrows": fallback.lines}


class Bar:
    def __init__(self, label: str, total: int, on_terminal: bool, clock: Callable[[], float] = time.monotonic,
                 write: Callable[[str], None] | None = None, unit: str = "files", language: str = "English") -> None:
        self.label = translate(label, language)
        self.unit = translate(unit, language)
        self._language = language
        self.total = max(0, total)
        self.done = 0
        self._lock = threading.Lock()
        self._clock = clock
        self._started = clock()
        self._last_line = self._started
        self._shown_done = -1  # the count of the last status line written
        self._write = write or (lambda text: print(text, file=sys.stderr, flush=True))
        self._bar = None
        if on_terminal:
            from tqdm import tqdm  # imported only where it is shown

            self._bar = tqdm(total=self.total, desc=self.label, unit=translate(unit.rstrip("s"), language),
                             file=sys.stderr, leave=True,
                             smoothing=0.1, **_width())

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
                self._last_line, self._shown_done = now, self.done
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
        line = translate("{label}: {done}/{total} {unit}, {rate:.1f} {unit}/s", self._language)
        if 0 < self.done < self.total and rate > 0:
            line += translate(", about {left} s left", self._language)
        return line.format(label=self.label, done=self.done, total=self.total, unit=self.unit, rate=rate,
                           left=int((self.total - self.done) / rate) + 1 if rate else 0)

    def close(self) -> None:
        if self._bar is not None:
            self._bar.close()
        elif self.total and self._shown_done != self.done:
            self._write(self.status_line(self._clock()))


class Progress:
    """Makes the bars of one command; `on_terminal` is decided once, from stderr."""

    def __init__(self, language: str = "English", on_terminal: bool | None = None) -> None:
        self.on_terminal = sys.stderr.isatty() if on_terminal is None else on_terminal
        self.language = language

    def bar(self, label: str, total: int, unit: str = "files") -> Bar:
        return Bar(label, total, self.on_terminal, unit=unit, language=self.language)
