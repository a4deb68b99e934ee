"""The file organisation run: sorts the host's files into categories on a worker pool, with
a resumable checkpoint, then merges the categories into fewer.

Every object of a run lives for one call; only the host's task checkpoint outlives it, so
that a run that ends with an error can be resumed from the files it recorded.
"""

import time

from lib.engine import pipeline_driver as driver_module

from . import _core
from .driver_log import DriverLog, error_text, plain_text
from .job_services import (ORGANIZE, assemble_job_services, custom_rule_text,
                           effective_custom_rule, empty_organized_map, language_value,
                           reset_circuit_breaker_quietly)

CLASSIFY_SECONDS_PER_FILE = 150
TEMPORARY_FILE_REASON = "临时文件"
# Office lock and temporary files ("~$report.docx", ".~lock.sheet.ods#") skip the model.
TEMPORARY_NAME_PREFIXES = ("~$", ".~")
# An online model with more than this many files to work runs in speed mode.
SPEED_MODE_ABOVE = 20
# The bar holds at 95 until the run's closing steps are done; the run then emits 100.
LAST_FILE_PROGRESS = 95


def file_progress(processed_count, total_files):
    """The bar's value after `processed_count` of `total_files` files."""
    raw = int(processed_count / total_files * 100)
    return min(int(raw * 0.95), LAST_FILE_PROGRESS)


def existing_categories(options):
    """The sub-folders of the output folder the classifier may match files against, in
    listing order and without hidden ones; None when matching is off or the folder cannot
    be listed."""
    if not options.get("basenow", False):
        return None
    try:
        return _core.existing_category_names(options.get("savepath", ""))
    except Exception:  # noqa: BLE001 - a folder that cannot be listed offers no categories
        return None


class ResumePoint:
    """Where a run starts from: fresh, or after the files an interrupted run handled."""

    def __init__(self, driver, checkpoint_class, log):
        self.is_resume = bool(driver.options.get("_resume_checkpoint", False))
        self.skipped_paths = set()
        self.partial_result = None  # the earlier run's organised-files map
        if not self.is_resume:
            return
        data = checkpoint_class.load()
        if not data:
            self.is_resume = False
            return
        self.skipped_paths = set(data.get("processed_paths", []))
        self.partial_result = checkpoint_class.build_partial_result(data)
        log.info(f"[断点续传] 跳过已处理 {len(self.skipped_paths)} 个文件")

    @property
    def has_partial_result(self):
        return self.is_resume and bool(self.partial_result)


def organize(driver, progressChanged):  # noqa: N803 - the host's name for its signal
    """Sorts the files of option `filelist` into categories and returns the organised-files
    map; whole percentages go to `progressChanged.emit`."""
    # Imported at every call, before anything is logged: without it no run can start.
    from lib.task_checkpoint import task_checkpoint, TaskCheckpoint, merge_organized_results

    options = driver.options
    log = DriverLog(driver)
    aiinfo = driver.aiinfo
    log.info("=" * 80)
    log.info(f"[整理任务-开始] 在线模型={plain_text(options.get('onlinemodel'))}, "
             f"模型={plain_text(aiinfo.get('model'))}, "
             f"API地址={plain_text(aiinfo.get('url'))}, 线程={plain_text(driver.max_worker)}")
    started = time.monotonic()
    reset_circuit_breaker_quietly()

    resume = ResumePoint(driver, TaskCheckpoint, log)
    files_to_process, total_files = driver._filter_files(options["filelist"])
    if resume.is_resume and resume.skipped_paths:
        files_to_process = [info for info in files_to_process
                            if info["file_path"] not in resume.skipped_paths]
        total_files = len(files_to_process)
        log.info(f"[断点续传] 剩余 {total_files} 个文件")

    if total_files == 0:
        progressChanged.emit(100)
        if resume.has_partial_result:
            task_checkpoint.complete()
            return resume.partial_result
        return empty_organized_map()

    if not resume.is_resume:
        try:
            task_checkpoint.initialize(options, files_to_process)
        except Exception as error:  # noqa: BLE001 - the run goes on without a fresh record
            log.warning("[Checkpoint] 初始化失败: " + error_text(error))

    speed_mode = bool(options.get("onlinemodel")) and total_files > SPEED_MODE_ABOVE
    services = assemble_job_services(driver, ORGANIZE, speed_mode)
    # The rule as given is refined; its effective form (None when blank) is classified by.
    custom_prompt = custom_rule_text(driver)
    language = language_value(driver)
    effective_prompt = effective_custom_rule(custom_prompt)
    refined_info = None
    if effective_prompt is not None:
        refined_info = driver._refine_prompt(services.client_factory, custom_prompt, language)

    config = driver_module.ClassifyConfig(
        language=language, custom_prompt=effective_prompt, refined_info=refined_info,
        reference_items=options.get("params"), match_existing=options.get("basenow", False),
        existing_categories=existing_categories(options), speed_mode=speed_mode)
    classifier = driver_module.FileClassifier(services.client_factory, services.extractor,
                                              config)

    def update_progress(processed_count):
        # Called by the accumulator, from whichever thread recorded a file; `total_files` is
        # fixed, and not 0, before the pool starts.
        progressChanged.emit(file_progress(processed_count, total_files))

    accumulator = driver_module.ResultAccumulator(
        total_files=total_files, checkpoint=task_checkpoint, progress_callback=update_progress)
    pool = driver_module.WorkerPool(max_workers=driver.max_worker, name="classify")

    def process_one(file_info):
        # Runs on the pool's threads; an error is the pool's to contain.
        file_path = file_info["file_path"]
        filename = file_info["file"]
        if filename.startswith(TEMPORARY_NAME_PREFIXES):
            accumulator.add_failed(file_path, filename, TEMPORARY_FILE_REASON)
            return
        accumulator.add_classified(file_path, filename, classifier.classify(file_path))

    progressChanged.emit(1)
    pool.map(process_one, files_to_process, timeout_per_item=CLASSIFY_SECONDS_PER_FILE)

    organized_files = accumulator.get_organized_files()
    aggregator = driver_module.CategoryAggregator(client_factory=services.client_factory,
                                                  language=language)
    if options.get("enable_aggregation", True):
        organized_files = aggregator.aggregate(
            organized_files, max_categories=options.get("max_categories", 8))
    else:
        organized_files = aggregator.post_merge(organized_files)
    if resume.has_partial_result:
        try:
            organized_files = merge_organized_results(resume.partial_result, organized_files)
        except Exception as error:  # noqa: BLE001 - the new run's map alone is still a result
            log.error("[断点续传] 合并失败: " + error_text(error))
    try:
        task_checkpoint.complete()
    except Exception:  # noqa: BLE001 - a checkpoint left open is resumed or replaced later
        pass
    services.extractor.clear_cache()

    elapsed = time.monotonic() - started
    category_count = len(organized_files.get("categories", {}))
    log.info(f"[整理任务-完成] 耗时={elapsed:.1f}秒, 分类数={category_count}")
    progressChanged.emit(100)
    return organized_files
