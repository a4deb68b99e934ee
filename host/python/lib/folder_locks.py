"""Locks that keep two runs off the same folders at once.

A run that will change folders holds an exclusive lock on each of them (its sources and
its output) and a shared lock on each folder above them, all taken without waiting: a
second run on the same folder, on a folder inside it or on one that holds it, finds a lock
taken and is refused; runs on folders side by side only share their parents' locks.

The locks are `flock` locks on files in the state folder, one per folder, named by a
digest of its resolved path (the folder need not exist yet, and the name says nothing of
the path). The kernel drops them when the process ends, however it ends, so a crash never
leaves a folder locked.
"""

from __future__ import annotations

import fcntl
import hashlib
import os
from pathlib import Path
from typing import Iterable

from logger import ensure_state_dir

LOCK_FOLDER = "folder-locks"


class FolderBusy(Exception):
    """Another run holds a lock on `folder`, or on a folder inside or above it."""

    def __init__(self, folder: str) -> None:
        super().__init__(folder)
        self.folder = folder


def _lock_name(path: str) -> str:
    return hashlib.sha256(os.fsencode(path)).hexdigest()[:32] + ".lock"


def _ancestors(path: str) -> Iterable[str]:
    parent = os.path.dirname(path)
    while parent != path:
        yield parent
        path, parent = parent, os.path.dirname(parent)


class FolderLocks:
    """The folder locks one command holds; `close` (or the process's end) releases them.
    Not shared between threads."""

    def __init__(self, state_dir: str | os.PathLike | None = None) -> None:
        self._state_dir = Path(state_dir) if state_dir is not None else None
        self._held: dict[str, tuple[int, int]] = {}  # resolved path -> (fd, flock mode)

    def hold(self, folders: Iterable[str | os.PathLike]) -> None:
        """Locks `folders` for this run; FolderBusy names the first one another run holds
        (the locks taken by this call are then given back)."""
        wanted: dict[str, int] = {}
        for folder in folders:
            resolved = os.path.realpath(folder)
            wanted[resolved] = fcntl.LOCK_EX
            for parent in _ancestors(resolved):
                wanted.setdefault(parent, fcntl.LOCK_SH)
        taken: list[str] = []
        try:
            # One order for every run, so that of two runs starting together one wins.
            for path in sorted(wanted):
                if path in self._held and self._held[path][1] >= wanted[path]:
                    continue
                self._take(path, wanted[path])
                taken.append(path)
        except FolderBusy:
            for path in taken:
                os.close(self._held.pop(path)[0])
            raise

    def _take(self, path: str, mode: int) -> None:
        folder = (self._state_dir or ensure_state_dir()) / LOCK_FOLDER
        folder.mkdir(parents=True, exist_ok=True, mode=0o700)
        if path in self._held:  # a shared lock this run holds becomes exclusive
            fd = self._held[path][0]
        else:
            fd = os.open(folder / _lock_name(path), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
        try:
            fcntl.flock(fd, mode | fcntl.LOCK_NB)
        except BlockingIOError:
            if path not in self._held:
                os.close(fd)
            raise FolderBusy(path) from None
        self._held[path] = (fd, mode)

    def close(self) -> None:
        for fd, _ in self._held.values():
            os.close(fd)
        self._held = {}

    def __enter__(self) -> "FolderLocks":
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()
