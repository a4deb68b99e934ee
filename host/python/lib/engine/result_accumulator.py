"""Result records and the thread-safe collector of one file organisation run.

Organised-files map made here:
    {"categories": {name: {"files": [file record, ...]}, ...},
     "unclassified": [file record, ...]}
File record: {"file_path", "file", "category", "subcategory", "confidence"} for a
classified file, {"file_path", "file", "reason"} for one that could not be classified.
"""

from __future__ import annotations

import threading
from dataclasses import dataclass
from typing import Any, Callable, NamedTuple

from logger import logger


class RenameResult(NamedTuple):
    """One proposed name; `error` is always present so readers need no default."""

    original_path: str = ""
    original_name: str = ""
    new_name: str = ""
    status: str = ""
    error: str = ""


@dataclass
class ClassifyResult:
    """The classifier's verdict on one file or folder. An empty category means unclassified."""

    category: str = ""
    subcategory: str = ""
    confidence: float = 0.0
    reason: str = ""

    @property
    def is_classified(self) -> bool:
        return bool(self.category)


def empty_organized_files() -> dict:
    return {"categories": {}, "unclassified": []}


def classified_record(path: str, filename: str, category: str, subcategory: str, confidence: float,
                      reason: str = "") -> dict:
    """A classified file; `reason`, the model's deciding evidence, only when it gave one."""
    record = {
        "file_path": path,
        "file": filename,
        "category": category,
        "subcategory": subcategory,
        "confidence": confidence,
    }
    if reason:
        record["reason"] = reason
    return record


def unclassified_record(path: str, filename: str, reason: str) -> dict:
    return {"file_path": path, "file": filename, "reason": reason}


def organized_from_records(records: Any) -> dict:
    """The organised-files map of file records: by category, in their order."""
    result = empty_organized_files()
    for record in records:
        if record.get("category"):
            result["categories"].setdefault(record["category"], {"files": []})["files"].append(dict(record))
        else:
            result["unclassified"].append(dict(record))
    return result


def file_name_of(path: str) -> str:
    """The last component of a path written with either kind of separator."""
    return path.replace("\\", "/").rsplit("/", 1)[-1]


def files_of(entry: Any) -> list[dict]:
    """The file records of one category entry; also reads the plain-list and path-list forms."""
    if isinstance(entry, dict):
        entry = entry.get("files", [])
    if not isinstance(entry, (list, tuple)):
        return []
    records = []
    for item in entry:
        if isinstance(item, dict):
            records.append(item)
        elif isinstance(item, str):
            records.append({"file_path": item, "file": file_name_of(item)})
    return records


def _verdict_of(result: Any) -> tuple[str, str, float, str]:
    """Reads (category, subcategory, confidence, reason) from a ClassifyResult, a map or None."""
    if result is None:
        return "", "", 0.0, "no result"
    read = result.get if isinstance(result, dict) else lambda key, default=None: getattr(result, key, default)
    category = read("category", "") or ""
    subcategory = read("subcategory", "") or ""
    try:
        confidence = float(read("confidence", 0.0) or 0.0)
    except (TypeError, ValueError):
        confidence = 0.0
    reason = read("reason", "") or read("error", "") or ""
    return str(category).strip(), str(subcategory).strip(), confidence, str(reason)


class ResultAccumulator:
    """Collects handled files from many threads; reports progress and checkpoints each one.

    Every add runs under one lock, so progress counts reach the callback in order
    (1, 2, ... N) and the checkpoint sees one write at a time. Once the result has been
    collected, adds are ignored: a work item that overran its time limit may still finish
    later, after its job (and the job's progress callback) is gone.

    A checkpoint that continues an interrupted run hands over that run's records
    (`carried_over_records`): they are part of the result from the start, so the run's
    categories are aggregated over all its files, as an uninterrupted run's would be. They
    count neither as progress nor as new checkpoint records.
    """

    def __init__(
        self,
        total_files: int = 0,
        checkpoint: Any = None,
        progress_callback: Callable[[int], Any] | None = None,
    ) -> None:
        self.total_files = total_files
        self._checkpoint = checkpoint
        self._progress_callback = progress_callback
        self._lock = threading.RLock()
        self._categories: dict[str, list[dict]] = {}
        self._unclassified: list[dict] = []
        self._handled = 0
        self._collected = False
        carried_over = getattr(checkpoint, "carried_over_records", None)
        if callable(carried_over):
            earlier = organized_from_records(carried_over())
            self._categories = {name: entry["files"] for name, entry in earlier["categories"].items()}
            self._unclassified = earlier["unclassified"]

    @property
    def handled_count(self) -> int:
        with self._lock:
            return self._handled

    def add_classified(self, path: str, filename: str, result: Any) -> None:
        category, subcategory, confidence, reason = _verdict_of(result)
        if not category:
            self.add_failed(path, filename, reason or "no category")
            return
        record = classified_record(path, filename, category, subcategory, confidence, reason)
        with self._lock:
            if self._is_late(path):
                return
            self._categories.setdefault(category, []).append(record)
            self._after_add(record)

    def add_failed(self, path: str, filename: str, reason: Any) -> None:
        record = unclassified_record(path, filename, "" if reason is None else str(reason))
        with self._lock:
            if self._is_late(path):
                return
            self._unclassified.append(record)
            self._after_add(record)

    def _is_late(self, path: str) -> bool:
        if self._collected:
            logger.warning(f"[ResultAccumulator] results already collected; ignoring a late file: {path}")
        return self._collected

    def _after_add(self, record: dict) -> None:
        self._handled += 1
        if self._checkpoint is not None:
            try:
                self._checkpoint.record_processed(record)
            except Exception as error:
                logger.warning(f"[Checkpoint] could not record: {error}")
        if self._progress_callback is not None:
            try:
                self._progress_callback(self._handled)
            except Exception as error:
                logger.warning(f"[ResultAccumulator] progress callback failed: {error}")

    def get_organized_files(self) -> dict:
        with self._lock:
            self._collected = True
            return {
                "categories": {name: {"files": list(files)} for name, files in self._categories.items()},
                "unclassified": list(self._unclassified),
            }
