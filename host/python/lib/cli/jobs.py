"""The commands that ask the model and end in a plan: organize, folders, rename; and the
shared review step (dry run, plan file, confirmation, apply, summary)."""

from __future__ import annotations

import os
from dataclasses import dataclass
from pathlib import Path
from typing import Any

from logger import redact

from lib.cli import scan
from lib.cli.apply_step import agreed, apply_plan, check_unfinished, hold_folders, on_terminal
from lib.cli.cluster_option import cluster_for
from lib.cli.given_paths import existing_paths, output_folder, plan_file, source_folders
from lib.cli.context import Context
from lib.cli.engine_run import EngineSession, is_request_failure
from lib.cli.errors import MODEL_NOT_USABLE, OK, SOME_FAILED, CliError
from lib.cli.estimate import estimate_run
from lib.plan.view import (emit_plan, report_document, show_left_alone, show_plan, show_report,
                               show_undo_hint)
from lib.cli.planning import (classified_files, file_operations, folder_operations, rename_operations,
                              unclassified_reasons, within_category_cap)
from lib.engine.classifier import UNSUPPORTED_KIND

NOT_CLASSIFIED = "not classified by the model"
REQUEST_FAILED = "the model request failed"
NO_NAME = "no new name proposed"
ROWS_BEFORE_QUESTION = 15
FOLDER_NOT_CLASSIFIED = "the model request failed or gave no category"
# The engine's own reasons, in the words of the tool's messages.
ENGINE_REASONS = {"临时文件": "a temporary file (its name starts with ~$ or .~)"}


def plan_settings(ctx: Context, **extra: Any) -> dict:
    settings = ctx.settings
    return {"provider": settings["provider"], "model": settings["model"], "language": settings["language"],
            "rule": settings["rule"], **extra}


def refuse_early_without_terminal(ctx: Context) -> None:
    """A run that could not be applied anyway asks the model nothing (a plan file may still be wanted)."""
    if not ctx.args.yes and not ctx.args.plan_out and not on_terminal():
        agreed(ctx.out, False, "")


def _show_estimate(ctx: Context, files: list[str], folders: list[str], *, rename: bool, aggregate: bool,
                   rename_only: bool = False) -> int:
    estimate = estimate_run(files, folders, language=ctx.settings["language"], rule=ctx.settings["rule"] or "",
                            rename=rename, aggregate=aggregate, rename_only=rename_only).as_dict()
    if ctx.out.is_text:
        ctx.out.say("Estimate for the {provider} provider: {requests} requests, about {prompt} prompt tokens and "
                    "{answer} answer tokens ({tokens} in all); nothing was sent or changed.",
                    provider=ctx.settings["provider"], requests=estimate["requests"], prompt=estimate["prompt_tokens"],
                    answer=estimate["answer_tokens"], tokens=estimate["tokens"])
    else:
        ctx.out.document({"type": "estimate", "provider": ctx.settings["provider"], **estimate})
    return OK


def classify_files(ctx: Context, session: EngineSession, files: list[str], output: Path) -> tuple[dict, list, int]:
    """Runs organize; returns (organised map, left-alone entries, number of failed files).
    Every request failing is the provider's failure, never a quiet success."""
    args = ctx.args
    bar = ctx.progress.bar("organize", len(files))
    try:
        organized = session.organize(files, str(output), bar, match_existing=args.reuse_existing,
                                     aggregate=not args.no_aggregate, max_categories=args.max_categories,
                                     resume=args.resume)
    finally:
        bar.close()
    classified = classified_files(organized)
    reasons = unclassified_reasons(organized)
    left_alone, failures = [], []
    for path in files:
        if not os.path.lexists(path):  # another program took it away: not the model's failure
            left_alone.append({"path": path, "reason": scan.GONE})
            continue
        if path in classified:
            continue
        reason = redact(reasons.get(path, "no answer within the time limit"), by_pattern=False)
        reason = ctx.out.t(ENGINE_REASONS[reason]) if reason in ENGINE_REASONS else reason
        if is_request_failure(reason) or path not in reasons:
            failures.append(reason)
            left_alone.append({"path": path, "reason": REQUEST_FAILED, "detail": reason})
        elif reason.startswith(UNSUPPORTED_KIND):  # nothing of it could be read or named: not the model's doing
            left_alone.append({"path": path, "reason": scan.UNSUPPORTED})
        else:
            left_alone.append({"path": path, "reason": NOT_CLASSIFIED, "detail": reason})
    if files and not classified and failures:
        raise CliError(ctx.out.t("no file could be classified: the {provider} provider failed ({error}); "
                                 "nothing was changed", provider=session.provider, error=failures[0]),
                       MODEL_NOT_USABLE)
    return organized, left_alone, len(failures)


def _classify_folders(ctx: Context, session: EngineSession, folders: list[str], output: Path, move: bool, *,
                      none_is_failure: bool) -> tuple[list, list[dict], int]:
    """Runs organize_folders; with `none_is_failure`, a run that placed no folder at all fails (exit 3)."""
    bar = ctx.progress.bar("folders", len(folders), unit="folders")
    try:
        organized = session.organize_folders(folders, bar)
    finally:
        bar.close()
    present = [folder for folder in folders if os.path.lexists(folder)]
    operations = folder_operations(organized, present, output, move)
    placed = {operation.source for operation in operations}
    left = [{"path": folder, "reason": scan.GONE if folder not in present else FOLDER_NOT_CLASSIFIED}
            for folder in folders if folder not in placed]
    if none_is_failure and present and not placed:
        raise CliError(ctx.out.t("no folder could be classified: the {provider} provider failed or gave no category; "
                                 "nothing was changed", provider=session.provider), MODEL_NOT_USABLE)
    return operations, left, sum(1 for entry in left if entry["reason"] != scan.GONE)


def propose_names(ctx: Context, session: EngineSession, files: list[str]) -> dict:
    bar = ctx.progress.bar("rename", len(files))
    try:
        return session.rename(files, bar)
    finally:
        bar.close()


@dataclass
class OrganizeInputs:
    """What an organize run works on, found before the model is asked anything."""
    sources: list[Path]
    output: Path
    session: EngineSession
    inventory: Any


def organize_inputs(ctx: Context) -> OrganizeInputs:
    """Checks the folders and the output, opens the model session (a missing key or address,
    or a cluster that cannot be used, fails here) and lists the files; changes nothing.
    The caller closes `session`."""
    args, out = ctx.args, ctx.out
    sources = source_folders(out, args.folders)
    output = output_folder(out, args.output or ctx.settings["output"], sources,
                           probe=not getattr(args, "dry_run", False) and not getattr(args, "estimate", False))
    plan_file(out, getattr(args, "plan_out", None))
    session = EngineSession(ctx.settings, ctx.environ, out, cluster=cluster_for(ctx))
    for source in sources:
        marker = scan.bundle_kind(str(source))
        if marker:
            out.note("note: {folder} itself looks like a project ({marker}); its files would be sorted one by one. "
                     "To sort its sub-folders as whole units instead: {program} folders {folder}", folder=source,
                     marker=marker)
    return OrganizeInputs(sources, output, session, scan.collect_files(sources, args.recursive, output))


def organize_plan(ctx: Context, inputs: OrganizeInputs):
    """Asks the model and returns (validated plan, number of failed items, where the items come from)."""
    args, session, output, inventory = ctx.args, inputs.session, inputs.output, inputs.inventory
    bundles = [path for path, _ in inventory.bundles]
    operations, left_alone, failed = [], list(inventory.left_alone), 0
    if inventory.files:
        organized, left, failed = classify_files(ctx, session, inventory.files, output)
        left_alone += left
        gone = {entry["path"] for entry in left if entry["reason"] == scan.GONE}
        present = [path for path in inventory.files if path not in gone]
        names = {}
        if args.rename:
            chosen = [path for path in present if path in classified_files(organized)]
            names = propose_names(ctx, session, chosen) if chosen else {}
        operations += file_operations(organized, present, output, args.move, names)
    if bundles:
        folder_ops, left, folder_failed = _classify_folders(ctx, session, bundles, output, args.move,
                                                            none_is_failure=False)
        operations += folder_ops
        left_alone += left
        failed += folder_failed
        if not args.no_aggregate and folder_ops:
            # Files were merged under the cap on their own; folders placed whole count too.
            operations = within_category_cap(operations, output, args.max_categories, session.merge_categories)
    plan = validated_plan(ctx, "organize", str(output), operations, left_alone, sources=inputs.sources,
                          move=args.move)
    return plan, failed, ", ".join(map(str, inputs.sources))


def organize_command(ctx: Context) -> int:
    args = ctx.args
    inputs = organize_inputs(ctx)
    try:
        if args.estimate:
            return _show_estimate(ctx, inputs.inventory.files, [path for path, _ in inputs.inventory.bundles],
                                  rename=args.rename, aggregate=not args.no_aggregate)
        if not args.dry_run:
            refuse_early_without_terminal(ctx)
            hold_folders(ctx.out, ctx.locks, [*inputs.sources, inputs.output])
            check_unfinished(ctx.out, [str(path) for path in inputs.sources] + [str(inputs.output)])
        plan, failed, origin = organize_plan(ctx, inputs)
        return present_and_apply(ctx, plan, failed, origin=origin)
    finally:
        inputs.session.close()


def folders_command(ctx: Context) -> int:
    args, out = ctx.args, ctx.out
    sources = source_folders(out, args.folders)
    output = output_folder(out, args.output or ctx.settings["output"], sources,
                           probe=not args.dry_run and not args.estimate)
    plan_file(out, args.plan_out)
    session = EngineSession(ctx.settings, ctx.environ, out)
    inventory = scan.collect_sub_folders(sources, output)
    units = [path for path, _ in inventory.bundles]
    if args.estimate:
        return _show_estimate(ctx, [], units, rename=False, aggregate=False)
    if not args.dry_run:
        refuse_early_without_terminal(ctx)
        hold_folders(out, ctx.locks, [*sources, output])
        check_unfinished(out, [str(path) for path in sources] + [str(output)])
    operations, left, failed = _classify_folders(ctx, session, units, output, args.move, none_is_failure=True) \
        if units else ([], [], 0)
    return review_and_apply(ctx, "folders", str(output), operations, inventory.left_alone + left, failed,
                            sources=sources, move=args.move)


def rename_command(ctx: Context) -> int:
    args, out = ctx.args, ctx.out
    paths = existing_paths(out, args.paths)
    plan_file(out, args.plan_out)
    session = EngineSession(ctx.settings, ctx.environ, out)
    inventory = scan.collect_rename_targets(paths)
    if args.estimate:
        return _show_estimate(ctx, inventory.files, [], rename=True, aggregate=False, rename_only=True)
    if not args.dry_run:
        refuse_early_without_terminal(ctx)
        folders = sorted({os.path.dirname(path) for path in inventory.files})
        hold_folders(out, ctx.locks, folders)
        check_unfinished(out, folders)
    left_alone = list(inventory.left_alone)
    operations: list = []
    if inventory.files:
        names = propose_names(ctx, session, inventory.files)
        operations = rename_operations(names, inventory.files)
        renamed = {operation.source for operation in operations}
        left_alone += [{"path": path, "reason": NO_NAME} for path in inventory.files if path not in renamed]
    return review_and_apply(ctx, "rename", None, operations, left_alone, 0, sources=paths, move=True)


def review_and_apply(ctx: Context, job: str, output: str | None, operations: list, left_alone: list[dict],
                     failed: int, *, sources: list, move: bool) -> int:
    """Validates the plan, shows or writes it, asks, applies it through the journal, sums up."""
    plan = validated_plan(ctx, job, output, operations, left_alone, sources=sources, move=move)
    return present_and_apply(ctx, plan, failed, origin=", ".join(map(str, sources)))


def validated_plan(ctx: Context, job: str, output: str | None, operations: list, left_alone: list[dict], *,
                   sources: list, move: bool):
    """The plan of these operations, validated; `sources` are the folders (or, for renames,
    the files and folders) it was made for."""
    from lib.plan.model import PlanError, new_plan, validate_plan

    plan = new_plan(job, output, operations, settings=plan_settings(ctx, move=move), left_alone=left_alone,
                    sources=[str(path) for path in sources])
    try:
        return validate_plan(plan, on_conflict=ctx.args.on_conflict)
    except PlanError as error:
        raise CliError(ctx.out.t("the plan was refused, nothing was changed: {error}", error=error))


def present_and_apply(ctx: Context, plan, failed: int, *, origin: str) -> int:
    from lib.plan.model import plan_to_json

    args, out = ctx.args, ctx.out
    if getattr(args, "plan_out", None):
        try:
            Path(args.plan_out).expanduser().write_text(plan_to_json(plan), encoding="utf-8")
        except OSError as error:
            raise CliError(out.t("the plan file {path} cannot be written there", path=args.plan_out) + f" ({error})")
        out.note("plan written to {path}; edit it if you like, then: {program} apply {path}", path=args.plan_out)
    planned = [operation for operation in plan.operations if operation.status == "planned"]
    verb = "rename" if plan.job == "rename" else "move" if plan.settings.get("move") else "copy"
    heading = out.t("Plan {run} ({job}, {verb}): {count} items, nothing changed yet", run=plan.run_id,
                    job=out.t(plan.job), verb=out.t(verb), count=len(planned))
    dry_run = getattr(args, "dry_run", False)
    why = getattr(args, "why", False)
    if dry_run or not planned:
        if dry_run:
            show_plan(out, plan, heading=heading, why=why)
        show_left_alone(out, plan.left_alone)
        emit_plan(out, plan)
        if not planned and not dry_run:
            out.say("Nothing to change.")
        return SOME_FAILED if failed else OK
    if not args.yes and out.is_text and on_terminal():
        show_plan(out, plan, heading=heading, rows_per_category=ROWS_BEFORE_QUESTION, why=why)
        show_left_alone(out, plan.left_alone)
    if not agreed(out, args.yes, out.t("Apply this plan ({count} items)?", count=len(planned))):
        out.say("Nothing was changed.")
        return OK
    report = apply_plan(out, plan, ctx.progress, args.on_conflict)
    show_report(out, plan, report, origin)
    show_left_alone(out, plan.left_alone)
    if out.is_text and report.done:
        show_undo_hint(out, report.run_id)
    emit_plan(out, plan, {"applied": report_document(report, plan)})
    return SOME_FAILED if failed or report.failed else OK
