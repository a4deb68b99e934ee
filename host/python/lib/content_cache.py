"""Extracted texts and classification answers kept across runs, so that a second run over
an unchanged folder reads no file again and asks the model nothing.

Both are stored by the digest of the file's bytes (XXH3-128), never by path alone: a
file renamed or copied elsewhere is still known, and a file whose bytes changed is not.
A cheap look-up of (path, size, mtime_ns, inode, device) spares hashing unchanged files,
and one of (device, inode, size, mtime_ns) alone a file moved within its file system.
Every key also holds the settings that change the result: the extraction settings for
texts; the provider's address and model, the language, the rule, the categories to match
and the content limit for answers. Keys are SHA-256 digests of those settings, so the
rule and the address are not stored in the clear; API keys are never part of them.

The cache is one SQLite file in the state folder (`content-cache.sqlite3`, mode 0600),
one connection in WAL mode shared by the threads of a process under a lock. Writes are
held in memory (where reads see them) and written in one transaction per batch of
`WRITE_BATCH` rows, or when the oldest has waited `WRITE_DELAY_SECONDS`, on `flush()`,
on `close()` and when the process exits: a crash loses at most one batch of a cache.
FILE_TIDY_NO_CACHE=1 turns it off; `clear_cache()` removes it.
"""

from __future__ import annotations

import atexit
import hashlib
import json
import os
import sqlite3
import threading
import time
import urllib.parse
import weakref
from pathlib import Path
from typing import Any, Callable

import logger as host_logger
from logger import logger

NO_CACHE_ENV = "FILE_TIDY_NO_CACHE"
CACHE_FILE_NAME = "content-cache.sqlite3"
# Entries older than this are dropped when the cache is opened.
MAX_AGE_SECONDS = 180 * 24 * 3600
# Raised when what the extractor returns for the same bytes changes (a better reader).
EXTRACTION_FORMAT = 3
# Rows written in one transaction, and the longest a written row waits for its batch.
WRITE_BATCH = 256
WRITE_DELAY_SECONDS = 1.0
# Read failures that may pass (a locked or busy file): not remembered.
_PASSING_ERRORS = ("cannot open file", "cannot read file", "path is not a regular file")

_SCHEMA = """
CREATE TABLE IF NOT EXISTS file_digests (
    path TEXT PRIMARY KEY, size INTEGER, mtime_ns INTEGER, inode INTEGER, device INTEGER,
    digest TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS texts (
    key TEXT PRIMARY KEY, text TEXT NOT NULL, error TEXT NOT NULL, method TEXT NOT NULL,
    truncated INTEGER NOT NULL, stored REAL NOT NULL);
CREATE TABLE IF NOT EXISTS answers (
    key TEXT PRIMARY KEY, answer TEXT NOT NULL, stored REAL NOT NULL);
CREATE INDEX IF NOT EXISTS file_digests_by_identity ON file_digests (device, inode, size, mtime_ns);
"""


def cache_disabled(environ=os.environ) -> bool:
    return environ.get(NO_CACHE_ENV, "").strip().lower() in {"1", "true", "yes", "on"}


def cache_path(state_dir: str | os.PathLike | None = None) -> Path:
    folder = Path(state_dir) if state_dir is not None else host_logger.state_dir()
    return folder / CACHE_FILE_NAME


def clear_cache(state_dir: str | os.PathLike | None = None) -> bool:
    """Removes the cache of the state folder (the default one when None); True when there
    was one. A cache open in this process is closed first."""
    path = cache_path(state_dir)
    with _shared_lock:
        cache = _shared.pop(str(path), None)
        if cache is not None:
            cache.close()
    removed = False
    for suffix in ("", "-wal", "-shm"):
        try:
            os.unlink(f"{path}{suffix}")
            removed = removed or suffix == ""
        except FileNotFoundError:
            pass
    return removed


def _canonical_json(parts: Any) -> str:
    return json.dumps(parts, sort_keys=True, ensure_ascii=False, default=str)


def settings_key(*parts: Any) -> str:
    """A SHA-256 digest of the settings, written as canonical JSON."""
    return hashlib.sha256(_canonical_json(parts).encode("utf-8")).hexdigest()


def settings_tail(*parts: Any) -> str:
    """The JSON of settings that stay the same over a job, written once for `settings_key_of`."""
    return _canonical_json(parts)[1:-1]


def settings_key_of(tail: str, *head: Any) -> str:
    """`settings_key(*head, *parts)` for the parts of `tail = settings_tail(*parts)`."""
    text = _canonical_json(head)
    if tail:
        text = (text[:-1] + ", " if head else "[") + tail + "]"
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def provider_identity(client_factory: Any) -> tuple[str, str]:
    """The provider's address (without credentials or query) and model name."""
    config = getattr(client_factory, "config", None)
    base = str(getattr(config, "api_base", "") or "")
    model = str(getattr(config, "model_name", "") or "")
    parts = urllib.parse.urlsplit(base)
    host = parts.hostname or ""
    if parts.port:
        host += f":{parts.port}"
    return urllib.parse.urlunsplit((parts.scheme, host, parts.path, "", "")), model


def file_identity(path: str) -> tuple | None:
    """(size, mtime_ns, inode, device) of the file, as the digests are stored with; None
    when it cannot be read."""
    try:
        info = os.stat(path)
    except OSError:
        return None
    return info.st_size, info.st_mtime_ns, info.st_ino, info.st_dev


def _text_key(digest: str, settings: str) -> str:
    return settings_key("text", digest, settings, EXTRACTION_FORMAT)


class CachedText:
    """What the extractor returned, as the classifier reads it."""

    def __init__(self, text: str, error: str, method: str, truncated: bool) -> None:
        self.text, self.error, self.method, self.truncated = text, error, method, truncated

    def __repr__(self) -> str:
        return f"CachedText(method={self.method!r}, chars={len(self.text)}, error={self.error!r})"


class ContentCache:
    """Thread-safe; every method turns SQLite failures into misses, with one log line."""

    def __init__(self, path: str | os.PathLike) -> None:
        self.path = Path(path)
        self._lock = threading.Lock()
        self.path.parent.mkdir(parents=True, exist_ok=True, mode=0o700)
        descriptor = os.open(self.path, os.O_RDWR | os.O_CREAT, 0o600)
        os.close(descriptor)
        self._connection = sqlite3.connect(str(self.path), check_same_thread=False, timeout=10,
                                           isolation_level=None)
        try:
            self._connection.execute("PRAGMA journal_mode=WAL")
            self._connection.execute("PRAGMA synchronous=NORMAL")
            self._connection.executescript(_SCHEMA)
            oldest = time.time() - MAX_AGE_SECONDS
            for table in ("texts", "answers"):
                self._connection.execute(f"DELETE FROM {table} WHERE stored < ?", (oldest,))
        except sqlite3.Error:
            self._connection.close()
            raise
        self._warned = False
        # Rows written and not yet flushed, per table by key (file_digests by path).
        self._pending: dict[str, dict[str, tuple]] = {"file_digests": {}, "texts": {}, "answers": {}}
        self._pending_count = 0
        self._pending_since: float | None = None
        _open_caches.add(self)

    def close(self) -> None:
        with self._lock:
            self._flush_locked()
            self._connection.close()

    def flush(self) -> None:
        """Writes the rows still held in memory."""
        with self._lock:
            self._flush_locked()

    def _run(self, sql: str, parameters: tuple) -> list:
        try:
            with self._lock:
                return self._connection.execute(sql, parameters).fetchall()
        except sqlite3.Error as error:
            self._warn(error)
            return []

    def _warn(self, error: sqlite3.Error) -> None:
        if not self._warned:
            self._warned = True
            logger.warning(f"[ContentCache] cache unavailable: {error}")

    def _held(self, table: str, key: str) -> tuple | None:
        """The row of `table` under `key` written but not yet flushed."""
        with self._lock:
            return self._pending[table].get(key)

    def _write(self, table: str, key: str, row: tuple) -> None:
        with self._lock:
            held = self._pending[table]
            held.pop(key, None)  # a newer row for the key replaces the held one, in order
            held[key] = row
            self._pending_count += 1
            if self._pending_since is None:
                self._pending_since = time.monotonic()
            if (self._pending_count >= WRITE_BATCH
                    or time.monotonic() - self._pending_since >= WRITE_DELAY_SECONDS):
                self._flush_locked()

    def _flush_locked(self) -> None:
        if self._pending_count == 0:
            return
        batches = [(table, list(rows.values())) for table, rows in self._pending.items() if rows]
        for rows in self._pending.values():
            rows.clear()
        self._pending_count, self._pending_since = 0, None
        try:
            with self._connection:  # one transaction for the batch
                self._connection.execute("BEGIN")
                for table, rows in batches:
                    marks = ", ".join("?" * len(rows[0]))
                    self._connection.executemany(f"INSERT OR REPLACE INTO {table} VALUES ({marks})", rows)
        except sqlite3.Error as error:  # a cache that cannot be written is only slower
            self._warn(error)

    # -- digests -------------------------------------------------------------------------

    def digest_of(self, path: str) -> str | None:
        """The digest of the file's bytes; None when it cannot be read."""
        from lib.engine.content_extractor import file_digest

        identity = file_identity(path)
        if identity is None:
            return None
        digest = self.known_digest(path, identity)
        if digest is not None:
            return digest
        try:
            digest = file_digest(path)
        except OSError:
            return None
        self.remember_digest(path, identity, digest)
        return digest

    def known_digest(self, path: str, identity: tuple) -> str | None:
        """The stored digest of the file with this identity (size, mtime_ns, inode, device):
        under its path, else under another path of the same device, inode, size and
        modification time (the file was moved or linked there), then kept under this path
        too. None when the file has to be read."""
        held = self._held("file_digests", path)
        rows = [held[1:]] if held else self._run(
            "SELECT size, mtime_ns, inode, device, digest FROM file_digests WHERE path = ?", (path,))
        if rows and tuple(rows[0][:4]) == identity:
            return rows[0][4]
        digest = self._digest_by_identity(identity)
        if digest is not None:
            self.remember_digest(path, identity, digest)
        return digest

    def _digest_by_identity(self, identity: tuple) -> str | None:
        with self._lock:
            for row in self._pending["file_digests"].values():
                if row[1:5] == identity:
                    return row[5]
        size, mtime_ns, inode, device = identity
        rows = self._run("SELECT digest FROM file_digests WHERE device = ? AND inode = ? AND size = ? "
                         "AND mtime_ns = ? LIMIT 1", (device, inode, size, mtime_ns))
        return rows[0][0] if rows else None

    def remember_digest(self, path: str, identity: tuple, digest: str) -> None:
        """Keeps the digest of the bytes the file held when it had this identity."""
        self._write("file_digests", path, (path, *identity, digest))

    # -- extracted texts -----------------------------------------------------------------

    def extracted(self, digest: str, settings: str, extract: Callable[[], Any]) -> Any:
        """The stored extraction for the digest and settings, else extract() stored."""
        key = _text_key(digest, settings)
        held = self._held("texts", key)
        rows = [held[1:5]] if held else self._run(
            "SELECT text, error, method, truncated FROM texts WHERE key = ?", (key,))
        if rows:
            text, error, method, truncated = rows[0]
            return CachedText(text, error, method, bool(truncated))
        result = extract()
        self.store_text(digest, settings, result)
        return result

    def store_text(self, digest: str, settings: str, result: Any) -> None:
        """Keeps what the extractor returned for the bytes of this digest, unless it failed
        for a reason that may pass."""
        error = str(getattr(result, "error", "") or "")
        if not error.startswith(_PASSING_ERRORS):
            key = _text_key(digest, settings)
            self._write("texts", key, (key, str(getattr(result, "text", "") or ""), error,
                                       str(getattr(result, "method", "")),
                                       int(bool(getattr(result, "truncated", False))), time.time()))

    # -- model answers -------------------------------------------------------------------

    def answer(self, key: str) -> Any:
        held = self._held("answers", key)
        rows = [held[1:2]] if held else self._run("SELECT answer FROM answers WHERE key = ?", (key,))
        return json.loads(rows[0][0]) if rows else None

    def store_answer(self, key: str, answer: Any) -> None:
        # A server that echoes the key must not get it stored: known secrets are masked first.
        stored = host_logger.redact(json.dumps(answer, ensure_ascii=False), by_pattern=False)
        self._write("answers", key, (key, stored, time.time()))


_shared: dict[str, ContentCache] = {}
# Every cache of the process, so that its held rows are written at exit.
_open_caches: "weakref.WeakSet[ContentCache]" = weakref.WeakSet()
_shared_lock = threading.Lock()


def shared_cache() -> ContentCache | None:
    """The process's cache for the current state folder; None when turned off or unusable."""
    if cache_disabled():
        return None
    with _shared_lock:
        try:
            path = cache_path(host_logger.ensure_state_dir())
            cache = _shared.get(str(path))
            if cache is None:
                cache = _shared[str(path)] = ContentCache(path)
        except (OSError, sqlite3.Error) as error:
            logger.warning(f"[ContentCache] cache unavailable: {error}")
            return None
        return cache


def flush_all() -> None:
    """Writes what every open cache of the process still holds in memory."""
    for cache in list(_open_caches):
        try:
            cache.flush()
        except sqlite3.ProgrammingError:  # closed meanwhile: close wrote its rows
            pass


atexit.register(flush_all)
