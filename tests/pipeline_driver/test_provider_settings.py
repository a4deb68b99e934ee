import sys

import pytest

import fake_host

OPENAI_DEFAULT = {"url": "https://api.openai.com/v1", "key": "", "model": "gpt-4"}
DEEPSEEK_DEFAULT = {"url": "https://api.deepseek.com", "key": "", "model": "deepseek-chat"}
QWEN_DEFAULT = {"url": "https://dashscope.aliyuncs.com/compatible-mode/v1", "key": "",
                "model": "qwen-plus"}
MOONSHOT_DEFAULT = {"url": "https://api.moonshot.cn/v1", "key": "", "model": "moonshot-v1-8k"}
DOUBAO_DEFAULT = {"url": "https://ark.cn-beijing.volces.com/api/v3", "key": "",
                  "model": "doubao-seed-1-6-vision-250815"}


@pytest.mark.parametrize("selector, record", [
    ("chatgpt", OPENAI_DEFAULT),
    ("deepseek", DEEPSEEK_DEFAULT),
    ("qwen", QWEN_DEFAULT),
    ("ChatGPT", {"url": "", "key": "", "model": "x"}),
    ("chatgpt ", {"url": "", "key": "", "model": "x"}),
    ("Qwen", {"url": "", "key": "", "model": "x"}),
    ("", {"url": "", "key": "", "model": "x"}),
    (None, {"url": "", "key": "", "model": "x"}),
    (3, {"url": "", "key": "", "model": "x"}),
    ("ollama", {"url": "", "key": "", "model": "x"}),
])
def test_dispatch_compares_the_whole_selector_case_sensitively(make_driver, selector, record):
    # every local case names a model so the built-in model is not tried
    driver = make_driver(onlinemodel=selector, localmodel="x")
    assert driver._resolve_api_keys() == (True, record)


def test_missing_selector_is_a_key_error_before_anything_changes(make_driver, host):
    driver = make_driver(chatgptkey="sk-abcd")
    before = dict(vars(driver))
    with pytest.raises(KeyError, match="onlinemodel"):
        driver.getkey()
    assert vars(driver) == before and host.logs == []


@pytest.mark.parametrize("options, model", [
    ({}, "gpt-4"),
    ({"model": "gpt-4o"}, "gpt-4o"),
    ({"model": "gpt-4o", "chatgptmodel": "o3"}, "o3"),
    ({"chatgptmodel": ""}, ""),
])
def test_openai_model_name_falls_back_to_option_model_then_gpt4(make_driver, options, model):
    assert make_driver(onlinemodel="chatgpt", **options)._resolve_chatgpt_keys()[1]["model"] == model


def test_openai_resolution_copies_its_record_for_moonshot_and_keeps_doubao(make_driver, host):
    driver = make_driver(onlinemodel="chatgpt", chatgpturl="", chatgptkey="sk-1234")
    doubao_before = {"url": "d", "key": "k", "model": "m"}
    driver.doubao_info = doubao_before

    success, record = driver._resolve_chatgpt_keys()

    assert success is True
    assert record == {"url": "", "key": "sk-1234", "model": "gpt-4"}
    assert driver.moonshot_info == record and driver.moonshot_info is not record
    driver.moonshot_info["model"] = "changed"
    assert record["model"] == "gpt-4"
    assert driver.doubao_info is doubao_before
    assert driver.max_worker == 10
    assert host.log_lines() == ["线程数: 10"]


@pytest.mark.parametrize("selector, resolver, default", [
    ("deepseek", "_resolve_deepseek_keys", DEEPSEEK_DEFAULT),
    ("qwen", "_resolve_qwen_keys", QWEN_DEFAULT),
])
def test_deepseek_and_qwen_fill_moonshot_and_doubao_records(make_driver, host, selector,
                                                            resolver, default):
    driver = make_driver(onlinemodel=selector)
    assert getattr(driver, resolver)() == (True, default)
    assert driver.moonshot_info == MOONSHOT_DEFAULT
    assert driver.doubao_info == DOUBAO_DEFAULT
    assert driver.max_worker == 10
    assert host.log_lines() == ["线程数: 10"]

    options = {f"{selector}url": "u1", f"{selector}key": "k1", f"{selector}model": "m1",
               "moonshoturl": "u2", "moonshotkey": "k2", "moonshotmodel": "m2",
               "doubaourl": "", "doubaokey": "k3", "doubaomodel": "m3"}
    driver.options.update(options)
    assert getattr(driver, resolver)() == (True, {"url": "u1", "key": "k1", "model": "m1"})
    assert driver.moonshot_info == {"url": "u2", "key": "k2", "model": "m2"}
    assert driver.doubao_info == {"url": "", "key": "k3", "model": "m3"}


@pytest.mark.parametrize("builtin, workers, expected", [
    (True, 10, 1), (True, 50, 1), (False, 2, 4), (False, 4, 4), (False, 7, 7), (False, 10, 10),
])
def test_online_thread_count_step(make_driver, host, builtin, workers, expected):
    driver = make_driver()
    driver._use_builtin_model = builtin
    driver.max_worker = workers
    assert driver._configure_thread_count_online() is None
    assert driver.max_worker == expected
    assert host.log_lines() == [f"线程数: {expected}"]


@pytest.mark.parametrize("selector", ["chatgpt", "deepseek", "qwen"])
def test_online_resolution_after_the_builtin_model_clears_the_flag(make_driver, builtin_model,
                                                                   selector):
    driver = make_driver(onlinemodel="local")
    driver.getkey()
    assert driver._use_builtin_model is True and driver.max_worker == 1

    driver.options["onlinemodel"] = selector
    driver.getkey()
    assert driver._use_builtin_model is False
    assert driver.max_worker == 10


@pytest.mark.parametrize("options, tried", [
    ({}, True),
    ({"localapiserver": "", "localmodel": ""}, True),
    ({"localapiserver": "  ", "localmodel": "\t", "localapikey": "key"}, True),
    ({"localapiserver": " builtin://local \n", "localmodel": "llama3"}, True),
    ({"localmodel": "llama3"}, False),
    ({"localapiserver": "http://127.0.0.1:11434/v1"}, False),
    ({"localapiserver": "builtin://LOCAL"}, False),
])
def test_when_the_builtin_model_is_tried(make_driver, host, options, tried):
    make_driver(onlinemodel="local", **options)._resolve_local_keys()
    assert bool(host.calls_to("get_local_model")) is tried


def test_builtin_model_not_loaded_falls_back_to_the_model_server_record(make_driver, host):
    driver = make_driver(onlinemodel="local", localapiserver=" builtin://local ",
                         localapikey=" k ", localmodel=" m ", thread_count="9")
    driver._use_builtin_model = True

    assert driver.getkey() == (True, {"url": "builtin://local", "key": "k", "model": "m"})
    assert driver._use_builtin_model is False
    assert driver.moonshot_info == {"url": "builtin://local", "key": "k", "model": "m"}
    assert driver.max_worker == 9
    assert host.logs == []


@pytest.mark.parametrize("path, name", [
    ("C:\\models\\qwen2.5-7b.gguf", "qwen2.5-7b.gguf"),
    ("/opt/models/llama.bin", "llama.bin"),
    ("models/sub\\mixed.gguf", "mixed.gguf"),
    ("bare.gguf", "bare.gguf"),
    ("", "local"),
    (None, "local"),
    ("C:\\models\\", ""),
])
def test_loaded_builtin_model_is_named_after_its_file(make_driver, host, builtin_model, path, name):
    builtin_model.path = path
    driver = make_driver(onlinemodel="local", localapikey="ignored", thread_count="20")

    record = {"url": "builtin://local", "key": "builtin", "model": name}
    success, returned = driver._resolve_local_keys()
    assert (success, returned) == (True, record)
    assert driver._use_builtin_model is True
    assert driver.moonshot_info == record and driver.moonshot_info is not returned
    assert driver.max_worker == 1
    assert host.logs == []


@pytest.mark.parametrize("breakage", [
    lambda mp: mp.setitem(sys.modules, "lib.local_model", None),
    lambda mp: mp.delattr(fake_host.local_model, "get_local_model"),
    lambda mp: fake_host.HOST.fail("get_local_model", ImportError("no llama runtime")),
    lambda mp: fake_host.HOST.fail("BuiltinModel.get_model_path", ModuleNotFoundError("gguf")),
])
def test_import_errors_while_looking_up_the_builtin_model_fall_back_silently(
        make_driver, host, builtin_model, monkeypatch, breakage):
    breakage(monkeypatch)
    driver = make_driver(onlinemodel="local")
    assert driver._resolve_local_keys() == (True, {"url": "", "key": "", "model": ""})
    assert driver._use_builtin_model is False
    assert driver.max_worker == 4
    assert host.logs == []


def test_other_errors_while_looking_up_the_builtin_model_leave_the_resolver(make_driver, host,
                                                                          builtin_model):
    host.fail("BuiltinModel.is_loaded", RuntimeError("driver crashed"))
    driver = make_driver(onlinemodel="local")
    driver._use_builtin_model = True
    with pytest.raises(RuntimeError, match="driver crashed"):
        driver._resolve_local_keys()
    assert driver._use_builtin_model is False


@pytest.mark.parametrize("option", ["localapiserver", "localapikey", "localmodel"])
def test_local_option_that_is_not_text_leaves_before_the_flag_changes(make_driver, option):
    driver = make_driver(onlinemodel="local", **{option: 5})
    driver._use_builtin_model = True
    with pytest.raises(AttributeError):
        driver._resolve_local_keys()
    assert driver._use_builtin_model is True


THREAD_COUNTS = [
    ("8", 8), ("2", 4), ("0", 4), ("-3", 4), ("64", 50), (" 12 ", 12), ("\t+16\n", 16),
    ("8.5", 4), ("many", 4), ("", 4), ("1_0", 4),
    (7.9, 7), (-7.9, 4), (49.99, 49), (50.5, 50), (float("inf"), 4), (float("nan"), 4),
    (12, 12), (3, 4), (100, 50), (10 ** 30, 50), (-(10 ** 30), 4), (True, 4),
    (None, 4), (b"8", 4), ([8], 4),
]


@pytest.mark.parametrize("value, workers", THREAD_COUNTS)
def test_model_server_worker_count_from_thread_count(make_driver, host, value, workers):
    driver = make_driver(onlinemodel="local", localapiserver="http://127.0.0.1:8000/v1",
                         thread_count=value)
    driver._resolve_local_keys()
    assert driver.max_worker == workers and type(driver.max_worker) is int
    assert host.logs == []


def test_model_server_worker_count_defaults_to_four(make_driver):
    driver = make_driver(onlinemodel="local", localmodel="llama3")
    driver.max_worker = 30
    driver._resolve_local_keys()
    assert driver.max_worker == 4


def test_getkey_has_the_side_effects_but_leaves_aiinfo(make_driver):
    driver = make_driver(onlinemodel="deepseek", deepseekkey="sk-zzzz")
    driver.aiinfo = {"url": "kept", "key": "kept", "model": "kept"}
    assert driver.getkey() == (True, {**DEEPSEEK_DEFAULT, "key": "sk-zzzz"})
    assert driver.aiinfo == {"url": "kept", "key": "kept", "model": "kept"}
    assert driver.doubao_info == DOUBAO_DEFAULT and driver.max_worker == 10
