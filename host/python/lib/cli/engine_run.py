"""One engine driver per command: connection test, the jobs, and the signal objects the
driver emits on (from any thread).

The driver keeps the option dictionary by reference, so each job only updates the keys it
reads. What the engine adjusts (the number of parallel requests) is reported, not hidden.
"""

from __future__ import annotations

import os
import re
import time
from typing import Any, Mapping

from lib.cli.config import Settings
from lib.cli.errors import MODEL_NOT_USABLE, CliError
from lib.cli.output import Output
from lib.cli.progress import Bar
from lib.cli.providers import driver_options

# An exception text ("AIServiceError: HTTP 500 ...") as a file's reason means the request failed.
_ERROR_REASON = re.compile(r"^[A-Za-z_][\w.]*(Error|Exception|Timeout)\b|timed out|time limit", re.IGNORECASE)


def is_request_failure(reason: str) -> bool:
    return bool(_ERROR_REASON.search(reason or ""))


def kept_unless_better(proposed: Mapping[str, Any], language: str) -> dict:
    """The proposals, with the file's own name where a proposal only dresses it up: the
    renamer's fallback for a file it could not read (a kind tag in front of the old name,
    "File-DejaVuSans", "PNG-logo"), or the old name with its extension's case changed
    (README.Debian). An extension the proposal kept keeps its own case (.decTest)."""
    from lib.engine.renamer import FileRenamer, RenameConfig

    renamer = FileRenamer(None, None, RenameConfig(language="English" if language == "English" else "Chinese"))
    kept = {}
    for path, name in proposed.items():
        original = os.path.basename(path)
        if not isinstance(name, str) or not name.strip():
            kept[path] = name
            continue
        stem, extension = os.path.splitext(original)
        new_stem, new_extension = os.path.splitext(name)
        if new_extension.lower() == extension.lower():
            name = new_stem + extension
        if name.lower() == original.lower() or new_stem == renamer._generate_from_filename(stem, extension.lower()):
            name = original
        kept[path] = name
    return kept


def _detail(message: str) -> str:
    """The engine's error text without its fixed (Chinese) prefix."""
    head, separator, rest = message.partition(": ")
    return rest if separator and not head.isascii() else message


class ErrorSignal:
    def __init__(self) -> None:
        self.messages: list[str] = []

    def emit(self, message: Any = "", *rest: Any) -> None:
        self.messages.append(str(message))


class PercentSignal:
    def __init__(self, bar: Bar) -> None:
        self.bar = bar

    def emit(self, value: Any = None, *rest: Any) -> None:
        self.bar.percent(value)


class _Emitter:
    def __init__(self, handler) -> None:
        self._handler = handler

    def emit(self, *args: Any) -> None:
        self._handler(*args)


class RenameStatus:
    """The rename jobs' signal bundle: `status_changed` once per file, `thread_finished` at the end."""

    def __init__(self, bar: Bar) -> None:
        self.status_changed = _Emitter(lambda *args: bar.advance())
        self.thread_finished = _Emitter(lambda *args: None)


class EngineSession:
    def __init__(self, settings: Settings, environ: Mapping[str, str], out: Output, cluster=None) -> None:
        self.settings = settings
        self.out = out
        self.cluster = cluster  # a ClusterFanout: the files of `organize` are classified there
        self.options: dict[str, Any] = driver_options(settings, environ)
        self.options.update(language=settings["language"], params={"custom_prompt": settings["rule"] or ""},
                            filelist=[], savepath="")
        self._driver = None

    @property
    def provider(self) -> str:
        return self.settings["provider"]

    def driver(self):
        """The driver, connected and tested on first use; a CliError (exit 3) when the model is not usable."""
        if self._driver is not None:
            return self._driver
        from lib.engine.pipeline_driver import PipelineDriver

        driver = PipelineDriver(self.options)
        errors = ErrorSignal()
        if not driver.init(errors):
            detail = _detail(errors.messages[-1]) if errors.messages else ""
            raise CliError(self.out.t("the {provider} model is not usable: {detail}; nothing was changed",
                                      provider=self.provider, detail=detail), MODEL_NOT_USABLE)
        self._report_workers(driver)
        self._driver = driver
        return driver

    def _report_workers(self, driver) -> None:
        """Sets the host pool's width for the jobs and says where --workers is not what they run with."""
        from lib.engine import ai_client
        from lib.engine.worker_pool import current_job_width, prepare_for_job

        asked = self.settings["workers"]
        if asked is not None and self.provider not in ("builtin", "local"):
            driver.max_worker = asked
        # The pools may run wider than asked (the engine gives a server of your own at least
        # 4 workers); the requests that reach the server never are.
        ai_client._set_request_limit(asked if asked is not None and self.provider != "builtin" else 0)
        prepare_for_job(driver.aiinfo.get("url", ""), driver.max_worker, asked)
        if asked is None:
            return
        if self.provider == "builtin":
            self.out.note("note: --workers {asked} does not apply to the built-in model; it runs as many workers as "
                          "go fastest, up to {width} (one per core)", asked=asked,
                          width=current_job_width().in_process)
        elif self.provider == "local" and asked != driver.max_worker:
            self.out.note("note: --workers {asked}: at most {asked} requests at once go to your model server, "
                          "while the engine runs {used} workers", asked=asked, used=driver.max_worker)

    # -- jobs ------------------------------------------------------------------------------

    def organize(self, files: list[str], output: str, bar: Bar, *, match_existing: bool, aggregate: bool,
                 max_categories: int, resume: bool) -> dict:
        driver = self.driver()
        self.options.update(filelist=list(files), savepath=output, basenow=match_existing,
                            enable_aggregation=aggregate, max_categories=max_categories, _resume_checkpoint=resume)
        self._choose_checkpoint(resume)
        if self.cluster is None:
            return driver.organize(PercentSignal(bar))
        with self.cluster.serving():
            return driver.organize(PercentSignal(bar))

    def close(self) -> None:
        if self.cluster is not None:
            self.cluster.close()

    def _choose_checkpoint(self, resume: bool) -> None:
        """The checkpoint continues (with --resume) or replaces only the run of these folders and settings."""
        from lib.task_checkpoint import resumable_run, task_checkpoint

        task_checkpoint.choose_run(self.options)
        if not resume:
            return
        run = resumable_run(self.options)
        if run is None:
            self.out.note("note: no interrupted run of these folders and settings; starting afresh")
        else:
            self.out.note("note: continuing the interrupted run of {started}: {handled} of {files} files already done",
                          started=time.strftime("%Y-%m-%d %H:%M", time.localtime(run["started_at"])),
                          handled=run["handled"], files=run["files"])

    def organize_folders(self, folders: list[str], bar: Bar) -> dict:
        driver = self.driver()
        self.options.update(filelist=list(folders))
        return driver.organize_folders(PercentSignal(bar))

    def rename(self, files: list[str], bar: Bar) -> dict:
        """Path -> proposed name: the single-file job for one file, the batch job for more. A
        file keeps its own name where nothing better was found."""
        driver = self.driver()
        if len(files) == 1:
            name = driver.renameSingleFile(files[0], RenameStatus(bar), os.path.basename(files[0]))
            proposed = {files[0]: name} if name else {}
        else:
            proposed = dict(driver.rename(list(files), RenameStatus(bar)) or {})
        return kept_unless_better(proposed, self.settings["language"])

    def _client_factory(self):
        from lib.engine.ai_client import AIClientFactory, AIConfig

        info = self.driver().aiinfo
        return AIClientFactory(AIConfig(llm_type="custom", model_name=info["model"], api_base=info["url"],
                                        api_key=info["key"]))

    def _language(self) -> str:
        return "English" if self.settings["language"] == "English" else "Chinese"

    def refine(self, rule: str) -> dict:
        return dict(self.driver()._refine_prompt(self._client_factory(), rule, self._language()) or {})

    def merge_categories(self, names: list[str], limit: int) -> dict[str, str]:
        """Each of `names` -> the category it joins so that at most `limit` remain (the model's
        merge, as the files' own; the smallest fold into "Other" when it gives none)."""
        from lib.engine.category_aggregator import CategoryAggregator

        organized = {"categories": {name: {"files": [{"file_path": name, "file": name}]} for name in names},
                     "unclassified": []}
        merged = CategoryAggregator(self._client_factory(), self._language()).aggregate(organized, limit)
        return {record["file_path"]: group for group, entry in merged["categories"].items()
                for record in entry["files"]}
