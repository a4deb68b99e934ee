"""An OpenAI-compatible chat server on 127.0.0.1 that misbehaves on purpose.

The answers come from the built-in rules model, so every prompt kind gets a reply in the
format it asks for; a mode then spoils them. Transport modes fail the request itself
(429, 5xx, a hang, a dropped connection, a broken or empty body); name modes put one
hostile text into every category and every proposed name. The connectivity ping is
always answered, so that the run gets past its start and meets the fault on real work,
except in "echo_key_error", which answers every request, the ping too, with an HTTP 400
whose message quotes pieces of the caller's key among terminal controls. `gate`, when
set, holds every answer to real work until it is opened.
"""

from __future__ import annotations

import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from lib.engine import ai_client

TRANSPORT_MODES = ("rate_limited", "server_error", "hang", "connection_closed", "truncated_body",
                   "not_json", "empty_choices")


def completion(text: str) -> dict:
    return {"id": "chat-1", "object": "chat.completion",
            "choices": [{"index": 0, "message": {"role": "assistant", "content": text}, "finish_reason": "stop"}]}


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


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        server: FaultServer = self.server
        messages = json.loads(body or b"{}").get("messages", [])
        with server.lock:
            server.requests.append({"headers": dict(self.headers.items()), "messages": messages})
        system = "\n\n".join(m["content"] for m in messages if m.get("role") == "system")
        user = next((m["content"] for m in reversed(messages) if m.get("role") == "user"), "")
        if server.mode == "echo_key_error":
            return self._send(400, {"error": {"message": echoed_key_message(self.headers.get("Authorization", ""))}})
        if messages == [{"role": "user", "content": "ping"}]:
            return self._send(200, completion("pong"))
        if server.gate is not None:
            server.gate.wait(120)
        answer = ai_client.builtin_answer(system, user)
        mode = server.mode
        if mode == "rate_limited":
            with server.lock:
                first_time = body not in server.seen
                server.seen.add(body)
            if first_time:
                return self._send(429, {"error": {"message": "slow down"}}, {"Retry-After": "1"})
        elif mode == "server_error":
            return self._send(503, {"error": {"message": "upstream unavailable"}})
        elif mode == "hang":
            server.release.wait(server.hang_seconds)
            return self._drop()
        elif mode == "connection_closed":
            return self._drop()
        elif mode == "truncated_body":
            data = json.dumps(completion(answer)).encode()
            return self._send_raw(200, data[: len(data) // 2], declared_length=len(data))
        elif mode == "not_json":
            return self._send_raw(200, b"<html>502 Bad Gateway</html>")
        elif mode == "empty_choices":
            return self._send(200, {"id": "chat-1", "object": "chat.completion", "choices": []})
        elif mode.startswith("name:"):
            answer = with_hostile_name(answer, server.hostile_name(user))
        self._send(200, completion(answer))

    def _send(self, status, document, headers=None):
        self._send_raw(status, json.dumps(document, ensure_ascii=False).encode(), headers=headers)

    def _send_raw(self, status, data, headers=None, declared_length=None):
        try:
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(declared_length or len(data)))
            for name, value in (headers or {}).items():
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(data)
            if declared_length:
                self._drop()
        except (BrokenPipeError, ConnectionResetError):
            pass

    def _drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(2)
        except OSError:
            pass


class FaultServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, mode: str, names=None, hang_seconds: float = 30.0):
        """`mode` is one of TRANSPORT_MODES, "ok", or "name:LABEL" with `names`, a callable
        from the prompt's user text to the hostile name to answer with."""
        super().__init__(("127.0.0.1", 0), _Handler)
        self.mode = mode
        self.hostile_name = names
        self.gate: threading.Event | None = None
        self.hang_seconds = hang_seconds
        self.release = threading.Event()
        self.lock = threading.Lock()
        self.requests: list[dict] = []
        self.seen: set[bytes] = set()
        self._thread = threading.Thread(target=self.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        self._thread.start()

    @property
    def base_url(self) -> str:
        return "http://127.0.0.1:%d/v1" % self.server_address[1]

    def close(self) -> None:
        self.release.set()  # hanging handlers give up at once
        self.shutdown()
        self.server_close()
