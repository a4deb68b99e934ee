"""The one OpenAI-compatible chat server of the tests, on 127.0.0.1.

Every request is recorded ({"number", "path", "headers", "body", "messages"}, numbered from
1 in arrival order) and the accepted TCP connections are counted, so tests can see retries
and connection reuse. A test scripts the replies: `script(...)` queues `Reply` objects
that are used first, then `answer(request)` decides; it may return a `Reply`, a
(status, text) pair (200 gives a completion of the text, another status an error body), or
a text (a completion). The default answers "ok".
"""

from __future__ import annotations

import json
import threading
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Any, Callable


def completion(text: str) -> dict:
    return {"id": "chat-1", "object": "chat.completion",
            "choices": [{"index": 0, "message": {"role": "assistant", "content": text}, "finish_reason": "stop"}]}


@dataclass
class Reply:
    """One answer: status, body (a dict or list is sent as JSON, bytes as they are), headers,
    a delay before it. `hang` holds the request until the server closes (or `hang_seconds`
    pass) and then drops the connection; `drop` drops it without an answer; `cut` sends only
    the first half of the body under the full length."""

    status: int = 200
    body: Any = None
    headers: dict = field(default_factory=dict)
    delay: float = 0.0
    hang: bool = False
    drop: bool = False
    cut: bool = False


def _as_reply(answer: Any) -> Reply:
    if isinstance(answer, Reply):
        return answer
    if isinstance(answer, tuple):
        status, text = answer
        return Reply(status, completion(text) if status == 200 else {"error": {"message": text}})
    return Reply(200, completion(str(answer)))


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as real services do

    def setup(self):
        super().setup()
        with self.server.lock:
            self.server.connections += 1

    def log_message(self, *args):
        pass

    def do_POST(self):
        server: ChatServer = self.server
        raw = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        try:
            body = json.loads(raw or b"null")
        except ValueError:
            body = None
        with server.lock:
            request = {"number": len(server.requests) + 1, "path": self.path, "headers": dict(self.headers.items()),
                       "body": body, "messages": body.get("messages", []) if isinstance(body, dict) else [],
                       "raw": raw}
            server.requests.append(request)
        reply = server.reply_for(request)
        if reply.delay:
            server.release.wait(reply.delay)  # cut short when the server closes
        if reply.hang:
            server.release.wait(server.hang_seconds)
        if reply.hang or reply.drop:
            return self._drop()
        data = reply.body if isinstance(reply.body, bytes) else (
            json.dumps(reply.body, ensure_ascii=False).encode() if isinstance(reply.body, (dict, list))
            else (reply.body or "").encode())
        try:
            self.send_response(reply.status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            for name, value in reply.headers.items():
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(data[: len(data) // 2] if reply.cut else data)
            if reply.cut:
                self._drop()
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up (a time-out test)

    def _drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(2)
        except OSError:
            pass


class ChatServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, answer: Callable[[dict], Any] | None = None, hang_seconds: float = 30.0):
        super().__init__(("127.0.0.1", 0), _Handler)
        self.lock = threading.Lock()
        self.connections = 0
        self.requests: list[dict] = []
        self.answer = answer or (lambda request: "ok")
        self.hang_seconds = hang_seconds
        self.release = threading.Event()
        self._script: list[Reply] = []
        self._thread = threading.Thread(target=self.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        self._thread.start()

    def handle_error(self, request, client_address):
        pass  # a client that went away mid-answer (an interrupted run) is no fault of the server

    @property
    def base_url(self) -> str:
        return "http://127.0.0.1:%d/v1" % self.server_address[1]

    def script(self, *replies: Reply) -> None:
        with self.lock:
            self._script = list(replies)

    def reply_for(self, request: dict) -> Reply:
        with self.lock:
            if self._script:
                return self._script.pop(0)
        return _as_reply(self.answer(request))

    def close(self) -> None:
        self.release.set()  # hanging handlers give up at once
        self.shutdown()
        self.server_close()

    def __enter__(self) -> "ChatServer":
        return self

    def __exit__(self, *exc) -> None:
        self.close()


def echo_last_user_message(request: dict) -> Reply:
    """Answers each request with its own last user message, so answers can be matched."""
    return Reply(200, completion("echo:" + request["messages"][-1]["content"]))
