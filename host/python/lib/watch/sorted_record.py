"""The files of a watched folder already sorted, so that a copy left in place (the default)
is not sorted again after the watcher restarts or at the next `--once`. A file is known by
its name, size and time: a new file of the same name is sorted afresh."""

from __future__ import annotations

import os
import sqlite3
from pathlib import Path


class SortedRecord:
    def __init__(self, folder: str, state_dir: Path) -> None:
        self.folder = os.path.realpath(folder)
        path = state_dir / "watch" / "sorted.sqlite"
        path.parent.mkdir(parents=True, exist_ok=True, mode=0o700)
        self._db = sqlite3.connect(path, timeout=30)
        self._db.execute("CREATE TABLE IF NOT EXISTS sorted (folder TEXT NOT NULL, name TEXT NOT NULL, "
                         "size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL, PRIMARY KEY (folder, name))")
        self._db.commit()

    @staticmethod
    def _identity(path: str) -> tuple[int, int] | None:
        try:
            info = os.lstat(path)
        except OSError:
            return None
        return info.st_size, info.st_mtime_ns

    def is_sorted(self, path: str) -> bool:
        identity = self._identity(path)
        if identity is None:
            return False
        row = self._db.execute("SELECT size, mtime_ns FROM sorted WHERE folder = ? AND name = ?",
                               (self.folder, os.path.basename(path))).fetchone()
        return row is not None and tuple(row) == identity

    def remember(self, paths: list[str]) -> None:
        """Records the files still in place (copied ones); moved ones need no record."""
        rows = [(self.folder, os.path.basename(path), *identity) for path in paths
                if (identity := self._identity(path)) is not None]
        with self._db:
            self._db.executemany("INSERT OR REPLACE INTO sorted VALUES (?, ?, ?, ?)", rows)

    def close(self) -> None:
        self._db.close()
