import threading
import time

import pytest

from chat_test_server import Reply, completion
from conftest import make_factory
from lib import api_manager
from lib.engine import ai_client

MESSAGES = [{"role": "user", "content": "hi"}]
DOWN = Reply(503, {"error": {"message": "overloaded"}})


def fail_times(factory, count):
    for _ in range(count):
        with pytest.raises(ai_client.AIServiceError):
            factory.call_with_retry(MESSAGES, max_retries=0, timeout=5)


@pytest.fixture
def quick_breaker():
    api_manager.configure_circuit_breaker(failure_threshold=3, cooldown_seconds=0.3)


def test_opens_after_a_run_of_failures_and_fails_fast(server, factory, quick_breaker):
    server.answer = lambda request: DOWN
    fail_times(factory, 3)
    assert api_manager.circuit_breaker_status()["state"] == "open"
    with pytest.raises(api_manager.CircuitOpenError, match="circuit breaker is open"):
        factory.call_with_retry(MESSAGES, max_retries=2, timeout=5)
    assert len(server.requests) == 3  # the refused call sent nothing
    assert issubclass(api_manager.CircuitOpenError, ConnectionError)


def test_every_client_of_the_process_shares_it(server, quick_breaker):
    server.answer = lambda request: DOWN
    fail_times(make_factory(server.base_url), 3)
    with pytest.raises(api_manager.CircuitOpenError):
        make_factory(server.base_url, model="another").call_with_retry(MESSAGES, max_retries=0, timeout=5)


def test_client_errors_do_not_open_it(server, factory, quick_breaker):
    server.answer = lambda request: Reply(400, {"error": {"message": "bad request"}})
    fail_times(factory, 5)
    assert api_manager.circuit_breaker_status()["state"] == "closed"


@pytest.mark.parametrize("trial_reply, state_after", [
    (Reply(200, completion("back")), "closed"),
    (DOWN, "open"),
], ids=["trial-succeeds", "trial-fails"])
def test_half_open_trial_decides(server, factory, quick_breaker, trial_reply, state_after):
    server.answer = lambda request: DOWN
    fail_times(factory, 3)
    time.sleep(0.35)
    assert api_manager.circuit_breaker_status()["state"] == "half_open"
    server.answer = lambda request: trial_reply
    if trial_reply.status == 200:
        assert factory.call_with_retry(MESSAGES, max_retries=0, timeout=5) == "back"
    else:
        fail_times(factory, 1)
    assert api_manager.circuit_breaker_status()["state"] == state_after


def test_half_open_lets_only_one_call_through(server, factory, quick_breaker):
    server.answer = lambda request: DOWN
    fail_times(factory, 3)
    time.sleep(0.35)
    server.answer = lambda request: Reply(200, completion("slow trial"), delay=0.5)
    answers = []
    trial = threading.Thread(target=lambda: answers.append(factory.call_with_retry(MESSAGES, max_retries=0, timeout=5)))
    trial.start()
    time.sleep(0.15)  # the trial is now waiting at the server
    with pytest.raises(api_manager.CircuitOpenError, match="trial"):
        factory.call_with_retry(MESSAGES, max_retries=0, timeout=5)
    trial.join()
    assert answers == ["slow trial"]
    assert api_manager.circuit_breaker_status()["state"] == "closed"


def test_reset_closes_it_at_once(server, factory, quick_breaker):
    server.answer = lambda request: DOWN
    fail_times(factory, 3)
    api_manager.reset_circuit_breaker()
    status = api_manager.circuit_breaker_status()
    assert (status["state"], status["consecutive_failures"]) == ("closed", 0)
    server.answer = lambda request: "ok"
    assert factory.call_with_retry(MESSAGES, max_retries=0, timeout=5) == "ok"


def test_defaults_and_setting_checks():
    status = api_manager.circuit_breaker_status()
    assert (status["failure_threshold"], status["cooldown_seconds"]) == (5, 30.0)
    with pytest.raises(ValueError):
        api_manager.configure_circuit_breaker(0, 1.0)
    with pytest.raises(TypeError):
        api_manager.configure_circuit_breaker(3, "1")


def test_builtin_model_is_not_guarded(quick_breaker, refused_url):
    dead = make_factory(refused_url)
    for _ in range(3):
        with pytest.raises(ConnectionError):
            dead.call_with_retry(MESSAGES, max_retries=0, timeout=5)
    builtin = make_factory("builtin://local", key="builtin", model="local")
    assert builtin.call_with_retry([{"role": "user", "content": "ping"}], max_retries=0, timeout=5) == "pong"
