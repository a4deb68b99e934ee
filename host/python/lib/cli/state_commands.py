"""The commands on past runs: apply a plan file, undo, recover an interrupted run, history."""

from __future__ import annotations

import os
import time
from contextlib import closing
from pathlib import Path

from lib.cli.apply_step import (FINISHED, ROLLED_BACK, agreed, check_unfinished, hold_folders, on_terminal,
                                open_journal, report_recovery)
from lib.cli.errors import OK, SOME_FAILED, USAGE, CliError
from lib.cli.context import Context
from lib.cli.jobs import present_and_apply
from lib.plan.view import history_rows, report_document


def _journal(out):
    return closing(open_journal(out))


def _reported(out, kind: str, report, show_text) -> int:
    if out.is_text:
        show_text()
    else:
        out.document({"type": kind, **report_document(report)})
    return SOME_FAILED if report.failed else OK


def apply_command(ctx: Context) -> int:
    from lib.plan.model import PlanError, plan_from_json, validate_plan

    out = ctx.out
    path = Path(ctx.args.plan_file).expanduser()
    try:
        text = path.read_text(encoding="utf-8")
    except (OSError, UnicodeDecodeError) as error:
        raise CliError(out.t("cannot read plan file {path}: {reason}", path=path,
                             reason=getattr(error, "strerror", None) or error))
    try:
        plan = plan_from_json(text)
        if plan.sources is None:
            plan.sources = sources_of_older_plan(ctx, plan, path)
        plan = validate_plan(plan, on_conflict=ctx.args.on_conflict)
    except PlanError as error:
        raise CliError(out.t("plan file {path} was refused, nothing was changed: {error}", path=path, error=error))
    touched = [operation.source for operation in plan.operations] + ([plan.output] if plan.output else [])
    hold_folders(out, ctx.locks, [*plan.sources, *([plan.output] if plan.output else [])])
    check_unfinished(out, touched)
    origin = ", ".join(sorted({os.path.dirname(operation.source) for operation in plan.operations}))
    return present_and_apply(ctx, plan, 0, origin=origin or str(path))


def sources_of_older_plan(ctx: Context, plan, path: Path) -> list[str]:
    """A plan file of an older version names no source folders. The folders its files come
    from are shown and must be confirmed on a terminal; --yes or no terminal refuses it."""
    folders = sorted({os.path.dirname(operation.source) for operation in plan.operations
                      if operation.status == "planned"})
    out = ctx.out
    refused = out.t("plan file {path} does not record the folders it was made for (an older version wrote it); "
                    "nothing was changed: make the plan again", path=path)
    if ctx.args.yes or not on_terminal():
        raise CliError(refused, USAGE)
    out.note("plan file {path} does not record the folders it was made for; it takes files from:", path=path)
    for folder in folders:
        out.note("  {folder}", folder=folder)
    if not agreed(out, False, out.t("Take files from these folders?")):
        raise CliError(refused, USAGE)
    return folders


def _hold_folders_of(ctx: Context, journal, run_id: str) -> None:
    """Locks the folders a past run changed (its sources' folders and its output)."""
    run = next((info for info in journal.history() if info.run_id == run_id), None)
    if run is not None:
        hold_folders(ctx.out, ctx.locks, [*run.sources, *([run.output] if run.output else [])])


def undo_command(ctx: Context) -> int:
    from lib.plan.journal import UndoRefused

    out = ctx.out
    with _journal(ctx.out) as journal:
        runs = [run for run in journal.history() if run.state in ("applied", "failed-partly")]
        run_id = ctx.args.run or (runs[0].run_id if runs else None)
        unfinished = [run.run_id for run in journal.unfinished()]
        if run_id is None and unfinished or run_id in unfinished:
            raise CliError(out.t("run {run} was interrupted: finish it or roll it back first with {program} recover "
                                 "{run} --finish, or {program} recover {run} --roll-back",
                                 run=run_id or unfinished[0]), USAGE)
        if run_id is None:
            out.say("No run to undo.")
            return OK
        if not agreed(out, ctx.args.yes, out.t("Undo run {run}?", run=run_id)):
            out.say("Nothing was changed.")
            return OK
        _hold_folders_of(ctx, journal, run_id)
        try:
            report = journal.undo(run_id)
        except UndoRefused as error:
            raise CliError(out.t("undo of run {run} refused, nothing was changed: {error}", run=run_id, error=error),
                           SOME_FAILED)
        except (KeyError, ValueError) as error:
            raise CliError(out.t("cannot undo: {error}", error=str(error).strip("'\"")), USAGE)

    def show_text() -> None:
        out.say("Run {run} undone: {done} items restored, {failed} failed.", run=run_id, done=len(report.done),
                failed=len(report.failed))
        for operation, error in report.failed:
            out.error(f"{operation.target}: {error}")

    return _reported(out, "undo", report, show_text)


def recover_command(ctx: Context) -> int:
    out = ctx.out
    with _journal(ctx.out) as journal:
        unfinished = journal.unfinished()
        chosen = [run for run in unfinished if run.run_id == ctx.args.run] if ctx.args.run else unfinished[:1]
        if not chosen:
            out.say("No interrupted run to recover.")
            return OK if not ctx.args.run else USAGE
        run_id = chosen[0].run_id
        verb = "Finish" if ctx.args.finish else "Roll back"
        if not agreed(out, ctx.args.yes, out.t(verb + " run {run}?", run=run_id)):
            out.say("Nothing was changed.")
            return OK
        _hold_folders_of(ctx, journal, run_id)
        if ctx.args.finish:
            report, message = journal.finish(run_id), FINISHED
        else:
            report, message = journal.roll_back(run_id), ROLLED_BACK
    return _reported(out, "recover", report, lambda: report_recovery(out, report, message))


def history_command(ctx: Context) -> int:
    out = ctx.out
    with _journal(ctx.out) as journal:
        runs = journal.history(ctx.args.limit)
    if not out.is_text:
        out.document(history_rows(runs))
        return OK
    if not runs:
        out.say("No runs yet.")
        return OK
    for run in runs:
        started = time.strftime("%Y-%m-%d %H:%M", time.localtime(run.started_at))
        where = run.output or ", ".join(run.sources[:1])
        out.line(f"{run.run_id}  {started}  {out.t(run.job):<8}  {out.t(run.state):<13}  {run.done}/{run.operations}"
                 + (f" ({run.failed} failed)" if run.failed else "") + f"  {where}")
    return OK

