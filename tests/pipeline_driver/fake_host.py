"""Fake host modules for the pipeline driver's tests.

`install()` puts a fake of every host module the driver reaches into sys.modules under
the host's own names, before the engine is imported. The driver binds its load-time
names once per process, so the fakes never change identity: each one reports to the
shared controller `HOST`, which records every call (name, positional and named
arguments) and gives the answer a test asked for.

    HOST.answer("AIClientFactory.test_connectivity", (False, "timeout"))
    HOST.answer_with("FileClassifier.classify", lambda path: {...})
    HOST.fail("TaskCheckpoint.load", RuntimeError("disk"))
    HOST.calls_to("AIConfig")[0].kwargs

Answers are reset before every test (see conftest.py).
"""

import os
import sys
import threading
import types
from typing import NamedTuple


class Call(NamedTuple):
    name: str
    args: tuple
    kwargs: dict


class HostController:
    """Records the driver's calls on the fake host and answers them."""

    def __init__(self):
        self._lock = threading.Lock()
        self.reset()

    def reset(self):
        with self._lock:
            self.calls = []
            self.logs = []
            self._answers = {}
        constant.supported_extensions = set(DEFAULT_SUPPORTED_EXTENSIONS)
        local_model_state.loaded = False
        local_model_state.path = ""

    # --- answers -------------------------------------------------------------------
    def answer(self, name, value):
        self._answers[name] = lambda *args, **kwargs: value

    def answer_with(self, name, function):
        self._answers[name] = function

    def fail(self, name, error):
        def raise_error(*args, **kwargs):
            raise error

        self._answers[name] = raise_error

    # --- what the fakes call -------------------------------------------------------
    def call(self, name, /, *args, **kwargs):
        with self._lock:
            self.calls.append(Call(name, args, kwargs))
            handler = self._answers.get(name) or DEFAULT_ANSWERS.get(name)
        return handler(*args, **kwargs) if handler else None

    def log(self, level, message):
        with self._lock:
            self.logs.append((level, message))

    # --- what tests read -----------------------------------------------------------
    def calls_to(self, name):
        with self._lock:
            return [call for call in self.calls if call.name == name]

    def call_names(self):
        with self._lock:
            return [call.name for call in self.calls]

    def log_lines(self, level=None):
        with self._lock:
            return [text for lvl, text in self.logs if level is None or lvl == level]


class Record:
    """A settings record built with named fields only; keeps them in the given order."""

    def __init__(self, **fields):
        self.fields = dict(fields)
        for name, value in fields.items():
            setattr(self, name, value)
        HOST.call(type(self).__name__, **fields)

    def __repr__(self):
        return f"{type(self).__name__}({self.fields!r})"


class ModelService:
    """A host service built from the client factory, the extractor and its settings."""

    def __init__(self, client_factory, extractor, config):
        self.client_factory = client_factory
        self.extractor = extractor
        self.config = config
        HOST.call(type(self).__name__, client_factory, extractor, config)


class SignalRecorder:
    """A host signal object: remembers every emit, from whatever thread it comes."""

    def __init__(self):
        self._lock = threading.Lock()
        self.emitted = []

    def emit(self, *args):
        with self._lock:
            self.emitted.append(args)

    @property
    def values(self):
        with self._lock:
            return [args[0] if len(args) == 1 else args for args in self.emitted]


class StatusSignal:
    """The rename jobs' signal bundle: `status_changed` and `thread_finished`."""

    def __init__(self):
        self.status_changed = SignalRecorder()
        self.thread_finished = SignalRecorder()


FAKE_MODULES = {}  # every fake host module by its import name, in the order made


def _module(name, **attributes):
    module = types.ModuleType(name)
    module.__file__ = f"<fake host {name}>"
    module.__dict__.update(attributes)
    FAKE_MODULES[name] = module
    return module


def _forward(name):
    """A host function that only records its call under `name` and gives the test's answer."""
    return lambda *args, **kwargs: HOST.call(name, *args, **kwargs)


def _log_at(level):
    def log(self, message, *args, **kwargs):
        HOST.log(level, message)

    return log


# --- logger ---------------------------------------------------------------------------
class FakeLogger:
    info = _log_at("info")
    warning = _log_at("warning")
    error = _log_at("error")
    debug = _log_at("debug")
    exception = _log_at("error")


logger_module = _module("logger", logger=FakeLogger())


# --- lib.engine.ai_client -------------------------------------------------------------
class AIConfig(Record):
    pass


class AIClientFactory:
    def __init__(self, config):
        self.config = config
        HOST.call("AIClientFactory", config)

    test_connectivity = staticmethod(_forward("AIClientFactory.test_connectivity"))

    def call_with_retry(self, messages, **kwargs):
        return HOST.call("AIClientFactory.call_with_retry", messages, **kwargs)


ai_client = _module("lib.engine.ai_client", AIConfig=AIConfig, AIClientFactory=AIClientFactory)


# --- lib.engine.content_extractor -----------------------------------------------------
class ExtractorConfig(Record):
    pass


class ExtractionResult:
    def __init__(self, text="", error=None):
        self.text = text
        self.error = error


class ContentExtractor:
    def __init__(self, config):
        self.config = config
        HOST.call("ContentExtractor", config)

    def extract(self, path, **kwargs):
        return HOST.call("ContentExtractor.extract", path, **kwargs)

    def clear_cache(self):
        return HOST.call("ContentExtractor.clear_cache")


content_extractor = _module("lib.engine.content_extractor", ExtractorConfig=ExtractorConfig,
                            ContentExtractor=ContentExtractor)


# --- lib.engine.classifier ------------------------------------------------------------
class ClassifyConfig(Record):
    pass


class FolderClassification:
    def __init__(self, category, subcategory="", confidence=0.9):
        self.category = category
        self.subcategory = subcategory
        self.confidence = confidence


class FileClassifier(ModelService):
    def classify(self, path):
        return HOST.call("FileClassifier.classify", path)

    def classify_folder(self, folder_path, folder_name):
        return HOST.call("FileClassifier.classify_folder", folder_path, folder_name)


classifier = _module("lib.engine.classifier", ClassifyConfig=ClassifyConfig,
                     FileClassifier=FileClassifier)


# --- lib.engine.renamer (a fake, so driver tests do not depend on the real renamer) ------
class RenameConfig(Record):
    pass


class FileRenamer(ModelService):
    def rename(self, path, metadata):
        return HOST.call("FileRenamer.rename", path, metadata)


renamer = _module("lib.engine.renamer", RenameConfig=RenameConfig, FileRenamer=FileRenamer)


# --- lib.engine.category_aggregator -----------------------------------------------------
class CategoryAggregator:
    def __init__(self, **kwargs):
        HOST.call("CategoryAggregator", **kwargs)

    def aggregate(self, organized_files, **kwargs):
        return HOST.call("CategoryAggregator.aggregate", organized_files, **kwargs)

    def post_merge(self, organized_files):
        return HOST.call("CategoryAggregator.post_merge", organized_files)


category_aggregator = _module("lib.engine.category_aggregator",
                              CategoryAggregator=CategoryAggregator)


# --- lib.engine.result_accumulator ------------------------------------------------------
class ClassifyResult:
    def __init__(self, **fields):
        self.__dict__.update(fields)


class RenameResult:
    def __init__(self, original_path="", original_name="", new_name="", status="success",
                 error=""):
        self.original_path = original_path
        self.original_name = original_name
        self.new_name = new_name
        self.status = status
        self.error = error


class ResultAccumulator:
    """Counts handled files under its own lock and reports each count to the callback."""

    def __init__(self, *, total_files, checkpoint, progress_callback):
        HOST.call("ResultAccumulator", total_files=total_files, checkpoint=checkpoint,
                  progress_callback=progress_callback)
        self.total_files = total_files
        self.checkpoint = checkpoint
        self.progress_callback = progress_callback
        self._lock = threading.Lock()
        self.handled = 0
        self.categories = {}
        self.unclassified = []

    def _handled_one(self, path):
        self.handled += 1
        if hasattr(self.checkpoint, "record_processed"):
            self.checkpoint.record_processed(path)
        self.progress_callback(self.handled)

    def add_classified(self, path, filename, result):
        HOST.call("ResultAccumulator.add_classified", path, filename, result)
        with self._lock:
            category = result.get("category", "其他") if isinstance(result, dict) else "其他"
            self.categories.setdefault(category, []).append(
                {"file_path": path, "file": filename})
            self._handled_one(path)

    def add_failed(self, path, filename, reason):
        HOST.call("ResultAccumulator.add_failed", path, filename, reason)
        with self._lock:
            self.unclassified.append({"file_path": path, "file": filename, "reason": reason})
            self._handled_one(path)

    def get_organized_files(self):
        HOST.call("ResultAccumulator.get_organized_files")
        with self._lock:
            return {"categories": {name: list(files) for name, files in self.categories.items()},
                    "unclassified": list(self.unclassified)}


result_accumulator = _module("lib.engine.result_accumulator", ClassifyResult=ClassifyResult,
                             RenameResult=RenameResult, ResultAccumulator=ResultAccumulator)


# --- lib.engine.worker_pool: a real threaded pool ----------------------------------------
class WorkerOutcome:
    def __init__(self, success, result=None, error=""):
        self.success = success
        self.result = result
        self.error = error


class WorkerPool:
    """Runs every item on at most `max_workers` threads, each item in its own runner thread
    so an item that overruns its limit ends only itself."""

    def __init__(self, *, max_workers, name):
        HOST.call("WorkerPool", max_workers=max_workers, name=name)
        self.max_workers = max_workers
        self.name = name

    def _run_item(self, work, item, timeout):
        box = {}

        def runner():
            try:
                box["result"] = work(item)
            except BaseException as error:  # the pool contains every item's failure
                box["error"] = f"{type(error).__name__}: {error}"

        thread = threading.Thread(target=runner, daemon=True)
        thread.start()
        thread.join(timeout)
        if thread.is_alive():
            return WorkerOutcome(False, None, f"timed out after {timeout} s")
        if "error" in box:
            return WorkerOutcome(False, None, box["error"])
        return WorkerOutcome(True, box.get("result"), "")

    def map(self, work, items, timeout_per_item=None, on_complete=None):
        HOST.call("WorkerPool.map", work, items, timeout_per_item=timeout_per_item,
                  on_complete=on_complete)
        queue = list(items)
        queue_lock = threading.Lock()

        def worker():
            while True:
                with queue_lock:
                    if not queue:
                        return
                    item = queue.pop(0)
                outcome = self._run_item(work, item, timeout_per_item)
                if on_complete is not None:
                    on_complete(item, outcome)

        threads = [threading.Thread(target=worker, daemon=True)
                   for _ in range(max(1, min(self.max_workers, len(queue) or 1)))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        return None


worker_pool = _module("lib.engine.worker_pool", WorkerPool=WorkerPool, WorkerOutcome=WorkerOutcome)


# --- lib.crash_handler ------------------------------------------------------------------
crash_handler = _module("lib.crash_handler", write_crash_log=_forward("write_crash_log"),
                        log_operation=_forward("log_operation"))


# --- lib.local_model --------------------------------------------------------------------
class LocalModelState:
    loaded = False
    path = ""


local_model_state = LocalModelState()


class BuiltinModel:
    def is_loaded(self):
        return HOST.call("BuiltinModel.is_loaded")

    def get_model_path(self):
        return HOST.call("BuiltinModel.get_model_path")


local_model = _module("lib.local_model", get_local_model=lambda: HOST.call("get_local_model"),
                      test_builtin_model=lambda: HOST.call("test_builtin_model"))


# --- lib.api_manager --------------------------------------------------------------------
api_manager = _module("lib.api_manager",
                      reset_circuit_breaker=lambda: HOST.call("reset_circuit_breaker"))


# --- lib.constant -----------------------------------------------------------------------
DEFAULT_SUPPORTED_EXTENSIONS = {".pdf", ".txt", ".docx", ".xlsx", ".md", ".jpg", ".png", ".gz"}
constant = _module("lib.constant", supported_extensions=set(DEFAULT_SUPPORTED_EXTENSIONS))


# --- lib.common -------------------------------------------------------------------------
class Common:
    get_max_chars_for_user = staticmethod(_forward("Common.get_max_chars_for_user"))


common = _module("lib.common", Common=Common)


# --- lib.intelligent_analyzer -----------------------------------------------------------
class FileMetadataExtractor:
    extract_metadata = staticmethod(_forward("FileMetadataExtractor.extract_metadata"))


intelligent_analyzer = _module("lib.intelligent_analyzer",
                               FileMetadataExtractor=FileMetadataExtractor)


# --- lib.task_checkpoint ----------------------------------------------------------------
class SharedCheckpoint:
    initialize = staticmethod(_forward("task_checkpoint.initialize"))
    complete = staticmethod(_forward("task_checkpoint.complete"))

    def record_processed(self, path):
        return HOST.call("task_checkpoint.record_processed", path)


class TaskCheckpoint:
    load = staticmethod(_forward("TaskCheckpoint.load"))
    build_partial_result = staticmethod(_forward("TaskCheckpoint.build_partial_result"))


task_checkpoint = _module("lib.task_checkpoint", task_checkpoint=SharedCheckpoint(),
                          TaskCheckpoint=TaskCheckpoint,
                          merge_organized_results=_forward("merge_organized_results"))


# --- lib.ai (the folder mover) ------------------------------------------------------------
ai = _module("lib.ai", move_or_copy_folders=_forward("move_or_copy_folders"))


# --- lib.engine.template_forge ------------------------------------------------------------
class TemplateForge:
    refine_user_prompt = staticmethod(_forward("TemplateForge.refine_user_prompt"))


template_forge = _module("lib.engine.template_forge", TemplateForge=TemplateForge)


# --- chat message kinds (LangChain's classic schema module) ----------------------------------
class ChatMessage:
    def __init__(self, *, content):
        self.content = content

    def __eq__(self, other):
        return type(self) is type(other) and self.content == other.content

    def __repr__(self):
        return f"{type(self).__name__}(content={self.content!r})"


class SystemMessage(ChatMessage):
    pass


class HumanMessage(ChatMessage):
    pass


langchain = _module("langchain", __path__=[])
langchain_schema = _module("langchain.schema", SystemMessage=SystemMessage,
                           HumanMessage=HumanMessage)


DEFAULT_ANSWERS = {
    "AIClientFactory.test_connectivity": lambda *args, **kwargs: (True, "ok"),
    "AIClientFactory.call_with_retry": lambda *args, **kwargs: "",
    "ContentExtractor.extract": lambda *args, **kwargs: ExtractionResult("content"),
    "FileClassifier.classify": lambda path: {"category": "文档"},
    "FileClassifier.classify_folder": lambda path, name: FolderClassification("Docs"),
    "FileRenamer.rename": lambda path, metadata: RenameResult(
        original_path=path, original_name=os.path.basename(path),
        new_name=os.path.basename(path), status="success"),
    "CategoryAggregator.aggregate": lambda organized, **kwargs: organized,
    "CategoryAggregator.post_merge": lambda organized: organized,
    "get_local_model": lambda: BuiltinModel(),
    "BuiltinModel.is_loaded": lambda: local_model_state.loaded,
    "BuiltinModel.get_model_path": lambda: local_model_state.path,
    "test_builtin_model": lambda: (True, "ready"),
    "Common.get_max_chars_for_user": lambda *args, **kwargs: 3000,
    "FileMetadataExtractor.extract_metadata": lambda *args, **kwargs: {},
    "TaskCheckpoint.load": lambda *args, **kwargs: None,
    "TaskCheckpoint.build_partial_result": lambda data: {"categories": {}, "unclassified": []},
    "merge_organized_results": lambda old, new: {
        "categories": {**old.get("categories", {}), **new.get("categories", {})},
        "unclassified": old.get("unclassified", []) + new.get("unclassified", [])},
    "move_or_copy_folders": lambda *args, **kwargs: {"moved": []},
    "TemplateForge.refine_user_prompt": lambda *args, **kwargs: ("system prompt", "user prompt"),
}

HOST = HostController()


def install(skip=()):
    """Puts the fakes into sys.modules (all but the names in `skip`) and onto their parent
    packages, so both `import a.b` and `from a import b` find them."""
    import lib.engine  # the real packages, which hold the engine's extension modules

    for name, module in FAKE_MODULES.items():
        if name in skip:
            continue
        sys.modules[name] = module
        parent_name, _, child = name.rpartition(".")
        parent = sys.modules.get(parent_name)
        if parent is not None:
            setattr(parent, child, module)
