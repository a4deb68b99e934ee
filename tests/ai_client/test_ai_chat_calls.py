import logging
import subprocess
import sys
import textwrap
import threading
import time
from pathlib import Path

import pytest
from langchain_core.messages import HumanMessage, SystemMessage

from chat_test_server import Reply, completion, echo_last_user_message
from conftest import API_KEY, make_factory
from lib.engine import ai_client

MESSAGES = [{"role": "system", "content": "be brief"}, {"role": "user", "content": "hello"}]


def test_sends_an_openai_style_chat_completion(server, factory):
    server.script(Reply(200, completion("<think>considering</think>\n\nHi there")))
    answer = factory.call_with_retry([SystemMessage(content="系统提示"), HumanMessage(content="用户提示")],
                                     max_retries=2, timeout=30)
    assert answer == "Hi there"
    request = server.requests[0]
    assert request["path"] == "/v1/chat/completions"
    assert request["headers"]["Authorization"] == "Bearer " + API_KEY
    assert request["body"]["model"] == "test-model"
    assert request["body"]["messages"] == [{"role": "system", "content": "系统提示"},
                                           {"role": "user", "content": "用户提示"}]


class SystemMessageRecord:  # any record with a content text whose class says its kind
    def __init__(self, content):
        self.content = content


SystemMessageRecord.__name__ = "SystemMessage"


class TypedRecord:
    def __init__(self, kind, content):
        self.type, self.content = kind, content


@pytest.mark.parametrize("messages", [
    [SystemMessageRecord("s"), TypedRecord("human", "u")],
    [{"role": "system", "content": "s"}, {"role": "user", "content": "u"}],
    [SystemMessage(content="s"), HumanMessage(content="u")],
], ids=["records", "maps", "langchain"])
def test_accepts_every_message_shape(server, factory, messages):
    factory.call_with_retry(messages, max_retries=0, timeout=10)
    assert server.requests[0]["body"]["messages"] == [{"role": "system", "content": "s"},
                                                      {"role": "user", "content": "u"}]


def test_no_authorization_header_without_a_key(server):
    make_factory(server.base_url, key="").call_with_retry(MESSAGES, max_retries=0, timeout=10)
    assert "Authorization" not in server.requests[0]["headers"]


def test_honours_retry_after_on_429(server, factory):
    server.script(Reply(429, {"error": {"message": "slow down"}}, {"Retry-After": "1"}), Reply(200, completion("done")))
    started = time.monotonic()
    assert factory.call_with_retry(MESSAGES, max_retries=2, timeout=10) == "done"
    assert time.monotonic() - started >= 0.95
    assert len(server.requests) == 2


ERROR_BODY = {"error": {"message": "upstream failed", "type": "server_error"}}


@pytest.mark.parametrize("replies, max_retries, error, message, attempts", [
    ([Reply(500, ERROR_BODY), Reply(500, ERROR_BODY), Reply(200, completion("third time"))], 2, None, "third time", 3),
    ([Reply(500, ERROR_BODY)] * 3, 2, ai_client.AIServiceError, "HTTP 500: upstream failed", 3),
    ([Reply(401, {"error": {"message": "Incorrect API key provided: " + API_KEY}})], 3,
     ai_client.AIServiceError, "HTTP 401: Incorrect API key provided", 1),
    ([Reply(200, "<html>gateway</html>")], 3, ai_client.AIServiceError, "not JSON", 1),
    ([Reply(200, {"id": "x", "object": "chat.completion"})], 3, ai_client.AIServiceError, "no choices", 1),
    ([Reply(200, completion("late"), delay=1.5)], 0, TimeoutError, "timed out after 0.3 s", 1),
], ids=["5xx-then-success", "5xx-remains", "401-not-retried", "not-json", "no-choices", "timeout"])
def test_retries_and_errors(server, factory, replies, max_retries, error, message, attempts):
    server.script(*replies)
    timeout = 0.3 if error is TimeoutError else 10
    if error is None:
        assert factory.call_with_retry(MESSAGES, max_retries=max_retries, timeout=timeout) == message
    else:
        with pytest.raises(error) as raised:
            factory.call_with_retry(MESSAGES, max_retries=max_retries, timeout=timeout)
        assert message in str(raised.value)
        assert API_KEY not in str(raised.value)
        assert API_KEY not in repr(raised.value)
    assert len(server.requests) == attempts


def test_http_error_carries_its_status(server, factory):
    server.script(Reply(404, {"error": {"message": "model not found"}}))
    with pytest.raises(ai_client.AIServiceError) as raised:
        factory.call_with_retry(MESSAGES, max_retries=0, timeout=10)
    assert raised.value.status_code == 404
    assert raised.value.provider_message == "model not found"


def test_connection_refused_raises_connection_error(refused_url):
    with pytest.raises(ConnectionError, match="connection refused") as raised:
        make_factory(refused_url).call_with_retry(MESSAGES, max_retries=1, timeout=5)
    assert "after 2 attempts" in str(raised.value)


def test_key_never_shown_in_reprs_errors_or_logs(server, caplog):
    caplog.set_level(logging.DEBUG)
    config = ai_client.AIConfig(llm_type="custom", model_name="m", api_base=server.base_url, api_key=API_KEY)
    factory = ai_client.AIClientFactory(config)
    server.answer = lambda request: Reply(500, {"error": {"message": "bad key " + API_KEY}})
    with pytest.raises(ai_client.AIServiceError) as raised:
        factory.call_with_retry(MESSAGES, max_retries=1, timeout=5)
    shown = [repr(config), repr(factory), str(raised.value), repr(raised.value), raised.value.provider_message,
             caplog.text, str(ai_client.AIClientFactory.test_connectivity(server.base_url, API_KEY, "m"))]
    assert all(API_KEY not in text for text in shown), shown
    retries = [record for record in caplog.records if record.name == "lib.engine.ai_client"]
    assert len(retries) == 1 and retries[0].levelname == "WARNING"
    assert "attempt 1 of 2 failed (HTTP 500: bad key ***); retrying in" in retries[0].getMessage()
    assert config.api_key == API_KEY  # the record still holds it for the call


def test_one_connection_serves_a_run_of_calls(server, factory):
    for index in range(10):
        factory.call_with_retry([{"role": "user", "content": str(index)}], max_retries=0, timeout=10)
    assert server.connections == 1


def test_gil_is_released_while_waiting(server, factory):
    server.script(Reply(200, completion("slow"), delay=0.5))
    started, finished = threading.Event(), {}

    def call():
        started.set()
        factory.call_with_retry(MESSAGES, max_retries=0, timeout=10)
        finished["call"] = time.monotonic()

    worker = threading.Thread(target=call)
    worker.start()
    started.wait()
    time.sleep(0.05)  # the worker is now inside the call
    for _ in range(100000):  # Python work that needs the GIL
        pass
    finished["python"] = time.monotonic()
    worker.join()
    assert finished["python"] < finished["call"]


CONCURRENT_CALLS = """
import sys, threading
from lib.engine import ai_client
factory = ai_client.AIClientFactory(ai_client.AIConfig(
    llm_type="custom", model_name="m", api_base=sys.argv[1], api_key="k"))
mismatches, errors = [], []
def work(thread):
    for call in range(4):
        text = "thread %d call %d" % (thread, call)
        try:
            answer = factory.call_with_retry([{"role": "user", "content": text}], max_retries=0, timeout=20)
        except Exception as error:
            errors.append(repr(error)); continue
        if answer != "echo:" + text:
            mismatches.append((text, answer))
threads = [threading.Thread(target=work, args=(n,)) for n in range(32)]
for t in threads: t.start()
for t in threads: t.join()
print(len(mismatches), len(errors), errors[:3])
"""


def test_32_threads_share_one_factory(server):
    server.answer = echo_last_user_message
    result = subprocess.run([sys.executable, "-c", CONCURRENT_CALLS, server.base_url],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split()[:2] == ["0", "0"], result.stdout
    assert len(server.requests) == 128
    assert server.connections <= 32  # each connection carried several calls


@pytest.mark.parametrize("reply, ok, message", [
    (Reply(200, completion("pong")), True, "connected: model 'test-model' answered"),
    (Reply(401, {"error": {"message": "Incorrect API key provided"}}), False,
     "HTTP 401: invalid API key (Incorrect API key provided)"),
    (Reply(404, {"error": {"message": "The model does not exist"}}), False,
     "HTTP 404: model or endpoint not found (The model does not exist)"),
    (Reply(200, "not json"), False, "not JSON"),
], ids=["ok", "401", "404", "bad-body"])
def test_connectivity_answers_a_pair(server, reply, ok, message):
    server.script(reply)
    result = ai_client.AIClientFactory.test_connectivity(server.base_url, API_KEY, "test-model")
    assert isinstance(result, tuple) and len(result) == 2
    assert result[0] is ok
    assert message in result[1]
    assert len(server.requests) == 1


@pytest.mark.parametrize("url, message", [
    (None, "connection refused"), ("", "no API base URL configured"), ("ftp://example", "http:// or https://"),
])
def test_connectivity_without_a_server(refused_url, url, message):
    ok, text = ai_client.AIClientFactory.test_connectivity(refused_url if url is None else url, "k", "m")
    assert not ok and message in text


def test_builtin_address_is_served_in_process():
    factory = make_factory("builtin://local", key="builtin", model="local")
    assert factory.call_with_retry([HumanMessage(content="ping")], max_retries=0, timeout=5) == "pong"
    assert ai_client.AIClientFactory.test_connectivity("builtin://local", "builtin", "local")[0] is True


@pytest.mark.parametrize("call, name", [
    (lambda f: f.call_with_retry(tuple(MESSAGES)), "messages"),
    (lambda f: f.call_with_retry([b"bytes"]), "messages"),
    (lambda f: f.call_with_retry([{"role": "user", "content": 5}]), "messages"),
    (lambda f: f.call_with_retry([{"role": "tool", "content": "x"}]), "messages"),
    (lambda f: f.call_with_retry(MESSAGES, max_retries=True), "max_retries"),
    (lambda f: f.call_with_retry(MESSAGES, timeout="30"), "timeout"),
    (lambda f: ai_client.AIClientFactory.test_connectivity(b"http://x", "k", "m"), "url"),
    (lambda f: ai_client.AIClientFactory.test_connectivity("http://x", "k", 3), "model"),
    (lambda f: ai_client.AIConfig(llm_type="custom", model_name="m", api_base=b"http://x", api_key=""), "api_base"),
    (lambda f: ai_client.AIClientFactory({"api_base": "http://x"}), "config"),
])
def test_wrong_argument_kinds_name_the_parameter(factory, call, name):
    with pytest.raises(TypeError, match=name) as raised:
        call(factory)
    assert "\n" not in str(raised.value)


def test_call_docstring_says_timeout_bounds_each_attempt():
    assert "bounds each attempt" in ai_client.AIClientFactory.call_with_retry.__doc__


def test_messages_of_wrong_values_are_refused_before_sending(server, factory):
    with pytest.raises(ValueError, match="timeout"):
        factory.call_with_retry(MESSAGES, timeout=0)
    with pytest.raises(ValueError, match="max_retries"):
        factory.call_with_retry(MESSAGES, max_retries=-1)
    assert server.requests == []


def test_module_sits_in_the_engine_package():
    assert Path(ai_client.__file__).parent.name == "engine"
    assert ai_client.__name__ == "lib.engine.ai_client"


@pytest.mark.parametrize("setting, limit", [("0.3", "0.3 s"), ("soon", None), ("-1", None)])
def test_environment_caps_every_attempt_time_limit(server, monkeypatch, setting, limit):
    monkeypatch.setenv("FILE_TIDY_AI_TIMEOUT", setting)
    # Capped, the answer comes far too late to be waited for; uncapped, it comes soon.
    server.answer = lambda request: Reply(200, completion("late"), delay=1.5 if limit is None else 30)
    factory = make_factory(server.base_url)  # the setting is read when a factory is made
    if limit is None:  # not a positive number: the caller's limit stands
        assert factory.call_with_retry(MESSAGES, max_retries=0, timeout=10) == "late"
        return
    started = time.monotonic()
    with pytest.raises(TimeoutError, match="timed out after " + limit):
        factory.call_with_retry(MESSAGES, max_retries=0, timeout=60)
    assert time.monotonic() - started < 20
