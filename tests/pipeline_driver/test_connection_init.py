import pytest

import fake_host
from fake_host import SignalRecorder

CONNECTIVITY = "AIClientFactory.test_connectivity"
SELF_TEST = "test_builtin_model"

OPENAI = {"onlinemodel": "chatgpt", "chatgpturl": "https://example.test/v1",
          "chatgptkey": "sk-test-000111", "chatgptmodel": "gpt-4o"}
BUILTIN = {"onlinemodel": "local", "localapiserver": "builtin://local"}


def test_online_provider_failing_its_test_emits_logs_and_answers_false(host, make_driver):
    host.answer(CONNECTIVITY, (False, "timeout"))
    driver = make_driver(**OPENAI)
    signal = SignalRecorder()

    assert driver.init(signal) is False
    assert driver.errormsg_signal is signal
    assert signal.emitted == [("测试AI连通性错误: timeout",)]
    assert host.log_lines("error") == ["API连通性测试失败: timeout"]
    assert "AI连通性测试成功" not in host.log_lines()
    settings = {"url": "https://example.test/v1", "key": "sk-test-000111", "model": "gpt-4o"}
    assert driver.aiinfo == settings
    [call] = host.calls_to(CONNECTIVITY)
    assert call.args == ("https://example.test/v1", "sk-test-000111", "gpt-4o")
    assert call.kwargs == {}


def test_online_provider_passing_its_test_logs_success_and_emits_nothing(host, make_driver):
    driver = make_driver(onlinemodel="deepseek")
    signal = SignalRecorder()

    assert driver.init(signal) is True
    assert signal.emitted == []
    assert host.log_lines() == ["线程数: 10", "AI连通性测试成功"]
    assert host.calls_to(SELF_TEST) == []


@pytest.mark.parametrize("answer, passes, text", [
    ((0, "refused"), False, "refused"),
    (("", 404), False, "404"),
    ([False, None], False, "None"),
    (("yes", "ignored"), True, None),
    ((1, ""), True, None),
])
def test_connectivity_answers_are_judged_by_truth_and_written_as_text(host, make_driver,
                                                                     answer, passes, text):
    host.answer(CONNECTIVITY, answer)
    signal = SignalRecorder()
    assert make_driver(onlinemodel="qwen").init(signal) is passes
    assert signal.values == ([] if passes else ["测试AI连通性错误: " + text])


@pytest.mark.parametrize("answer, error", [
    (True, TypeError), ((False,), ValueError), ((False, "a", "b"), ValueError),
])
def test_connectivity_answer_that_is_no_pair_reaches_the_host(host, make_driver, answer, error):
    host.answer(CONNECTIVITY, answer)
    signal = SignalRecorder()
    with pytest.raises(error):
        make_driver(onlinemodel="qwen").init(signal)
    assert signal.emitted == [] and host.log_lines("error") == []


def test_connectivity_test_raising_reaches_the_host_unchanged(host, make_driver):
    host.fail(CONNECTIVITY, ConnectionError("no route"))
    signal = SignalRecorder()
    with pytest.raises(ConnectionError, match="no route"):
        make_driver(**OPENAI).init(signal)
    assert signal.emitted == []
    assert "AI连通性测试成功" not in host.log_lines()


def test_builtin_model_not_ready_emits_without_a_log_line(host, make_driver, builtin_model):
    host.answer(SELF_TEST, (False, "weights missing"))
    driver = make_driver(**BUILTIN)
    signal = SignalRecorder()

    assert driver.init(signal) is False
    assert signal.values == ["内置本地模型测试失败: weights missing"]
    assert host.logs == []
    assert host.calls_to(CONNECTIVITY) == []


@pytest.mark.parametrize("breakage, reason", [
    (lambda host, mp: mp.delattr(fake_host.local_model, "test_builtin_model"),
     "cannot import name 'test_builtin_model'"),
    (lambda host, mp: host.fail(SELF_TEST, RuntimeError("GPU lost")), "GPU lost"),
    (lambda host, mp: host.answer(SELF_TEST, None), "cannot unpack non-iterable NoneType"),
    (lambda host, mp: host.answer(SELF_TEST, (False, "a", "b")), "too many values to unpack"),
])
def test_builtin_model_self_test_errors_become_the_emitted_reason(host, make_driver, monkeypatch,
                                                                  builtin_model, breakage, reason):
    breakage(host, monkeypatch)
    driver = make_driver(**BUILTIN)
    signal = SignalRecorder()

    assert driver.init(signal) is False
    assert driver._use_builtin_model is True
    [(text,)] = signal.emitted
    assert text.startswith("内置本地模型测试异常: ") and reason in text
    assert host.calls_to(CONNECTIVITY) == [] and host.logs == []


def test_builtin_model_ready_skips_the_connectivity_test(host, make_driver, builtin_model):
    driver = make_driver(**BUILTIN)
    signal = SignalRecorder()

    assert driver.init(signal) is True
    assert driver.aiinfo == {"url": "builtin://local", "key": "builtin", "model": "qwen2.5-7b.gguf"}
    assert host.calls_to(CONNECTIVITY) == []
    assert len(host.calls_to(SELF_TEST)) == 1
    assert host.log_lines() == ["AI连通性测试成功"]
    assert signal.emitted == []


def test_model_server_with_empty_address_is_tested_with_that_address(host, make_driver):
    host.answer(CONNECTIVITY, (False, "no server"))
    driver = make_driver(onlinemodel="local", localmodel="llama3", localapikey=" k ")
    assert driver.init(SignalRecorder()) is False
    assert host.calls_to(CONNECTIVITY)[0].args == ("", "k", "llama3")


def test_switching_from_the_builtin_model_to_an_online_provider_tests_that_provider(
        host, make_driver, builtin_model):
    options = dict(BUILTIN)
    driver = make_driver(**options)
    assert driver.init(SignalRecorder()) is True
    assert driver._use_builtin_model is True and driver.max_worker == 1

    driver.options.update(OPENAI)
    host.answer(CONNECTIVITY, (False, "quota exceeded"))
    signal = SignalRecorder()

    assert driver.init(signal) is False
    assert driver._use_builtin_model is False
    assert driver.max_worker == 10
    assert signal.values == ["测试AI连通性错误: quota exceeded"]
    assert len(host.calls_to(SELF_TEST)) == 1  # only the first init ran the self-test


def test_init_again_keeps_the_new_signal_and_resolves_from_current_options(host, make_driver):
    driver = make_driver(onlinemodel="qwen")
    first, second = SignalRecorder(), SignalRecorder()
    driver.init(first)
    driver.options["qwenmodel"] = "qwen-max"
    host.answer(CONNECTIVITY, (False, "bad model"))
    driver.init(second)

    assert driver.errormsg_signal is second
    assert first.emitted == [] and second.values == ["测试AI连通性错误: bad model"]
    assert driver.aiinfo["model"] == "qwen-max"


def test_resolution_error_leaves_init_and_keeps_the_previous_settings(host, make_driver):
    driver = make_driver(onlinemodel="qwen")
    driver.init(SignalRecorder())
    before = driver.aiinfo
    del driver.options["onlinemodel"]

    with pytest.raises(KeyError, match="onlinemodel"):
        driver.init(SignalRecorder())
    assert driver.aiinfo is before


@pytest.mark.parametrize("options, message, masked", [
    (OPENAI, "key sk-test-000111 was rejected", "key *** was rejected"),
    ({**OPENAI, "moonshotkey": "ms-key-42"}, "ms-key-42 and sk-test-000111", "*** and ***"),
    ({"onlinemodel": "local", "localapiserver": "http://127.0.0.1:9/v1",
      "localapikey": " lk-123456 ", "localmodel": "m"}, "bad lk-123456", "bad ***"),
    ({**OPENAI, "chatgptkey": "abc"}, "abc is too short to be a key", "abc is too short to be a key"),
])
def test_keys_quoted_by_the_test_message_are_masked(host, make_driver, options, message, masked):
    host.answer(CONNECTIVITY, (False, message))
    signal = SignalRecorder()
    make_driver(**options).init(signal)

    assert signal.values == ["测试AI连通性错误: " + masked]
    assert host.log_lines("error") == ["API连通性测试失败: " + masked]
