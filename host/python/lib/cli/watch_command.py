"""`file-tidy watch FOLDER`: sorts new files of a folder as they become ready, in small
batches; each batch is one organize run (the same classification, plan validation and
journal), so `history` lists it and `undo` takes it back.

One line per batch on stdout (a document per batch with --format json/jsonl). Ctrl-C (or
SIGTERM) stops the watcher; a batch being applied is finished first, so a batch is on disk
whole or not at all. `--once` sorts what is ready now and stops (for cron).
"""

from __future__ import annotations

import os
import queue
import shutil
import signal
import sys
import time
from collections import Counter
from contextlib import contextmanager
from pathlib import Path

from logger import state_dir

from lib.cli.apply_step import apply_plan, check_unfinished
from lib.cli.given_paths import output_folder, source_folders
from lib.cli.context import Context
from lib.cli.engine_run import EngineSession
from lib.cli.errors import INTERRUPTED, OK, USAGE, CliError
from lib.cli.jobs import classify_files, plan_settings, propose_names
from lib.cli.planning import classified_files, file_operations
from lib.cli.progress import Bar, Progress
from lib.watch.folder_lock import FolderBusy, FolderLock
from lib.watch.in_progress import is_in_progress_name
from lib.watch.service_unit import service_unit
from lib.watch.settling import Settler
from lib.watch.sorted_record import SortedRecord

LOOK_EVERY_SECONDS = 0.25
# How the options given to `watch` reappear in the service unit's command line.
_FLAGS = ("move", "rename", "reuse_existing", "no_aggregate")
_VALUES = ("output", "rule", "max_categories", "batch_size", "quiet_seconds", "on_conflict", "provider", "model",
           "api_base", "key_file", "language", "config")


class _SilentProgress(Progress):
    """Batches are small: their bars would only add lines to the one-line-per-batch log."""

    def bar(self, label: str, total: int, unit: str = "files") -> Bar:
        return Bar(label, total, False, write=lambda text: None, unit=unit, language=self.language)


@contextmanager
def _interrupts_deferred():
    """Ctrl-C and SIGTERM wait until the block is done, then interrupt."""
    caught: list[int] = []
    previous = {number: signal.signal(number, lambda number, frame: caught.append(number))
                for number in (signal.SIGINT, signal.SIGTERM)}
    try:
        yield
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)
        if caught:
            raise KeyboardInterrupt


def _interrupt(number, frame) -> None:
    raise KeyboardInterrupt


def _own_command() -> list[str]:
    """How this tool was started: its own script, else the one on PATH, else this interpreter."""
    started = sys.argv[0] if sys.argv and os.path.basename(sys.argv[0]) == "file-tidy" else None
    found = os.path.abspath(started) if started else shutil.which("file-tidy")
    return [found] if found else [sys.executable, "-m", "lib.tidy_cli"]


def print_service(ctx: Context) -> int:
    args = ctx.args
    folder = os.path.abspath(os.path.expanduser(args.folder or "~/Downloads"))
    command = [*_own_command(), "watch", folder]
    from lib.cli.arguments import build_parser

    defaults = vars(build_parser().parse_args(["watch", "--print-service"]))
    for name in _FLAGS:
        if getattr(args, name, False):
            command.append("--" + name.replace("_", "-"))
    for name in _VALUES:
        value = getattr(args, name, None)
        if value is not None and value != defaults.get(name):
            value = os.path.abspath(os.path.expanduser(value)) if name in ("output", "key_file", "config") else value
            command += ["--" + name.replace("_", "-"), str(value)]
    sys.stdout.write(service_unit(command, folder))
    return OK


class _Watcher:
    def __init__(self, ctx: Context, session: EngineSession, folder: Path, output: Path,
                 record: SortedRecord) -> None:
        self.ctx, self.session, self.folder, self.output, self.record = ctx, session, folder, output, record
        self.batches = 0

    def scan(self, settler: Settler) -> None:
        """The files already in the folder (links, sub-folders and in-progress names left alone)."""
        try:
            entries = list(os.scandir(self.folder))
        except OSError as error:
            raise CliError(self.ctx.out.t("{path} cannot be read: {reason}", path=self.folder,
                                          reason=error.strerror or error))
        for entry in sorted(entries, key=lambda entry: entry.name):
            if entry.is_file(follow_symlinks=False) and not is_in_progress_name(entry.name):
                settler.found(entry.path)

    def sort_ready(self, settler: Settler) -> None:
        while True:
            ready = [path for path in settler.take_ready(self.ctx.args.batch_size)
                     if not self.record.is_sorted(path)]
            if not ready:
                return
            self.sort_batch(ready)

    def sort_batch(self, files: list[str]) -> None:
        """One organize run over these files; a failure of the batch is logged and watching goes on."""
        from lib.plan.model import PlanError, new_plan, validate_plan

        ctx, args, out = self.ctx, self.ctx.args, self.ctx.out
        try:
            organized, left_alone, failed = classify_files(ctx, self.session, files, self.output)
            names = {}
            if args.rename:
                chosen = [path for path in files if path in classified_files(organized)]
                names = propose_names(ctx, self.session, chosen) if chosen else {}
            operations = file_operations(organized, files, self.output, args.move, names)
            plan = new_plan("organize", str(self.output), operations,
                            settings=plan_settings(ctx, move=args.move, watched=True), left_alone=left_alone,
                            sources=[str(self.folder)])
            plan = validate_plan(plan, on_conflict=args.on_conflict)
        except (CliError, PlanError) as error:
            self._log(f"{len(files)} files not sorted: {error}", {"files": files, "error": str(error)})
            return
        if not any(operation.status == "planned" for operation in plan.operations):
            self._log(f"{len(files)} files, nothing to sort ({len(plan.left_alone)} left alone)",
                      {"files": files, "left_alone": plan.left_alone})
            return
        # An applied batch is reported before an interrupt lands: its line names the run to undo.
        with _interrupts_deferred():
            try:
                report = apply_plan(out, plan, ctx.progress, args.on_conflict)
            except CliError as error:
                self._log(f"{len(files)} files not sorted: {error}", {"files": files, "error": str(error)})
                return
            if not args.move:
                self.record.remember([operation.source for operation in report.done])
            self.batches += 1
            folders = Counter(os.path.basename(os.path.dirname(operation.target)) for operation in report.done)
            summary = ", ".join(f"{name} {count}" for name, count in sorted(folders.items()))
            line = f"run {report.run_id}: {len(report.done)} sorted ({summary})"
            if report.skipped:
                line += f", {len(report.skipped)} already there"
            if plan.left_alone:
                line += f", {len(plan.left_alone)} left alone"
            if report.failed or failed:
                line += f", {len(report.failed) + failed} failed"
            self._log(line, {"run_id": report.run_id, "sorted": [operation.target for operation in report.done],
                             "skipped": len(report.skipped), "left_alone": plan.left_alone,
                             "failed": [{"source": operation.source, "error": error}
                                        for operation, error in report.failed]})

    def _log(self, line: str, document: dict) -> None:
        out = self.ctx.out
        if out.is_text:
            out.line(f"{time.strftime('%H:%M:%S')} {line}")
        else:
            out.document({"type": "batch", "time": time.time(), **document})


def watch_command(ctx: Context) -> int:
    args, out = ctx.args, ctx.out
    if args.print_service:
        return print_service(ctx)
    if not args.folder:
        raise CliError(out.t("give the FOLDER to watch"), USAGE)
    sources = source_folders(out, [args.folder])
    folder = sources[0]
    output = output_folder(out, args.output or ctx.settings["output"], sources)
    lock = FolderLock(str(folder), state_dir())
    try:
        lock.acquire()
    except FolderBusy:
        raise CliError(out.t("{folder} is already watched by another file-tidy watch; nothing was changed",
                             folder=folder), USAGE)
    record = SortedRecord(str(folder), state_dir())
    try:
        check_unfinished(out, [str(folder), str(output)])
        session = EngineSession(ctx.settings, ctx.environ, out)
        session.driver()  # a model that cannot be used fails now, not at the first file
        ctx.progress = _SilentProgress(ctx.progress.language, on_terminal=False)
        watcher = _Watcher(ctx, session, folder, output, record)
        previous_term = signal.signal(signal.SIGTERM, _interrupt)
        try:
            if args.once:
                _sort_once(watcher, args)
            else:
                _watch(watcher, args)
        except KeyboardInterrupt:
            out.note("stopped; {count} batches sorted (see file-tidy history, file-tidy undo)",
                     count=watcher.batches)
            return INTERRUPTED
        finally:
            signal.signal(signal.SIGTERM, previous_term)
        return OK
    finally:
        record.close()
        lock.release()


def _settler(args, close_events: bool) -> Settler:
    return Settler(close_events=close_events, quiet=args.quiet_seconds)


def _sort_once(watcher: _Watcher, args) -> None:
    """The files there now, as each settles; files still being written are left for next time."""
    settler = _settler(args, close_events=False)
    watcher.scan(settler)
    deadline = time.monotonic() + settler.quiet + settler.settle + 1
    while True:
        watcher.sort_ready(settler)
        if not settler.is_waiting() or time.monotonic() > deadline:
            return
        time.sleep(LOOK_EVERY_SECONDS)


def _watch(watcher: _Watcher, args) -> None:
    from lib.watch.events import FolderEvents

    events = FolderEvents(str(watcher.folder))
    settler = _settler(args, events.close_events)
    events.start()  # before the scan, so that no file falls between the two
    try:
        watcher.scan(settler)
        watcher.ctx.out.note("watching {folder}, sorting into {output} (Ctrl-C stops)", folder=watcher.folder,
                             output=watcher.output)
        handlers = {"created": settler.created, "written": settler.written, "closed": settler.closed, "moved_in": settler.moved_in,
                    "removed": settler.removed}
        while True:
            try:
                kind, path = events.queue.get(timeout=LOOK_EVERY_SECONDS)
                handlers[kind](path)
                while True:
                    kind, path = events.queue.get_nowait()
                    handlers[kind](path)
            except queue.Empty:
                pass
            watcher.sort_ready(settler)
    finally:
        events.stop()
