"""When a new file in a watched folder is ready to be sorted.

A file is ready when its writer is done with it:
- it was closed after its last write, or renamed into place (a browser's download, `mv`),
  and its size and time have not changed for `settle` seconds since; or
- where the system reports no closes (or for a file that was there before the watcher
  started), and for an empty file, its size and time have stayed the same for `quiet`
  seconds.
Either way a file that some process still holds open for writing (when `probe` can tell)
is never ready, so a stalled download is not taken half-written, however long it stalls;
nor is a file with an in-progress name, or one beside its sidecar (X.part, X.aria2).

The settler is a plain state machine driven by its caller: events go in, `take_ready`
gives out each ready file once. It reads the clock and the disk only through the
functions it is given, so tests run it on a fake clock and a fake disk. Not thread-safe:
one thread feeds it and takes from it.
"""

from __future__ import annotations

import errno
import fcntl
import os
import stat
import time
from dataclasses import dataclass
from typing import Callable

from lib.watch.in_progress import is_in_progress_name, sidecar_of

SETTLE_SECONDS = 1.0
QUIET_SECONDS = 5.0


@dataclass(frozen=True)
class FileState:
    """What the disk says about a file: its size and time, and whether a process holds it
    open for writing (None: cannot tell)."""

    size: int
    mtime_ns: int
    writing: bool | None = None


def _held_for_writing(path: str) -> bool | None:
    """Whether any process has the file open for writing. Linux grants a read lease only
    when nobody does; the lease is given back at once. None where leases are not offered
    (another owner's file, a network file system)."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return None
    try:
        fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_RDLCK)
    except OSError as error:
        return True if error.errno in (errno.EAGAIN, errno.EBUSY) else None
    else:
        fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_UNLCK)
        return False
    finally:
        os.close(fd)


def probe_file(path: str) -> FileState | None:
    """The state of a regular file at `path` (links are not followed); None when there is none."""
    try:
        info = os.lstat(path)
    except OSError:
        return None
    if not stat.S_ISREG(info.st_mode):
        return None
    writing = _held_for_writing(path) if hasattr(fcntl, "F_SETLEASE") else None
    return FileState(info.st_size, info.st_mtime_ns, writing)


@dataclass
class _Pending:
    closed: bool  # closed after its last write, or renamed into place
    writer_seen: bool  # a write was reported (so, with close events, its close will be too)
    last_event: float
    state: FileState | None = None
    stable_since: float = 0.0
    verdict: str = "waiting"  # of the last look: "waiting" (for time to pass) or "held"


class Settler:
    def __init__(self, *, close_events: bool, settle: float = SETTLE_SECONDS, quiet: float = QUIET_SECONDS,
                 clock: Callable[[], float] = time.monotonic,
                 probe: Callable[[str], FileState | None] = probe_file,
                 exists: Callable[[str], bool] = os.path.lexists) -> None:
        self.close_events = close_events
        self.settle = settle
        self.quiet = max(quiet, settle)
        self._clock = clock
        self._probe = probe
        self._exists = exists
        self._pending: dict[str, _Pending] = {}

    # -- what happened -------------------------------------------------------------------

    def created(self, path: str) -> None:
        """A new name appeared: its writer is not known to be at work (a file moved in from
        elsewhere looks the same)."""
        self._note(path, closed=False, writer_seen=False)

    def written(self, path: str) -> None:
        """The file was written to: its writer may not be done."""
        self._note(path, closed=False, writer_seen=True)

    def closed(self, path: str) -> None:
        """Its writer closed it after writing."""
        self._note(path, closed=True, writer_seen=True)

    def moved_in(self, path: str) -> None:
        """A finished file was renamed into place."""
        self._note(path, closed=True, writer_seen=True)

    def found(self, path: str) -> None:
        """The file was there when watching began: nothing is known of its writer."""
        if path not in self._pending:
            self._note(path, closed=False, writer_seen=False)

    def removed(self, path: str) -> None:
        self._pending.pop(path, None)

    def _note(self, path: str, *, closed: bool, writer_seen: bool) -> None:
        if is_in_progress_name(os.path.basename(path)):
            return
        now = self._clock()
        entry = self._pending.get(path)
        if entry is None:
            self._pending[path] = _Pending(closed, writer_seen, now)
        else:
            entry.closed, entry.writer_seen, entry.last_event = closed, entry.writer_seen or writer_seen, now
            entry.verdict = "waiting"

    # -- what is ready -------------------------------------------------------------------

    def take_ready(self, limit: int | None = None) -> list[str]:
        """The files ready now, oldest event first, at most `limit`. Each is given out once;
        a later event about it makes it pending again."""
        now = self._clock()
        ready = []
        for path, entry in sorted(self._pending.items(), key=lambda item: item[1].last_event):
            if limit is not None and len(ready) >= limit:
                break
            verdict = self._look(path, entry, now)
            if verdict in ("gone", "ready"):
                del self._pending[path]
                if verdict == "ready":
                    ready.append(path)
            else:
                entry.verdict = verdict
        return ready

    def _look(self, path: str, entry: _Pending, now: float) -> str:
        if sidecar_of(path, self._exists):
            return "held"
        state = self._probe(path)
        if state is None:
            return "gone"
        if entry.state is None or state.writing or (state.size, state.mtime_ns) != (entry.state.size,
                                                                                    entry.state.mtime_ns):
            entry.state, entry.stable_since = state, now
        if state.writing:
            return "held"
        if state.size == 0:
            wait = self.quiet  # a placeholder: Firefox makes NAME empty, then fills NAME.part
        elif entry.closed or state.writing is False:
            wait = self.settle
        elif self.close_events and entry.writer_seen:
            return "held"  # its writer has not closed it yet, and the system reports closes
        else:
            wait = self.quiet
        return "ready" if now - max(entry.stable_since, entry.last_event) >= wait else "waiting"

    def pending(self) -> list[str]:
        return list(self._pending)

    def is_waiting(self) -> bool:
        """Whether a pending file may become ready by time alone (not held by a writer or a
        sidecar, as far as the last look saw)."""
        return any(entry.verdict == "waiting" for entry in self._pending.values())
