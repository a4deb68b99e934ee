import collections
import inspect
import os
import textwrap
import traceback

import pytest

import fake_host
import lib.engine.pipeline_driver as pipeline_driver
from conftest import run_in_child
from lib.engine.pipeline_driver import PipelineDriver

ATTRIBUTES_AFTER_CONSTRUCTION = [
    ("aiinfo", {}),
    ("moonshot_info", {}),
    ("doubao_info", {}),
    ("max_worker", 4),
    ("_use_builtin_model", False),
]


def test_construction_sets_the_six_attributes_in_order_and_keeps_the_options():
    options = {"onlinemodel": "chatgpt"}
    driver = PipelineDriver(options)

    assert list(vars(driver)) == ["options"] + [name for name, _ in ATTRIBUTES_AFTER_CONSTRUCTION]
    assert driver.options is options
    for name, value in ATTRIBUTES_AFTER_CONSTRUCTION:
        assert getattr(driver, name) == value and type(getattr(driver, name)) is type(value)
    assert not hasattr(driver, "errormsg_signal")
    assert driver.aiinfo is not driver.moonshot_info is not driver.doubao_info


def test_construction_reads_no_option_and_calls_no_host(host):
    PipelineDriver({})
    PipelineDriver(collections.OrderedDict(onlinemodel="qwen"))
    assert host.calls == [] and host.logs == []


@pytest.mark.parametrize("options", [None, [], ("a", 1), "onlinemodel", b"x", 5])
def test_construction_refuses_anything_but_a_dict_and_sets_nothing(options):
    driver = PipelineDriver.__new__(PipelineDriver)
    with pytest.raises(TypeError, match=r"'options' must be dict, not " + type(options).__name__):
        driver.__init__(options)
    assert vars(driver) == {}


def test_later_changes_to_the_hosts_dictionary_are_seen():
    options = {"onlinemodel": "chatgpt"}
    driver = PipelineDriver(options)
    assert driver.getkey()[1]["model"] == "gpt-4"
    options["chatgptmodel"] = "gpt-4o"
    assert driver.getkey()[1]["model"] == "gpt-4o"


def test_attributes_assigned_by_the_host_are_what_the_driver_reads(host):
    driver = PipelineDriver({"onlinemodel": "chatgpt"})
    driver.max_worker = 2
    driver._configure_thread_count_online()
    assert driver.max_worker == 4

    driver.options = {"onlinemodel": "deepseek", "deepseekmodel": "replaced"}
    assert driver._resolve_api_keys()[1]["model"] == "replaced"


METHOD_TABLE = [
    ("init", "errormsg_signal", "初始化AI连接。返回True表示成功。"),
    ("organize", "progressChanged", "运行分类pipeline。返回organized_files dict。"),
    ("organize_folders", "progressChanged", "运行文件夹分类pipeline。"),
    ("execute_folder_operations", "organized_folders, progressChanged", "执行文件夹移动或复制操作"),
    ("rename", "filelist, status_signal", "运行重命名pipeline。返回 {path: new_name} dict。"),
    ("renameSingleFile", "filepath, status_signal, oldname", None),
    ("filterfiles", "filelist", None),
    ("scan_folders", "paths", None),
    ("getkey", "", None),
    ("_refine_prompt", "client_factory, custom_prompt, language", "用AI完善用户自定义提示词"),
    ("_filter_files", "filelist", "过滤文件列表，返回 (files_to_process, total_files)"),
    ("_scan_folders", "paths", "扫描文件夹列表"),
    ("_resolve_api_keys", "", "解析API密钥。返回 (success, info_dict)"),
    ("_resolve_chatgpt_keys", "", None),
    ("_resolve_deepseek_keys", "", None),
    ("_resolve_qwen_keys", "", None),
    ("_resolve_local_keys", "", None),
    ("_configure_thread_count_online", "", "在线模型线程数配置"),
]


@pytest.mark.parametrize("name, parameters, doc", METHOD_TABLE)
def test_method_table_names_parameters_and_documentation(name, parameters, doc):
    method = getattr(PipelineDriver, name)
    self_and_parameters = "self, " + parameters if parameters else "self"
    assert f"{method.__name__}{inspect.signature(method)}" == f"{name}({self_and_parameters})"
    assert method.__doc__ == doc
    bound = getattr(PipelineDriver({}), name)
    assert str(inspect.signature(bound)) == f"({parameters})"


def test_a_failing_job_reaches_the_host_through_real_frames_only():
    driver = PipelineDriver({"onlinemodel": "chatgpt"})
    with pytest.raises(KeyError) as raised:
        driver.organize(None)  # no `init` yet: aiinfo has no "model"
    frames = [frame.f_code.co_filename for frame, _ in traceback.walk_tb(raised.value.__traceback__)]
    assert frames and "<string>" not in frames


def test_every_parameter_is_required():
    driver = PipelineDriver({})
    for name, parameters, _ in METHOD_TABLE:
        count = len(parameters.split(", ")) if parameters else 0
        if count:
            with pytest.raises(TypeError):
                getattr(driver, name)(*([None] * (count - 1)))
        with pytest.raises(TypeError):
            getattr(driver, name)(*([None] * (count + 1)))


KIND_CHECKS = [
    ("rename", ("FILELIST", None), "filelist", "list", [("a.txt",), "a.txt", None, {"a": 1}]),
    ("renameSingleFile", ("FILEPATH", None, "old.txt"), "filepath", "str",
     [b"a.txt", None, ["a.txt"], 3]),
    ("renameSingleFile", ("a.txt", None, "OLDNAME"), "oldname", "str", [b"old", None, 1.5]),
    ("_refine_prompt", (None, "CUSTOM_PROMPT", "English"), "custom_prompt", "str", [None, b"rule", 7]),
    ("_refine_prompt", (None, "by project", "LANGUAGE"), "language", "str", [None, b"English"]),
]


@pytest.mark.parametrize("method, arguments, parameter, kind, bad_values", KIND_CHECKS)
def test_wrong_kinds_are_refused_before_anything_happens(host, method, arguments, parameter,
                                                         kind, bad_values):
    driver = PipelineDriver({"onlinemodel": "chatgpt", "filelist": []})
    driver.aiinfo = {"url": "u", "key": "k", "model": "m"}
    for bad in bad_values:
        call_arguments = [bad if a == parameter.upper() else a for a in arguments]
        with pytest.raises(TypeError) as raised:
            getattr(driver, method)(*call_arguments)
        message = str(raised.value)
        assert f"'{parameter}' must be {kind}, not {type(bad).__name__}" in message
        assert "incompatible function arguments" not in message
    assert host.calls == [] and host.logs == []


def test_parameters_may_be_given_by_name(tmp_path):
    driver = PipelineDriver({"onlinemodel": "qwen"})
    assert driver._filter_files(filelist=[]) == ([], 0)
    assert driver.scan_folders(paths=[str(tmp_path)])[1] == 1


def test_public_forms_return_what_the_internal_ones_return(tmp_path):
    (tmp_path / "a.pdf").write_text("x")
    (tmp_path / "sub").mkdir()
    items = [str(tmp_path / "a.pdf"), {"original_path": str(tmp_path / "a.pdf")},
             str(tmp_path / "sub"), str(tmp_path / "missing.pdf")]
    driver = PipelineDriver({"onlinemodel": "chatgpt", "chatgptkey": "sk-abcdef"})

    assert driver.filterfiles(items) == driver._filter_files(items)
    assert driver.scan_folders(items) == driver._scan_folders(items)
    assert driver.getkey() == driver._resolve_api_keys()
    assert driver.aiinfo == {}


def test_load_time_names_are_the_hosts_objects():
    expected = {
        "logger": fake_host.logger_module.logger,
        "AIClientFactory": fake_host.AIClientFactory,
        "AIConfig": fake_host.AIConfig,
        "ContentExtractor": fake_host.ContentExtractor,
        "ExtractorConfig": fake_host.ExtractorConfig,
        "FileClassifier": fake_host.FileClassifier,
        "ClassifyConfig": fake_host.ClassifyConfig,
        "FileRenamer": fake_host.FileRenamer,
        "RenameConfig": fake_host.RenameConfig,
        "CategoryAggregator": fake_host.CategoryAggregator,
        "ResultAccumulator": fake_host.ResultAccumulator,
        "ClassifyResult": fake_host.ClassifyResult,
        "WorkerPool": fake_host.WorkerPool,
        "write_crash_log": fake_host.crash_handler.write_crash_log,
        "log_operation": fake_host.crash_handler.log_operation,
    }
    for name, value in expected.items():
        assert getattr(pipeline_driver, name) is value, name


def test_driver_repr_shows_no_key():
    driver = PipelineDriver({"onlinemodel": "chatgpt", "chatgptkey": "sk-very-secret-key"})
    driver.getkey()
    driver.aiinfo = driver.getkey()[1]
    assert "sk-very-secret-key" not in repr(driver)


# --- loading, each in a fresh interpreter -------------------------------------------------

LOAD_ORDER = ["logger", "lib.engine.ai_client", "lib.engine.content_extractor",
              "lib.engine.classifier", "lib.engine.renamer", "lib.engine.category_aggregator",
              "lib.engine.result_accumulator", "lib.engine.worker_pool", "lib.crash_handler"]


def test_loading_imports_the_host_modules_in_order():
    child = run_in_child(f"""
        import builtins
        watched = {LOAD_ORDER!r}
        seen = []
        real_import = builtins.__import__
        def recording_import(name, *args, **kwargs):
            if name in watched and name not in seen:
                seen.append(name)
            return real_import(name, *args, **kwargs)
        builtins.__import__ = recording_import
        import lib.engine.pipeline_driver
        builtins.__import__ = real_import
        print(seen)
    """)
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip() == repr(LOAD_ORDER)


CRASH_HANDLER_FALLBACK = """
    import lib.engine.pipeline_driver as driver_module
    assert driver_module.write_crash_log("a", 1, detail={"x": 2}) is None
    assert driver_module.log_operation("rename", "message", extra=True) is None
    assert driver_module.write_crash_log() is None
    print(driver_module.write_crash_log.__name__, driver_module.log_operation.__name__)
"""


@pytest.mark.parametrize("breakage", [
    "sys.modules['lib.crash_handler'] = None",
    "del fake_host.crash_handler.log_operation",
    "del fake_host.crash_handler.write_crash_log",
])
def test_a_crash_handler_that_cannot_be_imported_becomes_do_nothing_callables(breakage):
    child = run_in_child(breakage + "\n" + textwrap.dedent(CRASH_HANDLER_FALLBACK))
    assert child.returncode == 0, child.stderr
    assert child.stdout.split() == ["write_crash_log", "log_operation"]


def test_a_crash_handler_that_fails_otherwise_fails_the_load():
    child = run_in_child("""
        class BrokenCrashHandler:
            def find_spec(self, name, path=None, target=None):
                if name == "lib.crash_handler":
                    raise RuntimeError("crash handler is broken")
        sys.meta_path.insert(0, BrokenCrashHandler())
        import lib.engine.pipeline_driver
    """, skip=("lib.crash_handler",))
    assert child.returncode != 0
    assert "RuntimeError: crash handler is broken" in child.stderr


@pytest.mark.parametrize("breakage, error", [
    ("sys.modules['logger'] = None", "ModuleNotFoundError: import of logger halted"),
    ("sys.modules['lib.engine.ai_client'] = None", "lib.engine.ai_client"),
    ("del fake_host.ai_client.AIConfig", "cannot import name 'AIConfig'"),
    ("sys.modules['lib.engine.content_extractor'] = None", "lib.engine.content_extractor"),
    ("del fake_host.classifier.ClassifyConfig", "cannot import name 'ClassifyConfig'"),
    ("sys.modules['lib.engine.renamer'] = None", "lib.engine.renamer"),
    ("del fake_host.category_aggregator.CategoryAggregator", "cannot import name 'CategoryAggregator'"),
    ("del fake_host.result_accumulator.ClassifyResult", "cannot import name 'ClassifyResult'"),
    ("sys.modules['lib.engine.worker_pool'] = None", "lib.engine.worker_pool"),
    # two broken modules: the first in load order is the one reported
    ("sys.modules['lib.engine.worker_pool'] = None\nsys.modules['lib.engine.classifier'] = None",
     "lib.engine.classifier"),
])
def test_a_missing_required_host_module_or_name_fails_the_load(breakage, error):
    child = run_in_child(breakage + "\nimport lib.engine.pipeline_driver\n")
    assert child.returncode != 0
    last_line = child.stderr.strip().splitlines()[-1]
    assert "ImportError" in last_line or "ModuleNotFoundError" in last_line, child.stderr
    assert error in last_line
    if "classifier" in error:
        assert "worker_pool" not in last_line


def test_later_imports_happen_at_call_time_not_at_load():
    child = run_in_child("""
        for name in ["lib.local_model", "lib.api_manager", "lib.constant", "lib.common",
                     "lib.intelligent_analyzer", "lib.task_checkpoint", "lib.ai",
                     "lib.engine.template_forge"]:
            sys.modules[name] = None
        import lib.engine.pipeline_driver as driver_module
        driver = driver_module.PipelineDriver({"onlinemodel": "chatgpt"})
        print(driver.getkey()[0])
    """)
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip() == "True"


def test_child_interpreters_see_the_same_build():
    # the subprocess tests above only mean something if the child loads this very module
    child = run_in_child("import lib.engine.pipeline_driver as m\nprint(m.__file__)")
    assert child.returncode == 0, child.stderr
    assert os.path.samefile(child.stdout.strip(), pipeline_driver.__file__)


def test_steps_are_called_through_the_instance_so_a_subclass_can_replace_them(host):
    class HostDriver(PipelineDriver):
        def _filter_files(self, filelist):
            return (["filtered"], len(filelist))

        def _scan_folders(self, paths):
            return (["scanned"], 1)

        def _resolve_local_keys(self):
            return (True, {"url": "http://127.0.0.1:1/v1", "key": "", "model": "mine"})

        def _configure_thread_count_online(self):
            self.max_worker = 3

    driver = HostDriver({"onlinemodel": "other"})
    assert driver.filterfiles(["a", "b"]) == (["filtered"], 2)
    assert driver.scan_folders([]) == (["scanned"], 1)
    assert driver.getkey()[1]["model"] == "mine"
    assert driver.init(fake_host.SignalRecorder()) is True
    assert host.calls_to("AIClientFactory.test_connectivity")[0].args[2] == "mine"
    driver.options["onlinemodel"] = "chatgpt"
    driver.getkey()
    assert driver.max_worker == 3
