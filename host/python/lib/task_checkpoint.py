"""Resumable progress of file organisation runs, kept in a SQLite file in the state folder.

One run is "running" from `initialize` until `complete`; every file the accumulator
reports is recorded at once, so a run that dies midway can be resumed: `load` returns
the unfinished run with the paths already handled, and `build_partial_result` rebuilds
what those files gave. Options are stored without anything that looks like a secret.

All SQL is parameterised; each operation opens its own short-lived connection, so the
object may be used from any thread.
"""

from __future__ import annotations

import json
import re
import sqlite3
import threading
import time
from contextlib import closing
from pathlib import Path
from typing import Any

from lib.engine.result_accumulator import (
    classified_record,
    empty_organized_files,
    file_name_of,
    files_of,
    unclassified_record,
)
from logger import ensure_state_dir, logger

DATABASE_NAME = "checkpoint.sqlite3"

_SCHEMA = """
CREATE TABLE IF NOT EXISTS runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    status TEXT NOT NULL,
    started_at REAL NOT NULL,
    options_json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS run_files (
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    file_path TEXT NOT NULL,
    file_name TEXT NOT NULL,
    PRIMARY KEY (run_id, position)
);
CREATE TABLE IF NOT EXISTS processed_files (
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    seq INTEGER NOT NULL,
    file_path TEXT NOT NULL,
    file_name TEXT NOT NULL,
    category TEXT NOT NULL,
    subcategory TEXT NOT NULL,
    confidence REAL NOT NULL,
    reason TEXT NOT NULL,
    PRIMARY KEY (run_id, file_path)
);
"""

_SECRET_KEY_NAME = re.compile(r"key|token|secret|password|passwd|credential|auth", re.IGNORECASE)
_SECRET_VALUE = re.compile(r"^\s*(sk-|Bearer\s)", re.IGNORECASE)
# The file list is stored row by row in run_files; keeping it twice would only grow the file.
_OPTIONS_NOT_STORED = {"filelist"}


def strip_secrets(value: Any) -> Any:
    """A JSON-ready copy of `value` without entries whose name or text looks like a secret."""
    if isinstance(value, dict):
        kept = {}
        for key, item in value.items():
            name = str(key)
            if _SECRET_KEY_NAME.search(name):
                continue
            if isinstance(item, str) and _SECRET_VALUE.match(item):
                continue
            kept[name] = strip_secrets(item)
        return kept
    if isinstance(value, (list, tuple, set)):
        return [strip_secrets(item) for item in value if not (isinstance(item, str) and _SECRET_VALUE.match(item))]
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    return str(value)


def _stored_text(text: str) -> str | bytes:
    """SQLite holds only valid UTF-8 text. A file name whose bytes are not UTF-8 reaches
    Python with surrogate escapes; it is kept as its original bytes (a BLOB) instead."""
    try:
        text.encode("utf-8")
        return text
    except UnicodeEncodeError:
        return text.encode("utf-8", "surrogateescape")


def _loaded_text(value: str | bytes) -> str:
    return value.decode("utf-8", "surrogateescape") if isinstance(value, bytes) else value


def database_path() -> Path:
    return ensure_state_dir() / DATABASE_NAME


_prepared_databases: set[str] = set()
_prepare_lock = threading.Lock()


def _connect() -> sqlite3.Connection:
    path = database_path()
    connection = sqlite3.connect(str(path), timeout=30)
    connection.execute("PRAGMA foreign_keys = ON")
    with _prepare_lock:
        if str(path) not in _prepared_databases:
            connection.execute("PRAGMA journal_mode = WAL")
            connection.executescript(_SCHEMA)
            try:
                path.chmod(0o600)  # the file lists the user's paths: keep it private
            except OSError:
                pass
            _prepared_databases.add(str(path))
    return connection


def _latest_running_run(connection: sqlite3.Connection) -> int | None:
    row = connection.execute(
        "SELECT id FROM runs WHERE status = ? ORDER BY id DESC LIMIT 1", ("running",)
    ).fetchone()
    return None if row is None else int(row[0])


def _file_info_fields(file_info: Any) -> tuple[str, str]:
    if isinstance(file_info, dict):
        path = str(file_info.get("file_path") or file_info.get("original_path") or "")
        name = str(file_info.get("file") or "")
    else:
        path, name = str(file_info), ""
    return path, name or file_name_of(path)


class TaskCheckpoint:
    """The checkpoint store. The shared instance `task_checkpoint` follows the current run."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._run_id: int | None = None

    def initialize(self, options: Any, files_to_process: Any) -> None:
        """Starts a new run; any unfinished older run is dropped, it can no longer be resumed."""
        stored_options = strip_secrets(
            {key: value for key, value in dict(options or {}).items() if key not in _OPTIONS_NOT_STORED}
        )
        rows = [
            (position, *map(_stored_text, _file_info_fields(info)))
            for position, info in enumerate(files_to_process or [])
        ]
        with self._lock, closing(_connect()) as connection, connection:
            connection.execute("DELETE FROM runs WHERE status = ?", ("running",))
            cursor = connection.execute(
                "INSERT INTO runs (status, started_at, options_json) VALUES (?, ?, ?)",
                # ASCII escapes keep surrogate-escaped paths in the options storable.
                ("running", time.time(), json.dumps(stored_options)),
            )
            run_id = int(cursor.lastrowid)
            connection.executemany(
                "INSERT INTO run_files (run_id, position, file_path, file_name) VALUES (?, ?, ?, ?)",
                [(run_id, *row) for row in rows],
            )
            self._run_id = run_id
        logger.info(f"[Checkpoint] 新任务 {run_id}, 文件数={len(rows)}")

    def record_processed(self, record: dict) -> None:
        """Stores one handled file (a record of the result accumulator) in the current run."""
        path = str(record.get("file_path", ""))
        values = (
            _stored_text(path),
            _stored_text(str(record.get("file", ""))),
            _stored_text(str(record.get("category", "") or "")),
            _stored_text(str(record.get("subcategory", "") or "")),
            float(record.get("confidence", 0.0) or 0.0),
            _stored_text(str(record.get("reason", "") or "")),
        )
        with self._lock, closing(_connect()) as connection, connection:
            run_id = self._current_run(connection)
            if run_id is None:
                return
            (seq,) = connection.execute(
                "SELECT COUNT(*) FROM processed_files WHERE run_id = ?", (run_id,)
            ).fetchone()
            connection.execute(
                "INSERT OR REPLACE INTO processed_files"
                " (run_id, seq, file_path, file_name, category, subcategory, confidence, reason)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                (run_id, seq, *values),
            )

    def complete(self) -> None:
        """Closes the current run; its records are no longer needed and are removed."""
        with self._lock, closing(_connect()) as connection, connection:
            run_id = self._current_run(connection)
            if run_id is not None:
                connection.execute("DELETE FROM runs WHERE id = ?", (run_id,))
            self._run_id = None

    def _current_run(self, connection: sqlite3.Connection) -> int | None:
        # After a resume no initialize runs: the records go on into the loaded run.
        if self._run_id is not None:
            row = connection.execute(
                "SELECT 1 FROM runs WHERE id = ? AND status = ?", (self._run_id, "running")
            ).fetchone()
            if row is None:
                self._run_id = None
        if self._run_id is None:
            self._run_id = _latest_running_run(connection)
        return self._run_id

    @classmethod
    def load(cls) -> dict | None:
        """The unfinished run as a map, or None when every run was completed."""
        with closing(_connect()) as connection:
            run_id = _latest_running_run(connection)
            if run_id is None:
                return None
            (options_json,) = connection.execute(
                "SELECT options_json FROM runs WHERE id = ?", (run_id,)
            ).fetchone()
            files = [
                {"file_path": _loaded_text(path), "file": _loaded_text(name)}
                for path, name in connection.execute(
                    "SELECT file_path, file_name FROM run_files WHERE run_id = ? ORDER BY position", (run_id,)
                )
            ]
            records = []
            for path, name, category, subcategory, confidence, reason in connection.execute(
                "SELECT file_path, file_name, category, subcategory, confidence, reason"
                " FROM processed_files WHERE run_id = ? ORDER BY seq",
                (run_id,),
            ):
                path, name, category, subcategory, reason = (
                    _loaded_text(value) for value in (path, name, category, subcategory, reason)
                )
                if category:
                    records.append(classified_record(path, name, category, subcategory, confidence))
                else:
                    records.append(unclassified_record(path, name, reason))
        return {
            "run_id": run_id,
            "options": json.loads(options_json),
            "files": files,
            "processed_paths": [record["file_path"] for record in records],
            "records": records,
        }

    @classmethod
    def build_partial_result(cls, data: Any) -> dict:
        """The organised-files map of the files a loaded run had already handled."""
        result = empty_organized_files()
        for record in (data or {}).get("records", []) if isinstance(data, dict) else []:
            if record.get("category"):
                entry = result["categories"].setdefault(record["category"], {"files": []})
                entry["files"].append(dict(record))
            else:
                result["unclassified"].append(dict(record))
        return result


def merge_organized_results(old: Any, new: Any) -> dict:
    """Both maps in one, old first. A file listed twice is kept once: under a category
    rather than unclassified, otherwise where it came first."""
    merged = empty_organized_files()
    seen: set[str] = set()

    def take(record: dict) -> bool:
        path = record.get("file_path")
        if path is not None and path in seen:
            return False
        if path is not None:
            seen.add(path)
        return True

    for source in (old, new):
        if not isinstance(source, dict):
            continue
        for name, entry in (source.get("categories") or {}).items():
            kept = [dict(record) for record in files_of(entry) if take(record)]
            if kept:
                merged["categories"].setdefault(name, {"files": []})["files"].extend(kept)
    for source in (old, new):
        if isinstance(source, dict):
            for record in files_of(source.get("unclassified") or []):
                if take(record):
                    merged["unclassified"].append(dict(record))
    return merged


task_checkpoint = TaskCheckpoint()
