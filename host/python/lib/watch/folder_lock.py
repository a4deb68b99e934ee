"""One watcher per folder: an exclusive lock on a file in the state folder, named after the
folder's real path, held for as long as the watcher runs (the system releases it when the
process ends, however it ends)."""

from __future__ import annotations

import fcntl
import hashlib
import os
from pathlib import Path


class FolderBusy(Exception):
    """Another watcher holds this folder."""


class FolderLock:
    def __init__(self, folder: str, state_dir: Path) -> None:
        real = os.path.realpath(folder)
        name = hashlib.sha256(os.fsencode(real)).hexdigest()[:24]
        self.path = state_dir / "watch" / f"{name}.lock"
        self._fd: int | None = None

    def acquire(self) -> None:
        self.path.parent.mkdir(parents=True, exist_ok=True, mode=0o700)
        fd = os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW, 0o600)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(fd)
            raise FolderBusy(str(self.path)) from None
        os.ftruncate(fd, 0)
        os.write(fd, f"{os.getpid()}\n".encode("ascii"))
        self._fd = fd

    def release(self) -> None:
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None

    def __enter__(self) -> "FolderLock":
        self.acquire()
        return self

    def __exit__(self, *exc) -> None:
        self.release()
