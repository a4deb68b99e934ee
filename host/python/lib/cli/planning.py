"""Turns what the engine decided into plan operations; nothing here touches the disk.

The model's category and name texts become single path components first (a separator
inside them is a character, never a folder step); the plan's validation then makes every
component safe on every system and resolves clashes, and each of those mends is shown.
"""

from __future__ import annotations

import os
from dataclasses import replace
from pathlib import Path
from typing import Any, Callable, Mapping

from logger import redact

from lib.engine.result_accumulator import files_of
from lib.plan.model import GENERAL_SUBCATEGORY, Operation, file_target, folder_steps, target_path

_SEPARATORS = str.maketrans({"/": "_", "\\": "_", "\x00": "_"})


def component(text: Any, fallback: str) -> tuple[str, list[str]]:
    """One path component made of a model's text, and the mends it needed. A known key that a
    server echoed into its answer is masked, never written into a name."""
    raw = "" if text is None else str(text)
    cleaned = _shown(raw).translate(_SEPARATORS).strip()
    if cleaned in ("", ".", ".."):
        cleaned = fallback
    mends = [] if cleaned == raw else [f"name {_shown(raw)!r} -> {cleaned!r}"]
    return cleaned, mends


def _shown(text: Any) -> str:
    """A model's text as the plan keeps it: without any known key."""
    return redact("" if text is None else str(text), by_pattern=False)


def classified_files(organized: Any) -> dict[str, tuple[str, dict]]:
    """Path -> (category, record) for every classified file, each at most once."""
    found: dict[str, tuple[str, dict]] = {}
    categories = organized.get("categories", {}) if isinstance(organized, dict) else {}
    for category, entry in (categories or {}).items():
        for record in files_of(entry):
            found.setdefault(str(record.get("file_path", "")), (str(category), record))
    return found


def unclassified_reasons(organized: Any) -> dict[str, str]:
    records = organized.get("unclassified", []) if isinstance(organized, dict) else []
    return {str(record.get("file_path", "")): str(record.get("reason", "") or "") for record in files_of(records)}


def file_operations(organized: Any, listed: list[str], output: Path, move: bool,
                    new_names: Mapping[str, Any]) -> list[Operation]:
    """One copy or move per classified file this run listed, into OUTPUT/category/."""
    classified = classified_files(organized)
    operations = []
    # A run has a few categories and many files: each category's folder is made once.
    folders: dict[str, tuple[str, list[str], str]] = {}
    subcategories: dict[str, str] = {}
    output_text = str(output)
    for source in listed:
        if source not in classified:
            continue
        category, record = classified[source]
        if category not in folders:
            folders[category] = (*component(category, "Other"), _shown(category))
        folder, mends, shown_category = folders[category]
        subcategory = str(record.get("subcategory", "") or "")
        if subcategory not in subcategories:
            subcategories[subcategory] = _shown(subcategory)
        proposed = new_names.get(source)
        original = os.path.basename(source)
        name, name_mends = component(proposed, original) if isinstance(proposed, str) and proposed.strip() \
            else (original, [])
        operations.append(Operation(
            kind="move" if move else "copy", source=source, target=file_target(output_text, folder, name),
            category=shown_category, subcategory=subcategories[subcategory],
            confidence=_number(record.get("confidence")), reason=_shown(record.get("reason", "")),
            mends=mends + name_mends))
    return operations


def folder_operations(organized_folders: Any, listed: list[str], output: Path, move: bool) -> list[Operation]:
    """One copy or move per classified folder, where the plan puts a sorted folder
    (`lib.plan.model.folder_steps`)."""
    operations = []
    taken: set[str] = set()
    categories = organized_folders.get("categories", {}) if isinstance(organized_folders, dict) else {}
    for category, category_entry in (categories or {}).items():
        subcategories = category_entry.get("subcategories", {}) if isinstance(category_entry, dict) else {}
        for subcategory, sub_entry in (subcategories or {}).items():
            for folder in (sub_entry.get("folders", []) if isinstance(sub_entry, dict) else []):
                source = str(folder.get("folder_path", "")) if isinstance(folder, dict) else ""
                if source not in listed or source in taken:
                    continue
                taken.add(source)
                name = os.path.basename(source)
                parent, mends = component(category, "Other")
                sub_name, sub_mends = component(subcategory, GENERAL_SUBCATEGORY)
                steps = folder_steps(parent, sub_name, name)
                if len(steps) == 3:
                    mends += sub_mends
                operations.append(Operation(
                    kind="move" if move else "copy", source=source, target=target_path(str(output), *steps),
                    is_folder=True,
                    category=_shown(category), subcategory=_shown(subcategory),
                    confidence=_number(folder.get("confidence")), mends=mends))
    return operations


def rename_operations(new_names: Mapping[str, Any], listed: list[str]) -> list[Operation]:
    """One in-place rename per file whose proposed name differs from its own."""
    operations = []
    for source in listed:
        proposed = new_names.get(source)
        original = os.path.basename(source)
        if not isinstance(proposed, str) or not proposed.strip():
            continue
        name, mends = component(proposed, original)
        if name == original:
            continue
        operations.append(Operation(kind="rename", source=source, target=os.path.join(os.path.dirname(source), name),
                                    mends=mends))
    return operations


def _number(value: Any) -> float | None:
    try:
        return None if value is None else float(value)
    except (TypeError, ValueError):
        return None


def within_category_cap(operations: list[Operation], output: Path, limit: int,
                        merge: Callable[[list[str], int], Mapping[str, str]]) -> list[Operation]:
    """The operations with at most `limit` category folders in all: files were merged under
    the cap on their own, so folders placed whole may bring more. `merge(names, limit)` maps
    each folder name to the one it joins; a name it leaves out keeps its place."""
    def first_part(operation: Operation) -> str:
        return Path(operation.target).relative_to(output).parts[0]

    names = list(dict.fromkeys(first_part(operation) for operation in operations))
    if len(names) <= max(1, limit):
        return operations
    merged = merge(names, max(1, limit))
    result = []
    for operation in operations:
        name = first_part(operation)
        group, mends = component(merged.get(name, name), name)
        rest = Path(operation.target).relative_to(output / name)
        result.append(replace(operation, target=str(output / group / rest), category=_shown(group),
                              mends=operation.mends + mends))
    return result
