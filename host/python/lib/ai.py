"""Moving or copying sorted folders into place, and the safe path component shared with the
classifier and the aggregator.

Nothing is ever overwritten: when a target name is taken, the plan's validation picks the
next free name with a suffix " (2)", " (3)", ... The folders move through a validated plan and the
apply journal (`lib.plan.model`, `lib.plan.journal`), so a run can be undone. Category and folder names come from a model (or a
host that edited the map), so each is reduced to one safe path component first.
"""

from __future__ import annotations

import re
from pathlib import Path
from typing import Any, Callable

from lib.plan.journal import Journal
from lib.plan.model import GENERAL_SUBCATEGORY, Operation, folder_target, is_inside, new_plan, real_location
from logger import logger

_UNSAFE_CHARS = re.compile(r'[\x00-\x1f\x7f<>:"/\\|?*]')
_MAX_COMPONENT_CHARS = 120
_RESERVED_WINDOWS_NAMES = {"con", "prn", "aux", "nul"} | {f"{p}{n}" for p in ("com", "lpt") for n in range(1, 10)}


def safe_component(name: Any, fallback: str = "Unnamed") -> str:
    """One path component: no separators, no control or reserved characters, no leading dots."""
    text = _UNSAFE_CHARS.sub("_", "" if name is None else str(name))
    text = " ".join(text.split()).strip(". ")
    if len(text) > _MAX_COMPONENT_CHARS:
        text = text[:_MAX_COMPONENT_CHARS].rstrip(". ")
    if not text or text.lower().split(".")[0] in _RESERVED_WINDOWS_NAMES:
        return fallback if not text else f"_{text}"
    return text


def _is_inside(path: Path, folder: Path) -> bool:
    """True when `path` is `folder` itself or lies somewhere below it (links resolved)."""
    return is_inside(str(path.resolve()), str(folder.resolve()))


def _folder_entries(organized_folders: Any) -> list[tuple[str, str, dict]]:
    entries = []
    categories = organized_folders.get("categories", {}) if isinstance(organized_folders, dict) else {}
    for category, category_entry in (categories or {}).items():
        subcategories = category_entry.get("subcategories", {}) if isinstance(category_entry, dict) else {}
        for subcategory, sub_entry in (subcategories or {}).items():
            folders = sub_entry.get("folders", []) if isinstance(sub_entry, dict) else []
            for folder in folders or []:
                if isinstance(folder, dict):
                    entries.append((str(category), str(subcategory), folder))
    return entries


def move_or_copy_folders(
    organized_folders: Any = None,
    output_base_dir: Any = None,
    is_copy: bool = False,
    progress_callback: Callable[[int], Any] | None = None,
) -> dict:
    """Places every listed folder where the plan puts a sorted folder
    (`lib.plan.model.folder_steps`: output/category/subcategory/name, without the subcategory
    step when it is "general" or the folder's own name).

    Returns {"total", "succeeded", "failed", "operation", "results"}; each result holds
    "source", "target" (empty when nothing was placed), "status" ("success" or "error")
    and "error".
    """
    entries = _folder_entries(organized_folders)
    operation = "copy" if is_copy else "move"
    results: list[dict] = []
    base = Path(str(output_base_dir)) if output_base_dir not in (None, "") else None
    finished = 0

    def report(done: int) -> None:
        if progress_callback is None:
            return
        try:
            progress_callback(int(done * 100 / len(entries)) if entries else 100)
        except Exception as error:
            logger.warning(f"[FolderMover] progress callback failed: {error}")

    # Each folder is checked on its own first, so one bad entry fails alone; the rest go
    # through one validated plan and its journal, which gives the final free names.
    planned: list[tuple[dict, Operation]] = []
    for category, subcategory, folder in entries:
        source = Path(str(folder.get("folder_path", "")))
        outcome = {"source": str(source), "target": "", "status": "error", "error": ""}
        results.append(outcome)
        try:
            if base is None:
                raise ValueError("no output folder given")
            if not str(folder.get("folder_path", "")) or not source.is_dir():
                raise FileNotFoundError(f"source folder not found: {source}")
            if _is_inside(base, source):
                raise ValueError(f"the output folder lies inside the source folder {source}")
            if _is_inside(source, base):
                raise ValueError(f"the source folder {source} lies inside the output folder")
            name = safe_component(folder.get("folder_name") or source.name, "folder")
            target = folder_target(str(base.absolute()), safe_component(category, "Other"),
                                   safe_component(subcategory, GENERAL_SUBCATEGORY), name)
            planned.append((outcome, Operation(operation, str(source.absolute()), target,
                                               is_folder=True, category=str(category), subcategory=str(subcategory))))
        except Exception as error:
            outcome["error"] = f"{type(error).__name__}: {error}"
            logger.error(f"[FolderMover] {operation} failed for {source}: {error}")
            finished += 1
            report(finished)
    if planned:
        _apply_folder_plan(planned, str(base.absolute()), lambda done, total: report(finished + done))
    if not entries:
        report(0)
    succeeded = sum(1 for result in results if result["status"] == "success")
    return {
        "total": len(results),
        "succeeded": succeeded,
        "failed": len(results) - succeeded,
        "operation": operation,
        "results": results,
    }


def _apply_folder_plan(planned: list[tuple[dict, Operation]], output: str, progress: Callable[[int, int], Any]) -> None:
    """Applies the folder moves through the journal and fills in each outcome."""
    outcomes = {real_location(operation.source): outcome for outcome, operation in planned}
    try:
        with Journal() as journal:
            applied = journal.apply(new_plan("folders", output, [operation for _, operation in planned]), progress)
    except Exception as error:  # the whole plan was refused, or the journal cannot be opened
        for outcome in outcomes.values():
            outcome["error"] = f"{type(error).__name__}: {error}"
        logger.error(f"[FolderMover] nothing placed: {error}")
        return
    for operation in applied.done:
        outcomes[operation.source].update(target=operation.target, status="success")
    for operation in applied.skipped:
        outcomes[operation.source]["error"] = "skipped: " + "; ".join(operation.mends)
    for operation, message in applied.failed:
        outcomes[operation.source]["error"] = message
