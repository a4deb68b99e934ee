import socket

import pytest

from chat_test_server import ChatServer
from lib import api_manager
from lib.engine import ai_client

API_KEY = "sk-test-4f9c2a7b1e8d6035"


@pytest.fixture
def server():
    chat_server = ChatServer()
    yield chat_server
    chat_server.close()


@pytest.fixture(autouse=True)
def closed_breaker():
    """Every test starts with a closed breaker at its usual settings."""
    api_manager.configure_circuit_breaker(5, 30.0)
    api_manager.reset_circuit_breaker()
    yield
    api_manager.configure_circuit_breaker(5, 30.0)
    api_manager.reset_circuit_breaker()


def make_factory(base_url, key=API_KEY, model="test-model"):
    return ai_client.AIClientFactory(ai_client.AIConfig(
        llm_type="custom", model_name=model, api_base=base_url, api_key=key))


@pytest.fixture
def factory(server):
    return make_factory(server.base_url)


@pytest.fixture
def refused_url():
    """An address where nothing listens."""
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return "http://127.0.0.1:%d/v1" % port
