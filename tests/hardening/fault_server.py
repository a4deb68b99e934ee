"""The test chat server (tests/support) misbehaving on purpose.

The answers come from the built-in rules model, so every prompt kind gets a reply in the
format it asks for; a mode then spoils them. Transport modes fail the request itself
(429, 5xx, a hang, a dropped connection, a broken or empty body); name modes put one
hostile text into every category and every proposed name. The connectivity ping is
always answered (but in START_MODES), so that the run gets past its start and meets the fault on real work,
except in "echo_key_error", which answers every request, the ping too, with an HTTP 400
whose message quotes pieces of the caller's key among terminal controls. `gate`, when
set, holds every answer to real work until it is opened.
"""

from __future__ import annotations

import json
import threading

from chat_test_server import ChatServer, Reply, completion
from lib.engine import ai_client

TRANSPORT_MODES = ("rate_limited", "server_error", "hang", "connection_closed", "truncated_body",
                   "not_json", "empty_choices")
# The connectivity ping is always answered, except in these modes.
START_MODES = ("hang_from_start", "ping_rate_limited")


def with_hostile_name(answer: str, name: str) -> str:
    """The built-in answer with `name` as its category (JSON answers) or as the whole
    answer (a proposed file name)."""
    try:
        parsed = json.loads(answer)
    except ValueError:
        return name
    if isinstance(parsed, dict) and "category" in parsed:
        parsed["category"] = name
        return json.dumps(parsed, ensure_ascii=False)
    return answer  # other structured answers (category merging) stay as they are


ERROR_CONTROLS = "\x1b]0;pwned\x07\x1b[2J\u202e\x9b"


def echoed_key_message(authorization: str) -> str:
    """What a careless server says about a wrong key: the key cut short, its tail and a
    middle piece, with controls that would retitle and clear a terminal."""
    key = authorization.removeprefix("Bearer ")
    return f"Incorrect API key {key[:-3]} (ends {key[-16:]}, has {key[4:14]}) {ERROR_CONTROLS}"


class FaultServer(ChatServer):
    def __init__(self, mode: str, names=None, hang_seconds: float = 30.0, on_request=None):
        """`mode` is one of TRANSPORT_MODES, "ok", "name:LABEL" with `names`, a callable
        from the prompt's user text to the hostile name to answer with, "hang_from_start"
        (the connectivity ping hangs too) or "ping_rate_limited" (the first ping gets a 429
        with Retry-After: 1). `on_request` is called with each request's body but the pings,
        before it is answered."""
        super().__init__(self._answer, hang_seconds=hang_seconds)
        self.on_request = on_request
        self.mode = mode
        self.hostile_name = names
        self.on_request = on_request
        self.gate: threading.Event | None = None
        self.seen: set[bytes] = set()

    def _answer(self, request: dict) -> Reply:
        messages = request["messages"]
        if self.mode == "echo_key_error":
            message = echoed_key_message(request["headers"].get("Authorization", ""))
            return Reply(400, {"error": {"message": message}})
        is_ping = messages == [{"role": "user", "content": "ping"}]
        if self.mode == "hang_from_start":
            return Reply(hang=True)
        if is_ping and self.mode == "ping_rate_limited":
            with self.lock:
                pings = sum(1 for seen in self.requests if seen["messages"] == messages)
            if pings == 1:
                return Reply(429, {"error": {"message": "slow down"}}, {"Retry-After": "1"})
        if is_ping:
            return Reply(200, completion("pong"))
        if self.on_request is not None:
            self.on_request(request["body"])
        if self.gate is not None:
            self.gate.wait(120)
        system = "\n\n".join(m["content"] for m in messages if m.get("role") == "system")
        user = next((m["content"] for m in reversed(messages) if m.get("role") == "user"), "")
        answer = ai_client.builtin_answer(system, user)
        mode = self.mode
        if mode == "rate_limited":
            with self.lock:
                first_time = request["raw"] not in self.seen
                self.seen.add(request["raw"])
            if first_time:
                return Reply(429, {"error": {"message": "slow down"}}, {"Retry-After": "1"})
        elif mode == "server_error":
            return Reply(503, {"error": {"message": "upstream unavailable"}})
        elif mode == "hang":
            return Reply(hang=True)
        elif mode == "connection_closed":
            return Reply(drop=True)
        elif mode == "truncated_body":
            return Reply(200, completion(answer), cut=True)
        elif mode == "not_json":
            return Reply(200, b"<html>502 Bad Gateway</html>")
        elif mode == "empty_choices":
            return Reply(200, {"id": "chat-1", "object": "chat.completion", "choices": []})
        elif mode.startswith("name:"):
            answer = with_hostile_name(answer, self.hostile_name(user))
        return Reply(200, completion(answer))
