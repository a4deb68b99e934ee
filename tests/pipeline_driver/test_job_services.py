"""What every job builds from the driver's attributes and options: the endpoint record,
the client factory, the extractor settings and extractor, the language value and the
custom rule, fresh for each call."""

import sys

import pytest

from conftest import run_in_child
from job_fixtures import (AIINFO, DOUBAO, MOONSHOT, SignalRecorder, StatusSignal, make_files,
                          make_folders, only_call, ready_driver, record_fields)

AI_CONFIG_FIELDS = [("llm_type", "custom"), ("model_name", AIINFO["model"]),
                    ("api_base", AIINFO["url"]), ("api_key", AIINFO["key"])]


# Each job runs with the signals given, or with fresh ones of its own.
def run_organize(driver, progress=None, status=None):
    return driver.organize(progress or SignalRecorder())


def run_organize_folders(driver, progress=None, status=None):
    return driver.organize_folders(progress or SignalRecorder())


def run_rename(driver, progress=None, status=None):
    return driver.rename(driver.options["filelist"], status or StatusSignal())


def run_single(driver, progress=None, status=None):
    return driver.renameSingleFile(driver.options["filelist"][0], status or StatusSignal(),
                                   "old.txt")


ALL_JOBS = [run_organize, run_organize_folders, run_rename, run_single]


@pytest.fixture
def work_files(tmp_path):
    return make_files(tmp_path, ["a.txt"])


@pytest.mark.parametrize("job", ALL_JOBS)
def test_endpoint_record_and_factory_come_from_aiinfo(host, make_driver, work_files, job):
    driver = ready_driver(make_driver, filelist=work_files, onlinemodel="deepseek")
    job(driver)
    assert record_fields(host, "AIConfig") == AI_CONFIG_FIELDS
    factory_call = only_call(host, "AIClientFactory")
    assert factory_call.args[0].fields == dict(AI_CONFIG_FIELDS) and not factory_call.kwargs
    extractor_call = only_call(host, "ContentExtractor")
    assert type(extractor_call.args[0]).__name__ == "ExtractorConfig"


def provider_fields(image_method):
    return [("api_key", AIINFO["key"]), ("moonshot_key", MOONSHOT["key"]), ("is_local", False),
            ("image_recognition_method", image_method), ("online_model", "qwen"),
            ("api_base", AIINFO["url"]), ("model_name", AIINFO["model"]),
            ("doubao_info", DOUBAO)]


@pytest.mark.parametrize("job, fields", [
    (run_organize, provider_fields("ocr") + [("speed_mode", False)]),
    (run_rename, provider_fields("tesseract")),
    (run_single, provider_fields("tesseract")),
    (run_organize_folders, [("is_local", False)]),
])
def test_extractor_settings_per_job(host, make_driver, work_files, job, fields):
    driver = ready_driver(make_driver, filelist=work_files, onlinemodel="qwen")
    job(driver)
    assert record_fields(host, "ExtractorConfig") == fields


@pytest.mark.parametrize("job, image_method", [(run_organize, "vision"), (run_rename, "vision")])
def test_extractor_takes_the_options_as_given(host, make_driver, work_files, job, image_method):
    driver = ready_driver(make_driver, filelist=work_files, onlinemodel="x", islocal=True,
                          pic_mode=image_method)
    driver.moonshot_info = {}
    job(driver)
    fields = dict(record_fields(host, "ExtractorConfig"))
    assert fields["is_local"] is True and fields["image_recognition_method"] == image_method
    assert fields["moonshot_key"] == "" and fields["online_model"] == "x"


def folder_and_rename_settings(host, driver, field):
    """The named field of the folder classifier's and the renamer's settings."""
    run_organize_folders(driver)
    run_rename(driver)
    return (host.calls_to("ClassifyConfig")[0].kwargs[field],
            host.calls_to("RenameConfig")[0].kwargs[field])


@pytest.mark.parametrize("language, value", [
    ("ENGLISH", "English"), ("English", "English"), ("english", "English"),
    ("en", "Chinese"), ("", "Chinese"), (None, "Chinese"), ("Chinese", "Chinese"),
])
def test_language_value(host, make_driver, work_files, language, value):
    options = {} if language is None else {"language": language}
    driver = ready_driver(make_driver, filelist=work_files, **options)
    assert folder_and_rename_settings(host, driver, "language") == (value, value)


@pytest.mark.parametrize("params, effective, renamer_text", [
    (None, None, ""),
    ({}, None, ""),
    ({"custom_prompt": " \n\t "}, None, " \n\t "),
    ({"custom_prompt": "按年份"}, "按年份", "按年份"),
])
def test_custom_rule(host, make_driver, work_files, params, effective, renamer_text):
    options = {} if params is None else {"params": params}
    driver = ready_driver(make_driver, filelist=work_files, **options)
    assert folder_and_rename_settings(host, driver, "custom_prompt") == (effective, renamer_text)


@pytest.mark.parametrize("job", [run_organize, run_organize_folders, run_rename])
def test_params_that_is_no_map_ends_the_job(host, make_driver, work_files, job):
    driver = ready_driver(make_driver, filelist=work_files, params=["not", "a", "map"])
    with pytest.raises(AttributeError):
        job(driver)
    assert not host.calls_to("WorkerPool.map")


@pytest.mark.parametrize("job", ALL_JOBS)
@pytest.mark.parametrize("missing", ["model", "url", "key"])
def test_aiinfo_without_a_key_ends_the_job_before_any_work(host, make_driver, work_files,
                                                           job, missing):
    driver = ready_driver(make_driver, filelist=work_files)
    del driver.aiinfo[missing]
    progress, status = SignalRecorder(), StatusSignal()
    with pytest.raises(KeyError, match=missing):
        job(driver, progress, status)
    assert not host.calls_to("AIClientFactory") and not host.calls_to("WorkerPool")
    assert status.status_changed.values == [] and 1 not in progress.values


@pytest.mark.parametrize("job", [run_organize, run_organize_folders, run_rename])
@pytest.mark.parametrize("breaker_fault", ["raises", "module missing", "function missing"])
def test_a_failing_circuit_breaker_reset_is_ignored(host, make_driver, work_files, monkeypatch,
                                                    job, breaker_fault):
    if breaker_fault == "raises":
        host.fail("reset_circuit_breaker", RuntimeError("breaker"))
    elif breaker_fault == "module missing":
        monkeypatch.setitem(sys.modules, "lib.api_manager", None)
    else:
        monkeypatch.delattr(sys.modules["lib.api_manager"], "reset_circuit_breaker")
    driver = ready_driver(make_driver, filelist=work_files)
    job(driver)
    assert host.calls_to("WorkerPool.map")
    assert not host.log_lines("warning") and not host.log_lines("error")


@pytest.mark.parametrize("job, resets", [(run_organize, 1), (run_organize_folders, 1),
                                         (run_rename, 1), (run_single, 0)])
def test_batch_jobs_reset_the_circuit_breaker_once(host, make_driver, work_files, job, resets):
    job(ready_driver(make_driver, filelist=work_files))
    assert len(host.calls_to("reset_circuit_breaker")) == resets


@pytest.mark.parametrize("job", ALL_JOBS)
def test_each_call_builds_fresh_services_from_current_attributes(host, make_driver, work_files,
                                                                 job):
    driver = ready_driver(make_driver, filelist=work_files)
    job(driver)
    driver.aiinfo = {"url": "http://127.0.0.1:9/v1", "key": "", "model": "llama3"}
    driver.options["islocal"] = True
    job(driver)
    configs = host.calls_to("AIConfig")
    factories = host.calls_to("AIClientFactory")
    assert len(configs) == 2 and configs[1].kwargs["model_name"] == "llama3"
    assert factories[0].args[0] is not factories[1].args[0]
    extractors = host.calls_to("ExtractorConfig")
    assert extractors[0].kwargs["is_local"] is False and extractors[1].kwargs["is_local"] is True


def test_jobs_keep_no_reference_to_their_services(tmp_path):
    """After the jobs have run and the host dropped its records, nothing of a job is left:
    the engine reports no leaked callbacks or instances at exit."""
    files = make_files(tmp_path, ["a.txt", "b.txt", "~$c.docx"])
    folder = make_folders(tmp_path, ["f1"])
    code = f"""
        import fake_host
        import lib.engine.pipeline_driver as pipeline_driver
        H = fake_host.HOST
        H.answer("move_or_copy_folders", None)
        driver = pipeline_driver.PipelineDriver({{"filelist": {files!r}, "savepath": "x"}})
        driver.aiinfo = {{"url": "u", "key": "k", "model": "m"}}
        driver.organize(fake_host.SignalRecorder())
        driver.rename({files!r}, fake_host.StatusSignal())
        driver.renameSingleFile({files[0]!r}, fake_host.StatusSignal(), "a.txt")
        driver.options["filelist"] = {folder!r}
        driver.execute_folder_operations(driver.organize_folders(fake_host.SignalRecorder()),
                                         fake_host.SignalRecorder())
        del driver
        H.reset()
        print("done")
    """
    child = run_in_child(code)
    assert child.returncode == 0, child.stderr
    assert "done" in child.stdout and "leaked" not in child.stderr
