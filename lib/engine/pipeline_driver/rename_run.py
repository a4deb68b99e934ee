"""The batch rename run: a new name for every file of a list, proposed on the host's worker
pool by one shared renamer, with one status line per file and the map from path to new
name as the result. No file is touched; the host applies the names.

Thread-safety: `process_one` runs on the pool's threads and shares the renamer, the
extractor and the metadata extractor class, which accept concurrent calls; the completion
callback, the one writer of the results map and the one emitter of status lines, runs
under the run's lock.
"""

import re
import threading

from lib.engine import pipeline_driver as driver_module

from .driver_log import plain_text, without_secrets
from .job_services import (
    RENAME,
    assemble_job_services,
    file_name_of,
    is_local_option,
    make_job_renamer,
    reset_circuit_breaker_quietly,
)

RENAME_SECONDS_PER_FILE = 300
SUCCESS_STATUS = "success"
UNKNOWN_ERROR = "Unknown error"

# Labels a model may put in front of the name, each removed at most once, in this order:
# a label that a later pattern uncovers is not looked for again by an earlier one.
LEADING_LABELS = tuple(re.compile(pattern, re.IGNORECASE) for pattern in (
    r"^文件名[：:]\s*", r"^新文件名[：:]\s*", r"^输出[：:]\s*",
    r"^Filename[：:]\s*", r"^Output[：:]\s*", r"^Name[：:]\s*"))
INNER_LABEL = re.compile(r"文件名[：:]")


def strip_name_labels(proposed_name):
    """The proposed name without the labels a model may have put in front of it
    ("Filename: ", "文件名：", ...); when a "文件名:" label still stands further in, only what
    follows its last occurrence. White space is stripped from both ends."""
    name = proposed_name
    for label in LEADING_LABELS:
        name = label.sub("", name, count=1)
    if "文件名：" in name or "文件名:" in name:
        name = INNER_LABEL.split(name)[-1].strip()
    return name.strip()


def rename_files(driver, filelist, status_signal):
    """New names for every file of `filelist` (a list of paths): the map from path to new
    name. One status line per file goes to `status_signal.status_changed`, and
    `thread_finished` once every file is done."""
    driver_module.log_operation("rename", f"开始批量重命名 {len(filelist)} 个文件")
    reset_circuit_breaker_quietly()

    services = assemble_job_services(driver, RENAME)
    is_local = is_local_option(driver)
    renamer = make_job_renamer(driver, services, is_local,
                               driver.options.get("pic_mode", "tesseract"))
    from lib.intelligent_analyzer import FileMetadataExtractor

    rename_results = {}
    run_lock = threading.Lock()
    # A local model server or the built-in model serves one request at a time.
    one_at_a_time = bool(is_local) or bool(driver._use_builtin_model)
    pool = driver_module.WorkerPool(max_workers=1 if one_at_a_time else driver.max_worker,
                                    name="rename")
    lang = driver.options.get("language", "chinese")
    # Status texts are Chinese only for the exact option text "chinese".
    chinese = isinstance(lang, str) and lang == "chinese"

    def metadata_of(file_path):
        # Metadata only enriches the prompt: a file without it is still renamed.
        try:
            return FileMetadataExtractor.extract_metadata(file_path)
        except Exception:
            return {}

    def process_one(file_path):
        metadata = metadata_of(file_path)
        result = renamer.rename(file_path, metadata)
        clean_name = strip_name_labels(result.new_name)
        return {
            "file_path": file_path,
            "original_name": file_name_of(file_path),
            "new_name": clean_name,
            "status": result.status,
            "error": result.error,
        }

    def emit_status(file_path, text):
        status_signal.status_changed.emit(file_path, [False, text])

    def renamed_file_status(outcome):
        succeeded = outcome["status"] == SUCCESS_STATUS
        if succeeded and outcome["new_name"] != outcome["original_name"]:
            return outcome["new_name"]
        if succeeded:
            return "未更改" if chinese else "No change"
        error = without_secrets(driver, plain_text(outcome.get("error", "")))
        return ("失败: " if chinese else "Failed: ") + error

    def failed_item_status(worker_result):
        pool_error = worker_result.error
        error = without_secrets(driver, plain_text(pool_error)) if pool_error else UNKNOWN_ERROR
        return "Error: " + error

    def on_complete(file_path, worker_result):
        with run_lock:
            if worker_result.success and worker_result.result:
                outcome = worker_result.result
                rename_results[outcome["file_path"]] = outcome["new_name"]
                emit_status(file_path, renamed_file_status(outcome))
            else:
                rename_results[file_path] = file_name_of(file_path)
                emit_status(file_path, failed_item_status(worker_result))

    pool.map(process_one, filelist, timeout_per_item=RENAME_SECONDS_PER_FILE,
             on_complete=on_complete)
    status_signal.thread_finished.emit()
    services.extractor.clear_cache()
    return rename_results
