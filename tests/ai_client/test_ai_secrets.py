"""Keys and passwords at the client's edges: what goes on the wire, what a person sees, and
what a server that echoes them can put into an answer."""

import logging

import pytest

from chat_test_server import Reply, completion
from conftest import API_KEY, make_factory
from lib.engine import ai_client

MESSAGES = [{"role": "user", "content": "hello"}]


def with_user_info(base_url, user_info):
    return base_url.replace("http://", "http://" + user_info + "@", 1)


@pytest.mark.parametrize("pasted", [API_KEY + "\n", API_KEY + "\r\n", "  " + API_KEY + "\t", "\n" + API_KEY + " \r"])
def test_blanks_around_a_key_are_trimmed(server, pasted):
    config = ai_client.AIConfig(llm_type="custom", model_name="m", api_base=server.base_url, api_key=pasted)
    assert config.api_key == API_KEY
    ai_client.AIClientFactory(config).call_with_retry(MESSAGES, max_retries=0, timeout=10)
    assert server.requests[0]["headers"]["Authorization"] == "Bearer " + API_KEY

    config.api_key = pasted  # the setter trims too
    assert config.api_key == API_KEY


@pytest.mark.parametrize("key", [API_KEY + "\r\nX-Injected: yes", API_KEY + "\nX-Injected: yes",
                                 "sk-ab\x00cdef", "sk-ab\x7fcdef", "sk-ab\tcdef"])
def test_a_key_with_a_control_character_inside_is_refused_before_sending(server, key, caplog):
    caplog.set_level(logging.DEBUG)
    with pytest.raises(ValueError, match="api_key contains a control character") as raised:
        make_factory(server.base_url, key=key)
    with pytest.raises(ValueError, match="api_key contains a control character"):
        ai_client.AIConfig(api_base=server.base_url).api_key = key
    ok, message = ai_client.AIClientFactory.test_connectivity(server.base_url, key, "m")
    assert not ok and "api_key contains a control character" in message
    assert server.requests == []
    assert all(key not in text for text in (str(raised.value), message, caplog.text))


def test_url_user_info_is_masked_wherever_the_address_is_shown(server, refused_url, caplog):
    caplog.set_level(logging.DEBUG)
    password = "hunter2-pass-77"
    shown = []
    for base, reply in ((server.base_url, Reply(500, {"error": {"message": "bad"}})),
                        (server.base_url, Reply(200, "not json")),
                        (refused_url, None)):
        address = with_user_info(base, "alice:" + password)
        if reply:
            server.answer = lambda request, reply=reply: reply
        config = ai_client.AIConfig(llm_type="custom", model_name="m", api_base=address, api_key=API_KEY)
        factory = ai_client.AIClientFactory(config)
        with pytest.raises(Exception) as raised:
            factory.call_with_retry(MESSAGES, max_retries=1, timeout=5)
        shown += [repr(config), repr(factory), str(raised.value)]
        shown.append(ai_client.AIClientFactory.test_connectivity(address, API_KEY, "m")[1])
    shown.append(caplog.text)
    assert all(password not in text and "alice" not in text for text in shown), shown
    assert "http://***@127.0.0.1:" in repr(factory)
    # The password still reaches the server, as HTTP basic credentials are meant to.
    assert server.requests and all("Authorization" in request["headers"] for request in server.requests)


@pytest.mark.parametrize("user_info, answer, expected", [
    ("alice:hunter2-pass-77", '{"category": "%s"}' % API_KEY, '{"category": ""}'),
    ("alice:hunter2-pass-77", "Invoices %s and %s" % (API_KEY, API_KEY), "Invoices  and "),
    ("alice:hunter2-pass-77", "report-hunter2-pass-77.pdf", "report-.pdf"),
    ("alice:hunter2-pass-77", "alice-notes", "alice-notes"),  # a user name is no secret
    ("tok-51aa90c3", "tok-51aa90c3 notes", " notes"),  # user-info without a password is the token
    ("alice:hunter2-pass-77", "plain answer", "plain answer"),
])
def test_known_secrets_are_removed_from_answers(server, user_info, answer, expected):
    server.answer = lambda request: Reply(200, completion(answer))
    factory = make_factory(with_user_info(server.base_url, user_info))
    assert factory.call_with_retry(MESSAGES, max_retries=0, timeout=10) == expected
