"""Resumable progress of file organisation runs, kept in a SQLite file in the state folder.

A run is "running" from `initialize` until `complete`. Each run is keyed by its identity:
the source folders, the output folder and the settings (never the worker count, the file
list itself or anything that looks like a secret). Several unfinished runs are kept, one
per identity, up to `RUNS_KEPT`; a fresh run replaces only an unfinished run of the same
identity. `choose_run(options)` says which run `load` continues; `resumable_run(options)`
describes it without touching it.

Speed: one connection per run (WAL, synchronous=NORMAL, so a commit costs no fsync) and
records written in batches by the run's writer thread: at most one write per
`BATCH_SECONDS`, and one more for every `BATCH_FILES` files (so the first record after a
quiet second is written at once). A crash loses at most the last batch of progress
records, never a file: a resumed run simply handles those few files again. The record
numbers are counted in memory.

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
from logger import ensure_state_dir, logger, redact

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
    identity TEXT NOT NULL DEFAULT '',
    files_json TEXT NOT NULL DEFAULT '[]'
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
# The file list is stored once, as the run's files_json; twice would only grow the file.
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
    if isinstance(value, str):  # a key or an address password the run registered, inside any text
        return redact(value, by_pattern=False)
    if value is None or isinstance(value, (bool, int, float)):
        return value
    return str(value)


def _stored_text(text: str) -> str | bytes:
    """SQLite holds only valid UTF-8 text. A file name whose bytes are not UTF-8 reaches
    Python with surrogate escapes; it is kept as its original bytes (a BLOB) instead."""
    if text.isascii():  # most paths; a flag of the str, no encoding needed
        return text
    try:
        text.encode("utf-8")
        return text
    except UnicodeEncodeError:
        return text.encode("utf-8", "surrogateescape")


def _loaded_text(value: str | bytes) -> str:
    return value.decode("utf-8", "surrogateescape") if isinstance(value, bytes) else value


def source_folders(options: Any) -> list[str]:
    """The folder the run's files come from: the deepest folder that holds them all."""
    paths = [str(path) for path in dict(options or {}).get("filelist") or []]
    # rpartition, not os.path.dirname: ten times faster over a hundred thousand paths.
    folders = {path.rpartition("/")[0] or ("/" if path.startswith("/") else ".") for path in paths if path}
    if not folders:
        return []
    try:
        return [os.path.commonpath(folders)]
    except ValueError:  # absolute and relative paths mixed
        return sorted(folders)


def run_identity(options: Any) -> str:
    """The key of a run: its source folders, output folder and settings."""
    settings = strip_secrets(
        {key: value for key, value in dict(options or {}).items() if key not in _OPTIONS_NOT_IN_IDENTITY}
    )
    text = json.dumps({"sources": source_folders(options), "settings": settings}, sort_keys=True, default=str)
    return hashlib.sha256(text.encode("utf-8", "surrogateescape")).hexdigest()


# Columns that files made by earlier versions lack (names and declarations are constants).
_LATER_COLUMNS = {"identity": "TEXT NOT NULL DEFAULT ''", "files_json": "TEXT NOT NULL DEFAULT '[]'"}


def database_path() -> Path:
    return ensure_state_dir() / DATABASE_NAME


def _make_private(path: Path) -> None:
    """The file (made if missing) and its -wal and -shm companions readable by the user alone:
    SQLite gives the companions it creates the mode of the database file."""
    os.close(os.open(path, os.O_RDWR | os.O_CREAT, 0o600))
    for companion in (path, path.with_name(path.name + "-wal"), path.with_name(path.name + "-shm")):
        try:
            companion.chmod(0o600)  # the files list the user's paths
        except OSError:
            pass


def _connect() -> sqlite3.Connection:
    path = database_path()
    _make_private(path)
    connection = sqlite3.connect(str(path), timeout=30, check_same_thread=False)
    connection.execute("PRAGMA foreign_keys = ON")
    connection.execute("PRAGMA journal_mode = WAL")
    # In WAL mode a commit is durable against a process crash without an fsync; only a
    # power cut can lose the latest commits, which resume then redoes.
    connection.execute("PRAGMA synchronous = NORMAL")
    connection.executescript(_SCHEMA)
    columns = {row[1] for row in connection.execute("PRAGMA table_info(runs)")}
    for name, declaration in _LATER_COLUMNS.items():
        if name not in columns:  # a file from an earlier version
            connection.execute(f"ALTER TABLE runs ADD COLUMN {name} {declaration}")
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
    started_at, options_json, files = connection.execute(
        "SELECT started_at, options_json, json_array_length(files_json) FROM runs WHERE id = ?", (run_id,)
    ).fetchone()
    options = json.loads(options_json)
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
    """The run this process records into. Workers queue records (`add`); a due batch is
    written by the recording thread itself (handing it to another thread would make the two
    take turns at the GIL, which costs more than the write), or left to the run's writer
    thread when that is busy. The writer stores the run's file list, deletes finished runs
    and writes records that have waited a second."""

    def __init__(self, connection: sqlite3.Connection, run_id: int, next_seq: int, carried_over: list[dict],
                 files: list | None = None) -> None:
        self.run_id = run_id
        self.next_seq = next_seq
        self.carried_over = carried_over
        self.connection = connection
        self._files = files or []
        self._runs_done_to_delete = files is not None
        self._queued: list[tuple[int, dict]] = []
        self._queue_lock = threading.Lock()
        self._write_lock = threading.Lock()  # guards the connection and `_closed`
        self._due = threading.Event()
        self._closed = False
        self._last_write = 0.0

    def start_writer(self) -> None:
        threading.Thread(target=self._write_when_due, name="checkpoint-writer", daemon=True).start()
        self._due.set()  # the file list and the finished runs at once

    def add(self, record: dict) -> None:
        with self._queue_lock:
            self._queued.append((self.next_seq, record))
            self.next_seq += 1
            due = len(self._queued) >= BATCH_FILES or time.monotonic() - self._last_write >= BATCH_SECONDS
        if not due:
            return
        if self._write_lock.acquire(blocking=False):
            try:
                if not self._closed:
                    self._write_records()
            finally:
                self._write_lock.release()
        else:
            self._due.set()

    def write_queued(self) -> None:
        with self._write_lock:
            if not self._closed:
                self._write_queued()

    def close(self) -> None:
        """Ends recording with the queued records written."""
        with self._write_lock:
            if self._closed:
                return
            try:
                self._write_queued()
            finally:
                self._closed = True
                self.connection.close()
                self._due.set()

    def finish(self) -> None:
        """Marks the run done at once (it can no longer be resumed); the writer deletes its
        rows and closes the connection afterwards, so the caller never waits for either."""
        with self._write_lock:
            if self._closed:
                return
            with self._queue_lock:
                self._queued = []
            self._files = []
            self._runs_done_to_delete = False
            with self.connection:
                self.connection.execute("UPDATE runs SET status = ? WHERE id = ?", ("done", self.run_id))
            self._closed = True
            self._due.set()

    def _write_queued(self) -> None:
        self._write_housekeeping()
        self._write_records()

    def _write_housekeeping(self) -> None:
        if self._runs_done_to_delete:
            self._runs_done_to_delete = False
            with self.connection:
                self.connection.execute("DELETE FROM runs WHERE status = ?", ("done",))
        if self._files:
            # One text rather than a row per file: a tenth of the time for a large run.
            # ASCII escapes keep surrogate-escaped paths storable.
            files_json = json.dumps([_file_info_fields(info) for info in self._files])
            self._files = []
            with self.connection:
                self.connection.execute("UPDATE runs SET files_json = ? WHERE id = ?", (files_json, self.run_id))

    def _write_records(self) -> None:
        with self._queue_lock:
            batch, self._queued = self._queued, []
        if not batch:
            return
        with self.connection:
            self.connection.executemany(
                "INSERT OR REPLACE INTO processed_files"
                " (run_id, seq, file_path, file_name, category, subcategory, confidence, reason)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                [(self.run_id, seq, *_record_row(record)) for seq, record in batch],
            )
        self._last_write = time.monotonic()

    def _write_when_due(self) -> None:
        # Woken by a full batch; otherwise twice a second, so that the records of a slow
        # run do not wait for the next file to reach the disk.
        while True:
            self._due.wait(BATCH_SECONDS / 2)
            self._due.clear()
            with self._write_lock:
                try:
                    if self._closed:
                        self._delete_if_done()
                        return
                    with self._queue_lock:
                        waiting = len(self._queued)
                    if self._runs_done_to_delete or self._files or waiting >= BATCH_FILES or (
                            waiting and time.monotonic() - self._last_write >= BATCH_SECONDS):
                        self._write_queued()
                except sqlite3.Error as error:
                    logger.warning(f"[Checkpoint] could not record: {error}")

    def _delete_if_done(self) -> None:
        # Under `_write_lock`, after `close` or `finish`. A process that exits first leaves
        # a run marked done, which the next run's writer deletes.
        try:
            with self.connection:
                self.connection.execute("DELETE FROM runs WHERE id = ? AND status = ?", (self.run_id, "done"))
        except sqlite3.ProgrammingError:
            return  # closed already
        self.connection.close()


class TaskCheckpoint:
    """The checkpoint store. The shared instance `task_checkpoint` follows the current run;
    `load` (called on the class) continues a run in it."""

    def __init__(self) -> None:
        self._lock = threading.Lock()  # guards which run is current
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
        files = list(files_to_process or [])
        with self._lock:
            self._end_run(finished=False)
            connection = _connect()
            try:
                # Runs dropped here are only marked done; the writer deletes their rows.
                with connection:
                    connection.execute(
                        "UPDATE runs SET status = ? WHERE status = ? AND identity = ?", ("done", "running", identity)
                    )
                    cursor = connection.execute(
                        "INSERT INTO runs (status, started_at, options_json, identity) VALUES (?, ?, ?, ?)",
                        # ASCII escapes keep surrogate-escaped paths in the options storable.
                        ("running", time.time(), json.dumps(stored_options), identity),
                    )
                    connection.execute(
                        "UPDATE runs SET status = ? WHERE status = ? AND id NOT IN"
                        " (SELECT id FROM runs WHERE status = ? ORDER BY id DESC LIMIT ?)",
                        ("done", "running", "running", RUNS_KEPT),
                    )
            except BaseException:
                connection.close()
                raise
            run_id = int(cursor.lastrowid)
            self._start_run(_ActiveRun(connection, run_id, 0, [], files))
        logger.info(f"[Checkpoint] new run {run_id}, files={len(files)}")

    def record_processed(self, record: dict) -> None:
        """Queues one handled file (a record of the result accumulator) for the current run."""
        active = self._run
        if active is not None:
            active.add(record)

    def flush(self) -> None:
        """Writes the queued records now."""
        active = self._run
        if active is not None:
            active.write_queued()

    def complete(self) -> None:
        """Closes the current run; its records are no longer needed and are removed."""
        with self._lock:
            self._end_run(finished=True)

    def carried_over_records(self) -> list[dict]:
        """The records of the interrupted run that `load` continued (none for a fresh run),
        so that the resumed run collects, and aggregates, the whole run's files."""
        active = self._run
        return list(active.carried_over) if active is not None else []

    @classmethod
    def load(cls) -> dict | None:
        """The chosen unfinished run as a map, or None when there is none; the shared
        checkpoint then records into that run."""
        return task_checkpoint._continue_run()

    def _continue_run(self) -> dict | None:
        with self._lock:
            self.flush()
            connection = _connect()
            try:
                run_id = _newest_running_run(connection, self._chosen_identity)
                if run_id is None:
                    return None
                data = _read_run(connection, run_id)
            finally:
                connection.close()
            next_seq = data.pop("_next_seq")
            if self._run is not None and self._run.run_id == run_id:
                self._run.carried_over = data["records"]
            else:
                self._end_run(finished=False)
                self._start_run(_ActiveRun(_connect(), run_id, next_seq, data["records"]))
            return data

    def _start_run(self, active: _ActiveRun) -> None:
        self._run = active
        active.start_writer()

    def _end_run(self, finished: bool) -> None:
        active, self._run = self._run, None
        if active is None:
            return
        try:
            active.finish() if finished else active.close()
        except sqlite3.Error as error:  # e.g. another process completed the run meanwhile
            logger.warning(f"[Checkpoint] could not record: {error}")

    def _flush_at_exit(self) -> None:
        try:
            self.flush()
        except sqlite3.Error as error:  # e.g. another process completed the run meanwhile
            logger.warning(f"[Checkpoint] could not record: {error}")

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
    options_json, files_json = connection.execute(
        "SELECT options_json, files_json FROM runs WHERE id = ?", (run_id,)
    ).fetchone()
    files = [{"file_path": path, "file": name} for path, name in json.loads(files_json)]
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
            records.append(classified_record(path, name, category, subcategory, confidence, reason))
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
