"""Resumable progress of file organisation runs, kept in a SQLite file in the state folder.

A run is "running" from `initialize` until `complete`. Each run is keyed by its identity:
the source folders, the output folder and the settings (never the worker count, the file
list itself or anything that looks like a secret). Several unfinished runs are kept, one
per identity, up to `RUNS_KEPT`; a fresh run replaces only an unfinished run of the same
identity. `choose_run(options)` says which run `load` continues; `resumable_run(options)`
describes it without touching it.

Speed: one connection per run (WAL, synchronous=NORMAL, so a commit costs no fsync) and
records written in batches: at most one write per `BATCH_SECONDS`, and one more for every
`BATCH_FILES` files (so the first record after a quiet second is written at once). A crash loses at most the last batch of progress records, never a file: a resumed
run simply handles those few files again. The record numbers are counted in memory.

All SQL is parameterised. The object is thread-safe: records arrive from many workers.
"""

from __future__ import annotations

import atexit
import hashlib
import json
import os
import re
import sqlite3
import threading
import time
from pathlib import Path
from typing import Any

from lib.engine.result_accumulator import (
    classified_record,
    empty_organized_files,
    file_name_of,
    files_of,
    organized_from_records,
    unclassified_record,
)
from logger import ensure_state_dir, logger

DATABASE_NAME = "checkpoint.sqlite3"
RUNS_KEPT = 8
BATCH_FILES = 100
BATCH_SECONDS = 1.0

_SCHEMA = """
CREATE TABLE IF NOT EXISTS runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    status TEXT NOT NULL,
    started_at REAL NOT NULL,
    options_json TEXT NOT NULL,
    identity TEXT NOT NULL DEFAULT ''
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
# Options that do not change what a run decides, so a resumed run may differ in them.
_OPTIONS_NOT_IN_IDENTITY = {"filelist", "_resume_checkpoint", "thread_count"}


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


def source_folders(options: Any) -> list[str]:
    """The folder the run's files come from: the deepest folder that holds them all."""
    paths = [str(path) for path in (dict(options or {}).get("filelist") or []) if str(path)]
    if not paths:
        return []
    try:
        return [os.path.commonpath([os.path.dirname(path) or "." for path in paths])]
    except ValueError:  # absolute and relative paths mixed
        return sorted({os.path.dirname(path) for path in paths})


def run_identity(options: Any) -> str:
    """The key of a run: its source folders, output folder and settings."""
    settings = strip_secrets(
        {key: value for key, value in dict(options or {}).items() if key not in _OPTIONS_NOT_IN_IDENTITY}
    )
    text = json.dumps({"sources": source_folders(options), "settings": settings}, sort_keys=True, default=str)
    return hashlib.sha256(text.encode("utf-8", "surrogateescape")).hexdigest()


def database_path() -> Path:
    return ensure_state_dir() / DATABASE_NAME


def _connect(path: Path | None = None) -> sqlite3.Connection:
    path = path or database_path()
    connection = sqlite3.connect(str(path), timeout=30, check_same_thread=False)
    connection.execute("PRAGMA foreign_keys = ON")
    connection.execute("PRAGMA journal_mode = WAL")
    # In WAL mode a commit is durable against a process crash without an fsync; only a
    # power cut can lose the latest commits, which resume then redoes.
    connection.execute("PRAGMA synchronous = NORMAL")
    connection.executescript(_SCHEMA)
    columns = {row[1] for row in connection.execute("PRAGMA table_info(runs)")}
    if "identity" not in columns:  # a file from before runs were keyed
        connection.execute("ALTER TABLE runs ADD COLUMN identity TEXT NOT NULL DEFAULT ''")
    try:
        path.chmod(0o600)  # the file lists the user's paths: keep it private
    except OSError:
        pass
    return connection


def _newest_running_run(connection: sqlite3.Connection, identity: str | None) -> int | None:
    if identity is None:
        row = connection.execute(
            "SELECT id FROM runs WHERE status = ? ORDER BY id DESC LIMIT 1", ("running",)
        ).fetchone()
    else:
        row = connection.execute(
            "SELECT id FROM runs WHERE status = ? AND identity = ? ORDER BY id DESC LIMIT 1", ("running", identity)
        ).fetchone()
    return None if row is None else int(row[0])


def _run_description(connection: sqlite3.Connection, run_id: int) -> dict:
    started_at, options_json = connection.execute(
        "SELECT started_at, options_json FROM runs WHERE id = ?", (run_id,)
    ).fetchone()
    options = json.loads(options_json)
    (files,) = connection.execute("SELECT COUNT(*) FROM run_files WHERE run_id = ?", (run_id,)).fetchone()
    (handled,) = connection.execute("SELECT COUNT(*) FROM processed_files WHERE run_id = ?", (run_id,)).fetchone()
    return {
        "run_id": run_id,
        "started_at": started_at,
        "source_folders": options.get("_source_folders", []),
        "output": options.get("savepath", ""),
        "files": files,
        "handled": handled,
    }


def _file_info_fields(file_info: Any) -> tuple[str, str]:
    if isinstance(file_info, dict):
        path = str(file_info.get("file_path") or file_info.get("original_path") or "")
        name = str(file_info.get("file") or "")
    else:
        path, name = str(file_info), ""
    return path, name or file_name_of(path)


def _record_row(record: dict) -> tuple:
    return (
        _stored_text(str(record.get("file_path", ""))),
        _stored_text(str(record.get("file", ""))),
        _stored_text(str(record.get("category", "") or "")),
        _stored_text(str(record.get("subcategory", "") or "")),
        float(record.get("confidence", 0.0) or 0.0),
        _stored_text(str(record.get("reason", "") or "")),
    )


class _ActiveRun:
    """The run this process records into: its connection and the records not yet written."""

    def __init__(self, run_id: int, next_seq: int, carried_over: list[dict]) -> None:
        self.run_id = run_id
        self.connection = _connect()
        self.next_seq = next_seq
        self.pending: list[tuple] = []
        self.last_write = 0.0
        self.carried_over = carried_over
        self.closed = threading.Event()

    def write_pending(self) -> None:
        if not self.pending:
            return
        with self.connection:
            self.connection.executemany(
                "INSERT OR REPLACE INTO processed_files"
                " (run_id, seq, file_path, file_name, category, subcategory, confidence, reason)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                self.pending,
            )
        self.pending = []
        self.last_write = time.monotonic()

    def write_if_due(self) -> None:
        if len(self.pending) >= BATCH_FILES or time.monotonic() - self.last_write >= BATCH_SECONDS:
            self.write_pending()


class TaskCheckpoint:
    """The checkpoint store. The shared instance `task_checkpoint` follows the current run;
    `load` (called on the class) continues a run in it."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._run: _ActiveRun | None = None
        self._chosen_identity: str | None = None

    def choose_run(self, options: Any) -> None:
        """`load` will continue the unfinished run of these options, and none other. Without
        a choice it continues the newest unfinished run, whichever folder that was."""
        self._chosen_identity = run_identity(options)

    def initialize(self, options: Any, files_to_process: Any) -> None:
        """Starts a new run; an unfinished run of the same identity is dropped, others are kept."""
        options = dict(options or {})
        identity = run_identity(options)
        stored_options = strip_secrets(
            {key: value for key, value in options.items() if key not in _OPTIONS_NOT_STORED}
        )
        stored_options["_source_folders"] = source_folders(options)
        rows = [
            (position, *map(_stored_text, _file_info_fields(info)))
            for position, info in enumerate(files_to_process or [])
        ]
        with self._lock:
            self._close_run()
            active = _ActiveRun(0, 0, [])
            try:
                with active.connection as connection:
                    connection.execute("DELETE FROM runs WHERE status = ? AND identity = ?", ("running", identity))
                    cursor = connection.execute(
                        "INSERT INTO runs (status, started_at, options_json, identity) VALUES (?, ?, ?, ?)",
                        # ASCII escapes keep surrogate-escaped paths in the options storable.
                        ("running", time.time(), json.dumps(stored_options), identity),
                    )
                    active.run_id = int(cursor.lastrowid)
                    connection.executemany(
                        "INSERT INTO run_files (run_id, position, file_path, file_name) VALUES (?, ?, ?, ?)",
                        [(active.run_id, *row) for row in rows],
                    )
                    connection.execute(
                        "DELETE FROM runs WHERE status = ? AND id NOT IN"
                        " (SELECT id FROM runs WHERE status = ? ORDER BY id DESC LIMIT ?)",
                        ("running", "running", RUNS_KEPT),
                    )
            except BaseException:
                active.connection.close()
                raise
            self._start_run(active)
        logger.info(f"[Checkpoint] 新任务 {active.run_id}, 文件数={len(rows)}")

    def record_processed(self, record: dict) -> None:
        """Queues one handled file (a record of the result accumulator) for the current run."""
        row = _record_row(record)
        with self._lock:
            active = self._run
            if active is None:
                return
            active.pending.append((active.run_id, active.next_seq, *row))
            active.next_seq += 1
            active.write_if_due()

    def flush(self) -> None:
        """Writes the queued records now."""
        with self._lock:
            if self._run is not None:
                self._run.write_pending()

    def _flush_at_exit(self) -> None:
        try:
            self.flush()
        except sqlite3.Error as error:  # e.g. another process completed the run meanwhile
            logger.warning(f"[Checkpoint] 记录失败: {error}")

    def complete(self) -> None:
        """Closes the current run; its records are no longer needed and are removed."""
        with self._lock:
            active = self._run
            if active is None:
                return
            active.pending = []
            with active.connection:
                active.connection.execute("DELETE FROM runs WHERE id = ?", (active.run_id,))
            self._close_run()

    def carried_over_records(self) -> list[dict]:
        """The records of the interrupted run that `load` continued (none for a fresh run),
        so that the resumed run collects, and aggregates, the whole run's files."""
        with self._lock:
            return list(self._run.carried_over) if self._run is not None else []

    @classmethod
    def load(cls) -> dict | None:
        """The chosen unfinished run as a map, or None when there is none; the shared
        checkpoint then records into that run."""
        return task_checkpoint._continue_run()

    def _continue_run(self) -> dict | None:
        with self._lock:
            if self._run is not None:
                self._run.write_pending()
            connection = _connect()
            try:
                run_id = _newest_running_run(connection, self._chosen_identity)
                if run_id is None:
                    return None
                data = _read_run(connection, run_id)
            finally:
                connection.close()
            if self._run is None or self._run.run_id != run_id:
                self._close_run()
                self._start_run(_ActiveRun(run_id, data.pop("_next_seq"), data["records"]))
            else:
                data.pop("_next_seq")
                self._run.carried_over = data["records"]
            return data

    def _start_run(self, active: _ActiveRun) -> None:
        self._run = active
        threading.Thread(target=self._flush_old_records, args=(active,), name="checkpoint-flush", daemon=True).start()

    def _close_run(self) -> None:
        active, self._run = self._run, None
        if active is None:
            return
        active.closed.set()
        try:
            active.write_pending()
        except sqlite3.Error as error:
            logger.warning(f"[Checkpoint] 记录失败: {error}")
        active.connection.close()

    def _flush_old_records(self, active: _ActiveRun) -> None:
        # Records of a slow run must not wait for the next file to reach the disk.
        while not active.closed.wait(BATCH_SECONDS / 2):
            with self._lock:
                if active is self._run and active.pending:
                    try:
                        active.write_if_due()
                    except sqlite3.Error as error:
                        logger.warning(f"[Checkpoint] 记录失败: {error}")

    @classmethod
    def build_partial_result(cls, data: Any) -> dict:
        """The organised-files map of the files a loaded run had already handled, with its
        categories merged as that run's settings ask (without the model: the resumed run's
        own aggregation, which sees these files too, asks the model)."""
        result = organized_from_records(data.get("records", []) if isinstance(data, dict) else [])
        options = data.get("options") if isinstance(data, dict) else None
        if isinstance(options, dict) and options.get("enable_aggregation", True):
            from lib.engine.category_aggregator import CategoryAggregator

            language = options.get("language", "Chinese")
            result = CategoryAggregator(None, language).aggregate(result, options.get("max_categories", 8) or 8)
        return result


def _read_run(connection: sqlite3.Connection, run_id: int) -> dict:
    (options_json,) = connection.execute("SELECT options_json FROM runs WHERE id = ?", (run_id,)).fetchone()
    files = [
        {"file_path": _loaded_text(path), "file": _loaded_text(name)}
        for path, name in connection.execute(
            "SELECT file_path, file_name FROM run_files WHERE run_id = ? ORDER BY position", (run_id,)
        )
    ]
    records = []
    next_seq = 0
    for seq, path, name, category, subcategory, confidence, reason in connection.execute(
        "SELECT seq, file_path, file_name, category, subcategory, confidence, reason"
        " FROM processed_files WHERE run_id = ? ORDER BY seq",
        (run_id,),
    ):
        next_seq = seq + 1
        path, name, category, subcategory, reason = (
            _loaded_text(value) for value in (path, name, category, subcategory, reason)
        )
        if category:
            records.append(classified_record(path, name, category, subcategory, confidence))
        else:
            records.append(unclassified_record(path, name, reason))
    options = json.loads(options_json)
    options.pop("_source_folders", None)
    return {
        "run_id": run_id,
        "options": options,
        "files": files,
        "processed_paths": [record["file_path"] for record in records],
        "records": records,
        "_next_seq": next_seq,
    }


def unfinished_runs() -> list[dict]:
    """Every unfinished run, newest first: run_id, started_at (seconds since the epoch),
    source_folders, output, files (how many the run had to handle) and handled (how many
    it recorded)."""
    task_checkpoint.flush()
    connection = _connect()
    try:
        ids = [row[0] for row in connection.execute(
            "SELECT id FROM runs WHERE status = ? ORDER BY id DESC", ("running",))]
        return [_run_description(connection, run_id) for run_id in ids]
    finally:
        connection.close()


def resumable_run(options: Any) -> dict | None:
    """What `--resume` with these options would continue (as `unfinished_runs` describes
    it), or None when these folders and settings have no unfinished run."""
    task_checkpoint.flush()
    connection = _connect()
    try:
        run_id = _newest_running_run(connection, run_identity(options))
        return None if run_id is None else _run_description(connection, run_id)
    finally:
        connection.close()


def merge_organized_results(old: Any, new: Any) -> dict:
    """Both maps in one, old first. A file listed in both is kept once: where the new map
    files it under a category (the resumed run's aggregation saw the old files too), else
    under the old map's category, else among the unclassified."""
    merged = empty_organized_files()
    new_homes: dict[str, tuple[str, dict]] = {}
    if isinstance(new, dict):
        for name, entry in (new.get("categories") or {}).items():
            for record in files_of(entry):
                path = record.get("file_path")
                if path is not None and path not in new_homes:
                    new_homes[path] = (name, record)
    seen: set[str] = set()

    def file_under(name: str, record: dict) -> None:
        path = record.get("file_path")
        if path is not None:
            if path in seen:
                return
            seen.add(path)
        merged["categories"].setdefault(name, {"files": []})["files"].append(dict(record))

    for source in (old, new):
        if not isinstance(source, dict):
            continue
        for name, entry in (source.get("categories") or {}).items():
            for record in files_of(entry):
                file_under(*new_homes.get(record.get("file_path"), (name, record)))
    for source in (old, new):
        if isinstance(source, dict):
            for record in files_of(source.get("unclassified") or []):
                path = record.get("file_path")
                if path is None or path not in seen:
                    if path is not None:
                        seen.add(path)
                    merged["unclassified"].append(dict(record))
    return merged


task_checkpoint = TaskCheckpoint()
# A normal exit without `complete` (an error ended the run) keeps the last records too.
atexit.register(task_checkpoint._flush_at_exit)
