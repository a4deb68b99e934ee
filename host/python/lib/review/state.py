"""What one review session knows: the plan as made, the person's corrections, and the runs
it applied. Every correction is turned back into wanted targets and the whole plan goes
through the plan module's validation again, so the page shows exactly the names, mends and
skips that `apply` would use.

Thread-safety: every public method takes the session's lock; the page's requests, the
planning thread and the apply thread may call them at once. Waiters for a change use
`wait_for_change`.
"""

from __future__ import annotations

import dataclasses
import os
import threading
import time
from typing import Any, Callable

from lib.cli.messages import translate
from lib.plan.view import report_document
from lib.plan.model import Plan, PlanError, new_run_id, plan_to_json, target_path, validate_plan

PHASES = ("planning", "ready", "applying", "applied", "undoing", "failed")


class EditRefused(ValueError):
    """A correction the page asked for that does not fit the plan (unknown item or folder)."""


@dataclasses.dataclass
class _Shown:
    target: str
    status: str
    mends: list[str]


class ReviewState:
    def __init__(self, on_conflict: str = "rename", journal_factory: Callable[[], Any] | None = None,
                 language: str = "English") -> None:
        self._language = language
        self._lock = threading.RLock()
        self._changed = threading.Condition(self._lock)
        self._on_conflict = on_conflict
        self._journal_factory = journal_factory or _default_journal
        self.version = 0
        self._closed = False
        self.phase = "planning"
        self.progress: dict = {}
        self.applying: dict = {}
        self.error = ""  # why planning, applying or undoing failed
        self.problem = ""  # why the corrected plan cannot be applied as it is
        self.report: dict | None = None
        self.last_run: str | None = None
        self.message = ""
        self.worker: threading.Thread | None = None  # the apply or undo under way
        self._base: Plan | None = None
        self._wanted: list[str] = []
        self._excluded: set[int] = set()
        self._shown: list[_Shown] = []
        self._current: Plan | None = None  # validated, without the excluded items
        self._current_ids: list[int] = []

    # -- publishing --------------------------------------------------------------------------

    def _publish(self) -> None:
        self.version += 1
        self._changed.notify_all()

    def close(self) -> None:
        """Ends every wait for a change at once: the page is not served any more."""
        with self._changed:
            self._closed = True
            self._changed.notify_all()

    def wait_for_change(self, seen: int, timeout: float) -> int:
        with self._changed:
            self._changed.wait_for(lambda: self.version != seen or self._closed, timeout)
            return self.version

    def snapshot(self) -> dict:
        with self._lock:
            return {"version": self.version, "phase": self.phase, "progress": self.progress,
                    "applying": self.applying, "error": self.error, "problem": self.problem,
                    "report": self.report, "last_run": self.last_run, "message": self.message}

    def set_progress(self, label: str, done: int, total: int, rate: float, left: float | None) -> None:
        with self._lock:
            self.progress = {"label": label, "done": done, "total": total, "rate": round(rate, 2),
                             "left": None if left is None else int(left)}
            self._publish()

    def fail(self, error: str) -> None:
        with self._lock:
            self.phase, self.error = "failed", error
            self._publish()

    # -- the plan ----------------------------------------------------------------------------

    def set_plan(self, plan: Plan) -> None:
        """The validated plan the page starts from."""
        with self._lock:
            self._base = plan
            self._wanted = [operation.target for operation in plan.operations]
            self._shown = [_Shown(operation.target, operation.status, list(operation.mends))
                           for operation in plan.operations]
            self._excluded = set()
            self._revalidate()
            self.phase = "ready"
            self._publish()

    @property
    def plan(self) -> Plan | None:
        return self._base

    def _trial(self, wanted: list[str], excluded: set[int]) -> tuple[Plan, list[int]]:
        """The plan the corrections describe, validated: an item left as planned keeps its
        status and notes; a corrected one is placed afresh."""
        assert self._base is not None
        operations, ids = [], []
        for index, operation in enumerate(self._base.operations):
            if index in excluded:
                continue
            if wanted[index] != operation.target:
                operation = dataclasses.replace(operation, target=wanted[index], status="planned", mends=[])
            operations.append(operation)
            ids.append(index)
        return validate_plan(dataclasses.replace(self._base, operations=operations),
                             on_conflict=self._on_conflict), ids

    def _revalidate(self) -> None:
        try:
            current, ids = self._trial(self._wanted, self._excluded)
        except PlanError as error:
            self.problem = str(error)
            self._current = None
            return
        self.problem = ""
        self._current, self._current_ids = current, ids
        for index, operation in zip(ids, current.operations):
            self._shown[index] = _Shown(operation.target, operation.status, list(operation.mends))

    def _folder_of(self, target: str) -> str:
        assert self._base is not None
        if self._base.output:
            return os.path.relpath(os.path.dirname(target), self._base.output)
        return os.path.dirname(target)

    def _item(self, index: int) -> dict:
        assert self._base is not None
        operation, shown = self._base.operations[index], self._shown[index]
        excluded = index in self._excluded
        return {"id": index, "source": operation.source, "name": os.path.basename(shown.target),
                "folder": self._folder_of(shown.target), "confidence": operation.confidence,
                "reason": operation.reason, "category": operation.category, "is_folder": operation.is_folder,
                "kind": operation.kind, "mends": self._mends(shown.mends),
                "status": "excluded" if excluded else shown.status, "edited": self._wanted[index] != operation.target}

    def _mends(self, mends: list[str]) -> list[str]:
        return [translate(mend, self._language) for mend in mends]

    def view(self) -> dict:
        """The plan as the page shows it: items in plan order and the folders with their counts."""
        with self._lock:
            if self._base is None:
                return {"items": [], "folders": [], "output": None, "job": None, "problem": ""}
            items = [self._item(index) for index in range(len(self._base.operations))]
            counts: dict[str, int] = {}
            for item in items:
                counts[item["folder"]] = counts.get(item["folder"], 0) + (item["status"] == "planned")
            folders = [{"folder": folder, "count": counts[folder]} for folder in sorted(counts)]
            return {"items": items, "folders": folders, "output": self._base.output, "job": self._base.job,
                    "run_id": self._base.run_id, "problem": self.problem,
                    "to_apply": sum(item["status"] == "planned" for item in items),
                    "can_move": self._base.output is not None}

    # -- corrections -------------------------------------------------------------------------

    def _require_ready(self) -> None:
        if self._base is None or self.phase != "ready":
            raise EditRefused("the plan cannot be changed now")

    def _ids(self, ids: Any) -> list[int]:
        assert self._base is not None
        if not isinstance(ids, list) or not ids:
            raise EditRefused("no items given")
        count = len(self._base.operations)
        if not all(isinstance(index, int) and not isinstance(index, bool) and 0 <= index < count for index in ids):
            raise EditRefused("unknown item")
        return ids

    def _folder_path(self, folder: Any) -> str:
        """The absolute folder an item goes to: a folder of the plan as the page names it, or a
        new one, which stays a single folder however it is spelt (validation mends it)."""
        assert self._base is not None and self._base.output is not None
        if not isinstance(folder, str) or not folder.strip():
            raise EditRefused("a folder needs a name")
        known = {self._folder_of(shown.target) for shown in self._shown}
        if folder in known:
            return os.path.normpath(os.path.join(self._base.output, folder))
        return target_path(self._base.output, folder)

    def _name_wanted(self, index: int, name: Any) -> str:
        if not isinstance(name, str):
            raise EditRefused("a name must be text")
        return target_path(os.path.dirname(self._shown[index].target), name)

    def move(self, ids: Any, folder: Any) -> None:
        with self._lock:
            self._require_ready()
            if self._base.output is None:
                raise EditRefused("renames stay in their folders")
            parent = self._folder_path(folder)
            for index in self._ids(ids):
                self._wanted[index] = os.path.join(parent, os.path.basename(self._shown[index].target))
            self._changed_plan()

    def rename_folder(self, old: Any, new: Any) -> None:
        with self._lock:
            self._require_ready()
            if self._base.output is None:
                raise EditRefused("renames stay in their folders")
            members = [index for index, shown in enumerate(self._shown) if self._folder_of(shown.target) == old]
            if not members:
                raise EditRefused("unknown folder")
            if not isinstance(new, str) or not new.strip():
                raise EditRefused("a folder needs a name")
            parent = target_path(self._base.output, new)
            for index in members:
                self._wanted[index] = os.path.join(parent, os.path.basename(self._shown[index].target))
            self._changed_plan()

    def rename_item(self, index: Any, name: Any) -> None:
        with self._lock:
            self._require_ready()
            (index,) = self._ids([index])
            self._wanted[index] = self._name_wanted(index, name)
            self._changed_plan()

    def exclude(self, ids: Any, excluded: bool) -> None:
        with self._lock:
            self._require_ready()
            chosen = set(self._ids(ids))
            self._excluded = self._excluded | chosen if excluded else self._excluded - chosen
            self._changed_plan()

    def check_name(self, index: Any, name: Any) -> dict:
        """What a name typed for an item would become, with the mends, without keeping it."""
        with self._lock:
            self._require_ready()
            (index,) = self._ids([index])
            wanted = list(self._wanted)
            wanted[index] = self._name_wanted(index, name)
            try:
                trial, ids = self._trial(wanted, self._excluded - {index})
            except PlanError as error:
                return {"name": "", "mends": [], "status": "refused", "problem": str(error)}
            operation = trial.operations[ids.index(index)]
            return {"name": os.path.basename(operation.target), "mends": self._mends(operation.mends),
                    "status": operation.status, "problem": ""}

    def _changed_plan(self) -> None:
        self._revalidate()
        self.message = ""
        self._publish()

    def plan_file(self) -> str:
        """The corrected plan as a plan file that `file-tidy apply` takes."""
        with self._lock:
            if self._current is None:
                raise EditRefused(self.problem or "there is no plan yet")
            return plan_to_json(self._current)

    # -- runs --------------------------------------------------------------------------------

    def start_apply(self) -> threading.Thread:
        with self._lock:
            self._require_ready()
            if self._current is None:
                raise EditRefused(self.problem)
            plan = dataclasses.replace(self._current, run_id=new_run_id(), created_at=time.time())
            self.phase, self.error, self.report = "applying", "", None
            self.applying = {"done": 0, "total": len(plan.operations)}
            self._publish()
            self.worker = _started(lambda: self._apply(plan))
            return self.worker

    def _apply(self, plan: Plan) -> None:
        def progress(done: int, total: int) -> None:
            with self._lock:
                self.applying = {"done": done, "total": total}
                self._publish()

        try:
            with self._journal_factory() as journal:
                report = journal.apply(plan, progress=progress, on_conflict=self._on_conflict)
        except Exception as error:  # a refused plan or a journal failure: the page says it, nothing else stops
            with self._lock:
                self.phase, self.error = "ready", _one_line(error)
                self._revalidate()
                self._publish()
            return
        with self._lock:
            self.report = report_document(report, plan)
            self.last_run = report.run_id
            self.phase = "applied"
            self._publish()

    def start_undo(self, run_id: Any) -> threading.Thread:
        with self._lock:
            if not isinstance(run_id, str) or not run_id:
                raise EditRefused("no run given")
            if self.phase in ("planning", "applying", "undoing"):
                raise EditRefused("wait until the current step has finished")
            before, self.phase, self.error = self.phase, "undoing", ""
            self._publish()
            self.worker = _started(lambda: self._undo(run_id, before))
            return self.worker

    def _undo(self, run_id: str, before: str) -> None:
        try:
            with self._journal_factory() as journal:
                report = journal.undo(run_id)
        except Exception as error:  # refused (a file appeared since) or unknown run: nothing was undone
            with self._lock:
                self.phase, self.error = before, _one_line(error)
                self._publish()
            return
        with self._lock:
            self.message = f"undone:{run_id}:{len(report.done)}:{len(report.failed)}"
            if before == "applied" and run_id == self.last_run:
                self.phase, self.report = "ready", None
            else:
                self.phase = before
            if self.phase == "ready":
                self._revalidate()
            self._publish()

    def history(self, limit: int = 30) -> list[dict]:
        with self._journal_factory() as journal:
            runs = journal.history(limit)
        return [{"run_id": run.run_id, "job": run.job, "started_at": run.started_at, "state": run.state,
                 "output": run.output, "operations": run.operations, "done": run.done, "failed": run.failed,
                 "undoable": run.state in ("applied", "failed-partly")} for run in runs]


def _default_journal():
    from lib.plan.journal import Journal

    return Journal()


def _one_line(error: BaseException) -> str:
    text = str(error).strip().strip("'\"") or type(error).__name__
    return text.splitlines()[0]


def _started(work: Callable[[], None]) -> threading.Thread:
    thread = threading.Thread(target=work, name="review-step", daemon=True)
    thread.start()
    return thread
