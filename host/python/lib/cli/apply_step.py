"""The one place where the tool changes a user's folder: a validated plan, applied through
the journal, after the user said yes. Also the start-up check for a run that a crash or a
kill left unfinished.
"""

from __future__ import annotations

import sqlite3
import sys
from pathlib import Path

from logger import visible

from lib.cli.errors import SOME_FAILED, USAGE, CliError
from lib.cli.output import Output
from lib.cli.progress import Progress


def on_terminal() -> bool:
    return sys.stdin.isatty()


def ask(question: str, answers: dict[str, str], default: str) -> str:
    """One line typed by the user, as the answer's key; end of input gives the default. The
    question goes to stderr, so that stdout stays a clean plan or JSON document."""
    print(visible(question), end="", file=sys.stderr, flush=True)
    typed = sys.stdin.readline()
    return answers.get(typed.strip().casefold(), default) if typed else default


def agreed(out: Output, yes: bool, question: str) -> bool:
    """True to go on. Without a terminal nothing changes unless --yes was given."""
    if yes:
        return True
    if not on_terminal():
        raise CliError(out.t("nothing was changed: without a terminal give --yes to apply "
                             "(or --dry-run to see the plan only)"), USAGE)
    words = {"y": "yes", "yes": "yes", "是": "yes", "好": "yes"}
    return ask(question + out.t(" [y/N] "), words, "no") == "yes"


def hold_folders(out: Output, locks, folders) -> None:
    """Locks the folders a run will change; another run on them (or on a folder inside or
    above them) ends this one before anything is asked or changed."""
    from lib.folder_locks import FolderBusy

    try:
        locks.hold(folders)
    except FolderBusy as busy:
        raise CliError(out.t("another file-tidy run is working on {folder} (or on a folder inside or above it); "
                             "nothing was changed: try again when it has ended", folder=busy.folder), USAGE)


def _overlaps(first: str, second: str) -> bool:
    a, b = Path(first), Path(second)
    return a == b or a in b.parents or b in a.parents


FINISHED = "run {run} finished: {done} steps, {failed} failed"
ROLLED_BACK = "run {run} rolled back: {done} steps, {failed} failed"


def open_journal(out: Output):
    """The journal; when the state folder has no room for it (or cannot be written), a clear
    refusal: nothing is changed without a journal to undo it by."""
    from logger import state_dir
    from lib.plan.journal import Journal

    try:
        return Journal()
    except (sqlite3.Error, OSError) as error:
        raise CliError(out.t("the journal in {folder} cannot be written ({reason}); nothing was changed. Free "
                             "some room there or set FILE_TIDY_STATE_DIR", folder=state_dir(), reason=error), USAGE)


def check_unfinished(out: Output, touched: list[str]) -> None:
    """Offers to finish or roll back a run a crash left unfinished. Without a terminal it says
    how, and refuses a new run over the same folders until the user has decided."""
    journal = open_journal(out)
    try:
        for run in journal.unfinished():
            paths = [*run.sources, *([run.output] if run.output else [])]
            overlapping = any(_overlaps(path, mine) for path in paths for mine in touched)
            out.note("run {run} ({job}) was interrupted after {done} of {total} steps", run=run.run_id, job=run.job,
                     done=run.done, total=run.operations)
            if on_terminal():
                choice = ask(out.t("finish it (f), roll it back (r) or leave it for now (l)? "),
                             {"f": "finish", "r": "roll-back", "l": "leave"}, "leave")
                if choice == "finish":
                    report_recovery(out, journal.finish(run.run_id), FINISHED)
                    continue
                if choice == "roll-back":
                    report_recovery(out, journal.roll_back(run.run_id), ROLLED_BACK)
                    continue
            out.note("to decide: {program} recover {run} --finish, or {program} recover {run} --roll-back",
                     run=run.run_id)
            if overlapping:
                raise CliError(out.t("nothing was changed: run {run} touches the same folders and must be finished "
                                     "or rolled back first", run=run.run_id), USAGE)
    finally:
        journal.close()


def report_recovery(out: Output, report, message: str) -> None:
    """What a recovery did; each failed step names the path it could not take: the target
    when finishing, the source when rolling back."""
    out.note(message, run=report.run_id, done=len(report.done), failed=len(report.failed))
    for operation, error in report.failed:
        out.error(f"{operation.target if message == FINISHED else operation.source}: {error}")


def apply_plan(out: Output, plan, progress: Progress, on_conflict: str):
    """Applies a validated plan through the journal; returns its ApplyReport. The journal checks
    the plan again against the disk as it is now, and refuses it whole if it no longer fits."""
    from lib.plan.model import PlanError

    journal = open_journal(out)
    bar = progress.bar("apply", len(plan.operations))
    try:
        return journal.apply(plan, progress=lambda done, total: bar.set_done(done), on_conflict=on_conflict)
    except PlanError as error:
        raise CliError(out.t("the plan was refused, nothing was changed: {error}", error=error), USAGE)
    except sqlite3.Error as error:
        raise CliError(out.t("the journal stopped taking records ({reason}); every step done so far is journaled "
                             "(see file-tidy history)", reason=error), SOME_FAILED)
    finally:
        bar.close()
        journal.close()
