"""The apply journal: the only code that changes users' folders.

`Journal.apply` validates a plan again, records it whole (every operation with its source
and target, and the folders it will create) in a SQLite database in the state folder,
flushed to disk, and only then carries it out, one operation at a time. Each operation's
outcome is written as it finishes (in small batches, each after the folders it changed
are flushed: the disk itself tells the recovery what an unrecorded operation did, see
below). `undo` takes a run back; `unfinished`,
`finish` and `roll_back` deal with a run a crash or a kill interrupted.

Why a crash leaves each file in exactly one place: every step in `disk_steps` is either
one atomic rename or a copy under a temporary name that becomes real by one atomic rename
after it is verified, and a source is removed only after its copy is in place. So for any
recorded operation, looking at its source, its target and the two temporary names says
whether it ran, did not run, or stopped between placing the copy and removing the source,
and recovery completes or reverses exactly that.

One Journal per thread; several processes may use the same database, and each run is
guarded by a lock file so that only one process works on it.
"""

from __future__ import annotations

import errno
import fcntl
import os
import re
import sqlite3
import time
from contextlib import contextmanager
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Iterator

from lib.plan import disk_steps as tidy_moves  # the single steps on disk
from lib.plan.model import Operation, Plan, is_real_folder, new_run_id, plan_from_json, plan_to_json, validate_plan
from logger import ensure_state_dir, logger

JOURNAL_FILE = "journal.sqlite3"
_LOCK_FOLDER = "journal-locks"
# Outcomes are written at least this often; more often only costs time (see the module text).
_MARKS_PER_COMMIT = 2000
_SECONDS_PER_COMMIT = 1.0
# Run ids name lock files and temporary entries.
_RUN_ID = re.compile(r"[0-9A-Za-z][0-9A-Za-z._-]{0,63}")

_SCHEMA = """
CREATE TABLE IF NOT EXISTS runs (
    run_id TEXT PRIMARY KEY,
    job TEXT NOT NULL,
    output BLOB,
    plan TEXT NOT NULL,
    started_at REAL NOT NULL,
    finished_at REAL,
    state TEXT NOT NULL,
    undo_ends_as TEXT
);
CREATE TABLE IF NOT EXISTS operations (
    run_id TEXT NOT NULL,
    seq INTEGER NOT NULL,
    kind TEXT NOT NULL,
    is_folder INTEGER NOT NULL,
    source BLOB NOT NULL,
    target BLOB NOT NULL,
    state TEXT NOT NULL,
    undo_state TEXT,
    checksum TEXT,
    error TEXT,
    PRIMARY KEY (run_id, seq)
);
CREATE TABLE IF NOT EXISTS created_folders (
    run_id TEXT NOT NULL,
    path BLOB NOT NULL,
    PRIMARY KEY (run_id, path)
);
"""
# Paths are stored as their bytes: a Linux file name need not be valid UTF-8.
_path_bytes, _path_text = os.fsencode, os.fsdecode


class UndoRefused(Exception):
    """An undo that would overwrite a file that appeared since the run; nothing was undone."""


class RunBusy(RuntimeError):
    """Another process is applying or undoing this run right now."""


@dataclass
class RunInfo:
    run_id: str
    job: str
    started_at: float
    finished_at: float | None
    state: str  # "applying" | "applied" | "failed-partly" | "undoing" | "undone" | "rolled-back"
    output: str | None
    operations: int
    done: int
    failed: int
    sources: list[str]


@dataclass
class ApplyReport:
    run_id: str
    done: list[Operation]
    skipped: list[Operation]
    failed: list[tuple[Operation, str]]
    fell_back_to_copy: int


@dataclass
class _Row:
    run_id: str
    seq: int
    kind: str
    is_folder: bool
    source: str
    target: str
    state: str
    undo_state: str | None
    checksum: str | None

    @property
    def tag(self) -> str:
        """Names this operation's temporary entries, unique across runs."""
        return f"{self.run_id}-{self.seq}"


def _one_line(error: BaseException) -> str:
    text = error.strerror if isinstance(error, OSError) and error.strerror else str(error)
    where = getattr(error, "filename", None)
    if isinstance(error, OSError) and error.errno == errno.EEXIST and getattr(error, "filename2", None):
        where = error.filename2  # a link or rename into a taken name: the name that is taken
    return f"{text}: {where}" if where else text


def _exists_at(folder_fd: int, name: str) -> bool:
    try:
        os.lstat(name, dir_fd=folder_fd)
        return True
    except FileNotFoundError:
        return False


def _tell_progress(progress: Callable[[int, int], None] | None, done: int, total: int) -> None:
    if progress is None:
        return
    try:
        progress(done, total)
    except Exception as error:  # a broken progress display must not stop the moves
        logger.warning(f"[Plan] progress callback failed: {error}")


class _Marks:
    """Outcomes waiting to be written, flushed in batches."""

    def __init__(self, journal: "Journal", run_id: str, column: str) -> None:
        self._journal, self._run_id, self._column = journal, run_id, column
        self._pending: list[tuple] = []
        self._last_flush = time.monotonic()

    def add(self, seq: int, state: str, checksum: str | None = None, error: str | None = None) -> None:
        self._pending.append((state, checksum, error, self._run_id, seq))
        if state == "failed" or len(self._pending) >= _MARKS_PER_COMMIT or \
                time.monotonic() - self._last_flush >= _SECONDS_PER_COMMIT:
            self.flush()

    def flush(self) -> None:
        if self._pending:
            # An outcome is written only once the renames it reports are on disk.
            self._journal._sync_touched_folders()
            with self._journal._transaction() as db:
                db.executemany(
                    f"UPDATE operations SET {self._column} = ?, checksum = COALESCE(?, checksum), "
                    "error = COALESCE(?, error) WHERE run_id = ? AND seq = ?",
                    self._pending,
                )
            self._pending = []
        self._last_flush = time.monotonic()


class Journal:
    def __init__(self, state_dir: str | Path | None = None) -> None:
        folder = Path(state_dir) if state_dir is not None else ensure_state_dir()
        folder.mkdir(parents=True, exist_ok=True, mode=0o700)
        self._folder = folder
        path = folder / JOURNAL_FILE
        if not path.exists():
            os.close(os.open(path, os.O_WRONLY | os.O_CREAT, 0o600))
        self._db = sqlite3.connect(str(path), isolation_level=None, timeout=30)
        # The journal is the files' safety: every commit reaches the disk before we go on.
        self._db.execute("PRAGMA journal_mode=WAL")
        self._db.execute("PRAGMA synchronous=FULL")
        self._db.executescript(_SCHEMA)
        self._folder_fds: dict[str, int] = {}
        self._planned_folders: set[str] = set()
        self._touched_folders: set[str] = set()

    # -- public ----------------------------------------------------------------------------

    def apply(self, plan: Plan, progress: Callable[[int, int], None] | None = None, *,
              on_conflict: str = "rename") -> ApplyReport:
        """Validates the plan again (PlanError: nothing applied), records it, then applies it."""
        validated = validate_plan(plan, on_conflict=on_conflict)
        if not _RUN_ID.fullmatch(validated.run_id or ""):
            validated.run_id = new_run_id()
        while True:
            with self._run_lock(validated.run_id):
                if self._run_row(validated.run_id) is None:  # a plan file applied again is a new run
                    self._record(validated)
                    return self._forward(validated.run_id, progress, recovering=False, plan=validated)
            validated.run_id = new_run_id()

    def unfinished(self) -> list[RunInfo]:
        runs = [info for info in self.history() if info.state in ("applying", "undoing")]
        return [info for info in runs if not self._is_locked(info.run_id)]

    def finish(self, run_id: str) -> ApplyReport:
        """Completes an interrupted run (an interrupted undo is completed as an undo)."""
        with self._run_lock(run_id):
            state = self._require_run(run_id)[0]
            if state == "applying":
                return self._forward(run_id, None, recovering=True)
            if state == "undoing":
                return self._backward(run_id, recovering=True)
            raise ValueError(f"run {run_id} is {state}, not unfinished")

    def roll_back(self, run_id: str) -> ApplyReport:
        """Undoes what an interrupted run did (an interrupted undo is completed)."""
        with self._run_lock(run_id):
            state = self._require_run(run_id)[0]
            if state == "applying":
                self._settle_forward(run_id)
                self._set_run(run_id, state="undoing", undo_ends_as="rolled-back")
            elif state != "undoing":
                raise ValueError(f"run {run_id} is {state}, not unfinished")
            return self._backward(run_id, recovering=True)

    def undo(self, run_id: str | None = None) -> ApplyReport:
        """Takes back an applied run (the newest by default). Raises UndoRefused, before
        anything changes, when a file has appeared where one of the run's sources was."""
        if run_id is None:
            row = self._db.execute(
                "SELECT run_id FROM runs WHERE state IN ('applied', 'failed-partly') "
                "ORDER BY started_at DESC, rowid DESC LIMIT 1").fetchone()
            if row is None:
                raise UndoRefused("there is no applied run to undo")
            run_id = row[0]
        with self._run_lock(run_id):
            state = self._require_run(run_id)[0]
            if state in ("applying", "undoing"):
                raise UndoRefused(f"run {run_id} was interrupted while {state}; finish it or roll it back first")
            if state not in ("applied", "failed-partly"):
                raise UndoRefused(f"run {run_id} is {state}; only an applied run can be undone")
            for row in self._rows(run_id):
                if row.state == "done" and row.kind != "copy" and os.path.lexists(row.source) \
                        and not tidy_moves.same_entry(row.source, row.target):
                    raise UndoRefused(
                        f"{row.source} appeared since run {run_id}; move it away and undo again (nothing was undone)")
            self._set_run(run_id, state="undoing", undo_ends_as="undone")
            return self._backward(run_id, recovering=False)

    def history(self, limit: int | None = None) -> list[RunInfo]:
        query = "SELECT run_id, job, started_at, finished_at, state, output FROM runs ORDER BY started_at DESC, rowid DESC"
        rows = self._db.execute(query + (" LIMIT ?" if limit is not None else ""),
                                (() if limit is None else (int(limit),))).fetchall()
        infos = []
        for run_id, job, started_at, finished_at, state, output in rows:
            counts = dict(self._db.execute(
                "SELECT state, COUNT(*) FROM operations WHERE run_id = ? GROUP BY state", (run_id,)).fetchall())
            sources = sorted({os.path.dirname(_path_text(source)) for (source,) in self._db.execute(
                "SELECT source FROM operations WHERE run_id = ?", (run_id,))})
            infos.append(RunInfo(
                run_id=run_id, job=job, started_at=started_at, finished_at=finished_at, state=state,
                output=None if output is None else _path_text(output),
                operations=sum(count for name, count in counts.items() if name != "skip"),
                done=counts.get("done", 0), failed=counts.get("failed", 0), sources=sources,
            ))
        return infos

    def operations_of(self, run_id: str) -> list[dict]:
        """What the journal knows of each operation of a run, in plan order: "seq", "kind",
        "source", "target", "state" ("planned" | "skip" | "done" | "failed" | "not-run"),
        "undo_state" (None | "undone" | "failed") and "error"."""
        self._require_run(run_id)
        columns = ("seq", "kind", "source", "target", "state", "undo_state", "error")
        entries = [dict(zip(columns, values)) for values in self._db.execute(
            f"SELECT {', '.join(columns)} FROM operations WHERE run_id = ? ORDER BY seq", (run_id,))]
        for entry in entries:
            entry["source"], entry["target"] = _path_text(entry["source"]), _path_text(entry["target"])
        return entries

    def plan_of(self, run_id: str) -> Plan:
        """The validated plan a run applied."""
        return plan_from_json(self._require_run(run_id)[1], checked=False)

    def close(self) -> None:
        self._close_folders()
        self._db.close()

    def __enter__(self) -> "Journal":
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()

    # -- recording -------------------------------------------------------------------------

    @contextmanager
    def _transaction(self) -> Iterator[sqlite3.Connection]:
        self._db.execute("BEGIN IMMEDIATE")
        try:
            yield self._db
        except BaseException:
            self._db.execute("ROLLBACK")
            raise
        self._db.execute("COMMIT")

    def _record(self, plan: Plan) -> None:
        operations = []
        missing_folders: set[str] = set()
        present_folders: set[str] = set()
        for seq, operation in enumerate(plan.operations, 1):
            state = "skip" if operation.status == "skip" else "planned"
            operations.append((plan.run_id, seq, operation.kind, int(operation.is_folder),
                               _path_bytes(operation.source), _path_bytes(operation.target), state))
            if state == "planned":
                folder = os.path.dirname(operation.target)
                while folder not in missing_folders and folder not in present_folders:
                    if os.path.lexists(folder):
                        present_folders.add(folder)
                        break
                    missing_folders.add(folder)
                    folder = os.path.dirname(folder)
        with self._transaction() as db:
            db.execute("INSERT INTO runs (run_id, job, output, plan, started_at, state) VALUES (?, ?, ?, ?, ?, 'applying')",
                       (plan.run_id, plan.job, None if plan.output is None else _path_bytes(plan.output),
                        plan_to_json(plan, compact=True), time.time()))
            db.executemany("INSERT INTO operations (run_id, seq, kind, is_folder, source, target, state) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)", operations)
            db.executemany("INSERT INTO created_folders (run_id, path) VALUES (?, ?)",
                           [(plan.run_id, _path_bytes(folder)) for folder in missing_folders])

    def _run_row(self, run_id: str):
        return self._db.execute("SELECT state, plan, undo_ends_as FROM runs WHERE run_id = ?", (run_id,)).fetchone()

    def _require_run(self, run_id: str):
        row = self._run_row(run_id)
        if row is None:
            raise ValueError(f"no run {run_id} in the journal")
        return row

    def _set_run(self, run_id: str, **values) -> None:
        names = ", ".join(f"{name} = ?" for name in values)
        with self._transaction() as db:
            db.execute(f"UPDATE runs SET {names} WHERE run_id = ?", (*values.values(), run_id))

    def _rows(self, run_id: str) -> list[_Row]:
        return [_Row(run_id, seq, kind, bool(is_folder), _path_text(source), _path_text(target), state, undo_state,
                     checksum)
                for seq, kind, is_folder, source, target, state, undo_state, checksum in self._db.execute(
                    "SELECT seq, kind, is_folder, source, target, state, undo_state, checksum FROM operations "
                    "WHERE run_id = ? ORDER BY seq", (run_id,))]

    def _lock_path(self, run_id: str) -> Path:
        folder = self._folder / _LOCK_FOLDER
        folder.mkdir(exist_ok=True, mode=0o700)
        return folder / f"{run_id}.lock"

    @contextmanager
    def _run_lock(self, run_id: str) -> Iterator[None]:
        fd = os.open(self._lock_path(run_id), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
        try:
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                raise RunBusy(f"run {run_id} is being applied or undone by another process") from None
            try:
                yield
            finally:
                self._close_folders()
        finally:
            os.close(fd)

    def _is_locked(self, run_id: str) -> bool:
        try:
            with self._run_lock(run_id):
                return False
        except RunBusy:
            return True

    # -- folders ---------------------------------------------------------------------------

    def _folder_fd(self, run_id: str, path: str, create: bool) -> int:
        if path not in self._folder_fds:
            def record(folder: str) -> None:
                self._touched_folders.add(os.path.dirname(folder))  # the new entry is flushed with the outcomes
                if folder not in self._planned_folders:
                    with self._transaction() as db:
                        db.execute("INSERT OR IGNORE INTO created_folders (run_id, path) VALUES (?, ?)",
                                   (run_id, _path_bytes(folder)))
            if create:
                self._planned_folders = {_path_text(path) for (path,) in self._db.execute(
                    "SELECT path FROM created_folders WHERE run_id = ?", (run_id,))}
            self._folder_fds[path] = tidy_moves.open_folder(path, record if create else None)
        return self._folder_fds[path]

    def _sync_touched_folders(self) -> None:
        for folder in self._touched_folders:
            try:
                if folder in self._folder_fds:
                    tidy_moves.sync_folder(self._folder_fds[folder])
                else:
                    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
                    try:
                        tidy_moves.sync_folder(fd)
                    finally:
                        os.close(fd)
            except OSError:
                pass  # a folder that went since holds nothing to flush
        self._touched_folders = set()

    def _close_folders(self) -> None:
        for fd in self._folder_fds.values():
            os.close(fd)
        self._folder_fds = {}

    def _remove_created_folders(self, run_id: str) -> None:
        folders = [_path_text(path) for (path,) in self._db.execute(
            "SELECT path FROM created_folders WHERE run_id = ?", (run_id,))]
        for folder in sorted(folders, key=lambda path: path.count("/"), reverse=True):
            try:
                with tidy_moves.open_entry(folder, tidy_moves.ANY_ENTRY) as entry:
                    os.rmdir(entry.name, dir_fd=entry.folder_fd)
            except OSError:
                pass  # something is in it now, it went, or a link took its place: not ours to remove

    # -- applying --------------------------------------------------------------------------

    def _apply_one(self, run_id: str, row: _Row, identity: list[int] | None) -> tuple[str | None, bool]:
        """Carries out one operation; returns the copy's checksum and whether it crossed file
        systems. The source is reached without following links and must still be the entry
        the plan was made for (`identity`; plans made before it was recorded: any entry)."""
        with tidy_moves.open_entry(row.source, identity or tidy_moves.ANY_ENTRY) as source:
            parent, name = os.path.split(row.target)
            folder_fd = self._folder_fd(run_id, parent, create=True)
            self._touched_folders.update((parent, os.path.dirname(row.source)))
            if row.kind == "copy":
                return tidy_moves.copy_into_place(source, folder_fd, name, row.tag), False
            checksum = tidy_moves.move(source, folder_fd, name, row.tag)
            return checksum, checksum is not None

    def _forward(self, run_id: str, progress: Callable[[int, int], None] | None, recovering: bool,
                 plan: Plan | None = None) -> ApplyReport:
        plan = plan or self.plan_of(run_id)
        rows = self._rows(run_id)
        report = ApplyReport(run_id, [], [], [], 0)
        marks = _Marks(self, run_id, "state")
        try:
            for count, row in enumerate(rows, 1):
                operation = plan.operations[row.seq - 1]
                if row.state == "planned":
                    self._apply_recorded(row, operation, marks, report, recovering)
                elif row.state == "failed":
                    report.failed.append((operation, self._error_of(run_id, row.seq)))
                if row.state == "done":
                    report.done.append(operation)
                elif row.state == "skip":
                    report.skipped.append(operation)
                _tell_progress(progress, count, len(rows))
        finally:
            # Also when interrupted (Ctrl-C): the run stays unfinished, with what is known written.
            marks.flush()
        self._set_run(run_id, state="failed-partly" if report.failed else "applied", finished_at=time.time())
        return report

    def _apply_recorded(self, row: _Row, operation: Operation, marks: _Marks, report: ApplyReport,
                        recovering: bool) -> None:
        try:
            ran, checksum = self._settle(row, forward=True) if recovering else (False, None)
            if not ran:
                checksum, crossed = self._apply_one(row.run_id, row, operation.identity)
                report.fell_back_to_copy += crossed
            row.state = "done"
            marks.add(row.seq, "done", checksum)
        except OSError as error:
            row.state = "failed"
            marks.add(row.seq, "failed", error=_one_line(error))
            report.failed.append((operation, _one_line(error)))
            logger.error(f"[Plan] {row.kind} failed for {row.source}: {_one_line(error)}")

    def _error_of(self, run_id: str, seq: int) -> str:
        return self._db.execute("SELECT error FROM operations WHERE run_id = ? AND seq = ?",
                                (run_id, seq)).fetchone()[0] or ""

    def _settle_forward(self, run_id: str) -> None:
        """Before a roll-back: records which unrecorded operations ran."""
        marks = _Marks(self, run_id, "state")
        for row in self._rows(run_id):
            if row.state == "planned":
                try:
                    ran, checksum = self._settle(row, forward=True)
                    marks.add(row.seq, "done" if ran else "not-run", checksum)
                except OSError as error:
                    marks.add(row.seq, "failed", error=_one_line(error))
        marks.flush()

    def _settle(self, row: _Row, forward: bool) -> tuple[bool, str | None]:
        """Whether an operation interrupted by a crash ran (and its copy's checksum), after
        removing a half-made copy and finishing a half-removed source. Raises OSError when
        neither the source nor the target is there."""
        if row.kind == "copy" and not forward:
            tidy_moves.discard_leftovers(row.target, row.target, row.tag + "-undo")
            return not os.path.lexists(row.target), None
        origin, destination = (row.source, row.target) if forward else (row.target, row.source)
        tag = row.tag if forward else row.tag + "-undo"
        tidy_moves.discard_leftovers(origin, destination, tag)
        at_origin, at_destination = os.path.lexists(origin), os.path.lexists(destination)
        if row.kind == "copy":
            checksum = tidy_moves.digest(destination) if at_destination and at_origin else None
            if checksum is not None and checksum == tidy_moves.digest(origin):
                return True, checksum
            return False, None
        if at_origin and not at_destination:
            return False, None
        if at_destination and not at_origin:
            return True, None
        if not at_origin:
            raise FileNotFoundError(errno.ENOENT, "neither the source nor the target exists", origin)
        if tidy_moves.same_entry(origin, destination):
            if os.lstat(origin).st_nlink > 1:
                os.unlink(origin)  # a link-then-unlink rename stopped halfway
            return True, None  # else one name of a case-insensitive folder
        if row.is_folder and is_real_folder(destination) and not os.listdir(destination):
            os.rmdir(destination)  # a claimed empty folder, not yet renamed onto
            return False, None
        checksum = tidy_moves.digest(destination)
        if checksum == tidy_moves.digest(origin):
            tidy_moves.remove_entry(tidy_moves.set_aside(origin, tag))  # placed, source not yet removed
            return True, checksum
        return False, None

    # -- undoing ---------------------------------------------------------------------------

    def _undo_one(self, run_id: str, row: _Row) -> bool:
        """Takes one applied operation back; returns whether it crossed file systems."""
        if row.kind == "copy":
            parent, name = os.path.split(row.target)
            try:
                folder_fd = self._folder_fd(run_id, parent, create=False)
            except FileNotFoundError:
                return False  # removed by hand, with its folder
            if not _exists_at(folder_fd, name):
                return False  # already removed by hand
            expected = row.checksum or (tidy_moves.digest(row.source) if os.path.lexists(row.source) else None)
            if expected is None or tidy_moves.digest(name, dir_fd=folder_fd) != expected:
                raise OSError(errno.EEXIST, "the copy changed since the run; left in place", row.target)
            self._touched_folders.add(parent)
            aside = tidy_moves.gone_name(row.tag + "-undo")
            tidy_moves.rename_noreplace(name, aside, source_dir_fd=folder_fd, target_dir_fd=folder_fd)
            tidy_moves.remove_entry(aside, folder_fd)
            return False
        parent, name = os.path.split(row.source)
        if parent not in self._folder_fds:
            # The source's folder is the user's own: re-made if it went (never recorded as ours),
            # and, like the target, reached without following a link that took its place.
            self._folder_fds[parent] = tidy_moves.open_folder(parent, on_create=lambda folder: None)
        folder_fd = self._folder_fds[parent]
        self._touched_folders.update((parent, os.path.dirname(row.target)))
        with tidy_moves.open_entry(row.target, tidy_moves.ANY_ENTRY) as placed:
            return tidy_moves.move(placed, folder_fd, name, row.tag + "-undo") is not None

    def _backward(self, run_id: str, recovering: bool) -> ApplyReport:
        plan = self.plan_of(run_id)
        report = ApplyReport(run_id, [], [], [], 0)
        marks = _Marks(self, run_id, "undo_state")
        rows = [row for row in self._rows(run_id) if row.state == "done"]
        for row in reversed(rows):
            operation = plan.operations[row.seq - 1]
            if row.undo_state is None:
                try:
                    ran, _ = self._settle(row, forward=False) if recovering else (False, None)
                    if not ran:
                        report.fell_back_to_copy += self._undo_one(run_id, row)
                    row.undo_state = "undone"
                    marks.add(row.seq, "undone")
                except OSError as error:
                    row.undo_state = "failed"
                    message = _one_line(error)
                    if error.errno == errno.EEXIST and row.kind != "copy":
                        message = f"{row.source} appeared since the run; left at {row.target}"
                    marks.add(row.seq, "failed", error=message)
                    report.failed.append((operation, message))
                    logger.error(f"[Plan] undo failed for {row.target}: {message}")
            if row.undo_state == "undone":
                report.done.append(operation)
        marks.flush()
        self._close_folders()
        self._remove_created_folders(run_id)
        ends_as = self._require_run(run_id)[2] or "undone"
        self._set_run(run_id, state=ends_as, finished_at=time.time())
        return report
