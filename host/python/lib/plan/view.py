"""How a plan, its outcome and what was left alone are shown: a table grouped by category
for people, JSON or JSON lines for scripts."""

from __future__ import annotations

import json
import os
from collections import Counter
from dataclasses import asdict
from typing import Any

from lib.cli.messages import translate
from lib.cli.output import Output
from lib.plan.model import plan_summary, plan_to_json

_SHOWN_PER_REASON = 20
_VERBS = {"copy": "Copied", "move": "Moved", "rename": "Renamed"}


def _folder_of(plan, operation) -> str:
    """The folder an item lands in, as it will be named on disk (relative to the output), rather
    than the model's raw category text, which may hold characters the validation replaced."""
    if plan.output:
        return os.path.relpath(os.path.dirname(operation.target), plan.output)
    return os.path.dirname(operation.source)


def _grouped(plan, operations) -> dict[str, list]:
    groups: dict[str, list] = {}
    for operation in operations:
        groups.setdefault(_folder_of(plan, operation), []).append(operation)
    return groups


def _confidence(operation) -> str:
    return "" if operation.confidence is None else f"{operation.confidence:.2f}"


def show_plan(out: Output, plan, *, heading: str, rows_per_category: int | None = None, why: bool = False) -> None:
    """The plan as a table grouped by category; before the question, only the first rows of each.
    With `why`, each row's reason (the model's deciding evidence) below it."""
    if not out.is_text:
        return
    out.line(heading)
    for category, operations in sorted(_grouped(plan, plan.operations).items()):
        out.say("{category}: {count}", category=category, count=len(operations))
        width = min(60, max(len(operation.source) for operation in operations))
        hidden = operations[rows_per_category:] if rows_per_category is not None else []
        for operation in operations[:rows_per_category]:
            status = "" if operation.status == "planned" else "  [" + out.t(
                "skip: the same content is already there or the name is taken") + "]"
            confidence = _confidence(operation)
            out.line(f"  {operation.source:<{width}} -> {operation.target}"
                     + (f"  ({confidence})" if confidence else "") + status)
            if why and operation.reason:
                out.line("      " + out.t("why: {reason}", reason=operation.reason))
            for mend in operation.mends:
                out.line("      " + out.t("mended: {mend}", mend=translate(mend, out.language)))
        if hidden:
            mended = sum(1 for operation in hidden if operation.mends)
            out.say("  ... and {more} more ({mended} of them mended; --dry-run shows every row)", more=len(hidden),
                    mended=mended)


def show_left_alone(out: Output, left_alone: list[dict]) -> None:
    if not out.is_text or not left_alone:
        return
    out.say("Left alone: {count}", count=len(left_alone))
    by_reason: dict[str, list[str]] = {}
    for entry in left_alone:
        detail = entry.get("detail")
        by_reason.setdefault(entry["reason"], []).append(entry["path"] + (f" ({detail})" if detail else ""))
    for reason, paths in by_reason.items():
        out.line(f"  {translate(reason, out.language)}: {len(paths)}")
        for path in paths[:_SHOWN_PER_REASON]:
            out.line(f"    {path}")
        if len(paths) > _SHOWN_PER_REASON:
            out.say("    ... and {more} more", more=len(paths) - _SHOWN_PER_REASON)


def plan_document(plan, extra: dict | None = None) -> dict:
    return {"plan": json.loads(plan_to_json(plan)), "summary": plan_summary(plan), **(extra or {})}


def plan_lines(plan, extra: dict | None = None) -> list[dict]:
    lines: list[dict] = [{"type": "operation", **asdict(operation)} for operation in plan.operations]
    lines += [{"type": "left_alone", **entry} for entry in plan.left_alone]
    lines.append({"type": "summary", "run_id": plan.run_id, "job": plan.job, **plan_summary(plan), **(extra or {})})
    return lines


def emit_plan(out: Output, plan, extra: dict | None = None) -> None:
    """The plan for scripts (json: one document; jsonl: one object per operation, then a summary)."""
    if out.format == "json":
        out.document(plan_document(plan, extra))
    elif out.format == "jsonl":
        out.document(plan_lines(plan, extra))


def report_document(report, plan=None) -> dict:
    """What an apply, undo or recovery did; with the plan, also how many items each folder got."""
    document = {
        "run_id": report.run_id,
        "done": len(report.done),
        "skipped": len(report.skipped),
        "failed": [{"source": operation.source, "error": error} for operation, error in report.failed],
        "fell_back_to_copy": report.fell_back_to_copy,
    }
    if plan is not None:
        document["per_folder"] = dict(Counter(_folder_of(plan, operation) for operation in report.done))
    return document


def show_report(out: Output, plan, report, origin: str) -> None:
    if not out.is_text:
        return
    kinds = Counter(operation.kind for operation in report.done)
    verb = _VERBS.get(kinds.most_common(1)[0][0] if kinds else plan.operations[0].kind if plan.operations else "copy")
    if plan.output:
        message, where = verb + " {count} items from {origin} into {output} (run {run}):", plan.output
    else:  # renames stay in their folders
        message = verb + " {count} items in {output} (run {run}):"
        where = ", ".join(sorted({os.path.dirname(operation.source) for operation in plan.operations})) or origin
    out.say(message, count=len(report.done), origin=origin, output=where, run=report.run_id)
    for folder, count in sorted(Counter(_folder_of(plan, operation) for operation in report.done).items()):
        out.line(f"  {folder}/: {count}")
    if report.fell_back_to_copy:
        out.say("  {count} moves crossed file systems: copied, checked, then the source removed",
                count=report.fell_back_to_copy)
    if report.skipped:
        out.say("Skipped: {count} (the same content is already there, or the name is taken)",
                count=len(report.skipped))
    for operation, error in report.failed:
        out.error(out.t("could not place {source}: {error}", source=operation.source, error=error))


def show_undo_hint(out: Output, run_id: str) -> None:
    out.say("To undo: {program} undo {run}", run=run_id)


def history_rows(runs) -> list[dict[str, Any]]:
    return [asdict(run) for run in runs]
