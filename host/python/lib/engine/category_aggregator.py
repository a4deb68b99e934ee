"""Merges the categories of an organisation run into fewer, broader ones.

The model proposes the merge plan; the plan is checked against the real category
names, and any category it forgets keeps its own place, so no file is ever dropped.
Without a usable plan, or when the plan still leaves too many categories, the smallest
categories are folded into one "Other" category instead.

Inputs are never changed; every call returns a fresh organised-files map.
"""

from __future__ import annotations

from typing import Any

from lib.ai import safe_component
from lib.engine.classifier import ask_model, parse_json_object
from lib.engine.result_accumulator import empty_organized_files, files_of
from logger import logger

_OTHER_NAME = {"English": "Other", "Chinese": "其他"}


def _normalized(name: str) -> str:
    return " ".join(str(name).split()).casefold()


class CategoryAggregator:
    def __init__(self, client_factory: Any = None, language: str = "Chinese") -> None:
        self.client_factory = client_factory
        self.language = language if language == "English" else "Chinese"

    def post_merge(self, organized_files: Any) -> dict:
        """Joins categories whose names differ only in case or blanks; drops duplicate files."""
        categories, unclassified = _read(organized_files)
        groups: dict[str, list[str]] = {}
        for name in categories:
            groups.setdefault(_normalized(name), []).append(name)
        merged: dict[str, list[dict]] = {}
        for names in groups.values():
            # The spelling that holds the most files names the group; ties go to the first.
            keeper = max(names, key=lambda name: len(categories[name]))
            merged[keeper] = [record for name in names for record in categories[name]]
        return _build(merged, unclassified)

    def aggregate(self, organized_files: Any, max_categories: int = 8) -> dict:
        """At most `max_categories` categories (at least one), merged by the model's plan."""
        tidied = self.post_merge(organized_files)
        limit = max(1, int(max_categories))
        categories = {name: files_of(entry) for name, entry in tidied["categories"].items()}
        if len(categories) <= limit:
            return tidied
        # In name order: the order files happened to be classified in must not change the merge.
        plan = self._ask_plan(sorted(categories), limit)
        merged = _apply_plan(categories, plan) if plan else categories
        if len(merged) > limit:
            merged = self._fold_smallest(merged, limit)
        logger.info(f"[CategoryAggregator] categories merged {len(categories)} -> {len(merged)}")
        return _build(merged, tidied["unclassified"])

    def _ask_plan(self, names: list[str], limit: int) -> dict | None:
        if self.client_factory is None:
            return None
        try:
            from lib.engine.template_forge import TemplateForge

            prompt_pair = TemplateForge.aggregate_categories(names, self.language, limit)
            answer = ask_model(self.client_factory, prompt_pair)
        except Exception as error:
            logger.warning(f"[CategoryAggregator] merge request failed: {type(error).__name__}: {error}")
            return None
        data = parse_json_object(answer, "aggregation_plan")
        plan = data.get("aggregation_plan") if data else None
        if not isinstance(plan, dict):
            logger.warning("[CategoryAggregator] merge plan unreadable; merging by default")
            return None
        return plan

    def _fold_smallest(self, categories: dict[str, list[dict]], limit: int) -> dict[str, list[dict]]:
        """Keeps the limit-1 largest categories and folds all others into "Other"."""
        other = _OTHER_NAME[self.language]
        order = list(categories)
        # A stable sort: equal sizes keep their first-seen order.
        by_size = sorted(order, key=lambda name: -len(categories[name]))
        kept = [name for name in by_size if name != other][: limit - 1]
        folded = {name: list(categories[name]) for name in kept}
        rest = [name for name in order if name not in folded]
        folded[other] = [_moved(record, name, other) for name in rest for record in categories[name]]
        return folded


def _read(organized_files: Any) -> tuple[dict[str, list[dict]], list]:
    if not isinstance(organized_files, dict):
        return {}, []
    categories = {}
    for name, entry in (organized_files.get("categories") or {}).items():
        records = files_of(entry)
        if records:
            categories[str(name)] = records
    return categories, list(organized_files.get("unclassified") or [])


def _build(categories: dict[str, list[dict]], unclassified: list) -> dict:
    result = empty_organized_files()
    seen: set = set()
    for name, records in categories.items():
        kept = []
        for record in records:
            path = record.get("file_path")
            if path in seen:
                continue
            seen.add(path)
            kept.append(dict(record))
        if kept:
            result["categories"][name] = {"files": kept}
    result["unclassified"] = [
        dict(record) if isinstance(record, dict) else record
        for record in unclassified
        if not (isinstance(record, dict) and record.get("file_path") in seen)
    ]
    return result


def _moved(record: dict, old_category: str, new_category: str) -> dict:
    moved = dict(record)
    if old_category != new_category:
        moved["category"] = new_category
        moved.setdefault("original_category", old_category)
    return moved


def _apply_plan(categories: dict[str, list[dict]], plan: dict) -> dict[str, list[dict]]:
    """The categories regrouped by the plan; names the plan leaves out stay as they are."""
    by_normalized = {_normalized(name): name for name in categories}
    owner: dict[str, str] = {}
    for broad, members in plan.items():
        broad_name = safe_component(broad, "")
        if not broad_name or not isinstance(members, list):
            continue
        for member in members:
            old = by_normalized.get(_normalized(member)) if isinstance(member, str) else None
            if old is not None and old not in owner:
                owner[old] = broad_name
    merged: dict[str, list[dict]] = {}
    for name, records in categories.items():
        target = owner.get(name, name)
        merged.setdefault(target, []).extend(_moved(record, name, target) for record in records)
    return merged
