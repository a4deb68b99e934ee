"""The folder organisation run and the move or copy of its folders.

`organize_folders` classifies whole folders by their path and name on the host's worker
pool and gathers the answers into the map category -> subcategory -> folders; nothing is
moved. `execute_folder_operations` hands that map to the host's folder mover and relays the
mover's progress to the host's signal.

Thread-safety: `process_folder` runs on the pool's threads and only reads; the completion
callback, the one writer of the run's count and map, runs under the run's lock.
"""

import threading

from lib.engine import pipeline_driver as driver_module

from .driver_log import DriverLog, plain_text
from .job_services import (
    ORGANIZE_FOLDERS,
    assemble_job_services,
    custom_rule_text,
    effective_custom_rule,
    empty_organized_map,
    language_value,
    reset_circuit_breaker_quietly,
)

CLASSIFY_SECONDS_PER_FOLDER = 120
GENERAL_SUBCATEGORY = "general"


def folder_progress(processed, total):
    """The bar's value after `processed` of `total` folders: the integer part of
    processed/total*95, at most 95; the run itself emits 100 once the pool is done."""
    return min(int(processed / total * 95), 95)


def organize_folders(driver, progressChanged):
    """Sorts the folders of option `filelist` into categories and subcategories and returns
    the organised-folders map; progress goes to `progressChanged` as whole percentages."""
    aiinfo = driver.aiinfo
    DriverLog(driver).info(
        f"[文件夹整理-开始] 在线模型={plain_text(driver.options.get('onlinemodel'))}, "
        f"模型={plain_text(aiinfo.get('model'))}, API地址={plain_text(aiinfo.get('url'))}")
    reset_circuit_breaker_quietly()

    folders, total_folders = driver._scan_folders(driver.options["filelist"])
    if total_folders == 0:
        progressChanged.emit(100)
        return empty_organized_map()

    services = assemble_job_services(driver, ORGANIZE_FOLDERS)
    language = language_value(driver)
    custom_prompt = effective_custom_rule(custom_rule_text(driver))
    config = driver_module.ClassifyConfig(language=language, custom_prompt=custom_prompt)
    classifier = driver_module.FileClassifier(services.client_factory, services.extractor, config)

    organized = empty_organized_map()
    processed = 0
    run_lock = threading.Lock()
    pool = driver_module.WorkerPool(max_workers=driver.max_worker, name="folder-classify")

    def process_folder(folder_info):
        folder_path = folder_info["folder_path"]
        folder_name = folder_info["folder_name"]
        verdict = classifier.classify_folder(folder_path, folder_name)
        # Every field is read here, so a verdict lacking one fails this folder only.
        category, subcategory, confidence = (
            verdict.category, verdict.subcategory, verdict.confidence)
        return {
            "folder_info": folder_info,
            "category": category,
            "subcategory": subcategory or GENERAL_SUBCATEGORY,
            "confidence": confidence,
        }

    def on_complete(item, worker_result):
        nonlocal processed
        with run_lock:
            processed += 1
            progressChanged.emit(folder_progress(processed, total_folders))
            if worker_result.success and worker_result.result:
                record_folder(organized, worker_result.result)

    progressChanged.emit(1)
    pool.map(process_folder, folders, timeout_per_item=CLASSIFY_SECONDS_PER_FOLDER,
             on_complete=on_complete)
    progressChanged.emit(100)
    return organized


def record_folder(organized, outcome):
    """Files one folder outcome under its category and subcategory, creating both on first
    use; names are kept exactly as the classifier gave them."""
    category_entry = organized["categories"].setdefault(
        outcome["category"], {"subcategories": {}})
    subcategory_entry = category_entry["subcategories"].setdefault(
        outcome["subcategory"], {"folders": []})
    folder_info = outcome["folder_info"]
    subcategory_entry["folders"].append({
        "folder_path": folder_info["folder_path"],
        "folder_name": folder_info["folder_name"],
        "confidence": outcome["confidence"],
    })


def execute_folder_operations(driver, organized_folders, progressChanged):
    """Hands the organised-folders map to the host's folder mover, into option `savepath`,
    moving or copying as option `is_copy` says, and returns the mover's map (or None)."""
    from lib import ai  # the folder mover, looked up afresh at every call

    is_copy = driver.options.get("is_copy", False)

    def update_progress(count):
        # Called from whichever thread the mover reports on.
        progressChanged.emit(count)

    result = ai.move_or_copy_folders(
        organized_folders=organized_folders, output_base_dir=driver.options["savepath"],
        is_copy=is_copy, progress_callback=update_progress)
    if result is not None and type(result) is not dict:
        raise TypeError("execute_folder_operations: the folder mover must return a dict or "
                        f"None, not {type(result).__name__}")
    return result
