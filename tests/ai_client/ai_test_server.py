"""A small OpenAI-compatible chat server on 127.0.0.1 for the AI client tests.

Each test scripts the server's replies; the server records every request and counts the
TCP connections it accepted, so tests can see retries and connection reuse.
"""

import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def completion(text):
    return {"id": "chat-1", "object": "chat.completion",
            "choices": [{"index": 0, "message": {"role": "assistant", "content": text}, "finish_reason": "stop"}]}


class Reply:
    """One scripted answer: status, body (a dict is sent as JSON), headers, delay before it."""

    def __init__(self, status=200, body=None, headers=None, delay=0.0):
        self.status = status
        self.body = body
        self.headers = headers or {}
        self.delay = delay


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as real services do

    def setup(self):
        super().setup()
        with self.server.lock:
            self.server.connections += 1

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", 0))
        raw = self.rfile.read(length)
        request = {"path": self.path, "headers": dict(self.headers.items()), "body": json.loads(raw or b"null")}
        with self.server.lock:
            self.server.requests.append(request)
        reply = self.server.reply_for(request)
        if reply.delay:
            time.sleep(reply.delay)
        body = reply.body
        if isinstance(body, (dict, list)):
            data = json.dumps(body, ensure_ascii=False).encode()
        else:
            data = (body or "").encode()
        try:
            self.send_response(reply.status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            for name, value in reply.headers.items():
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up (a time-out test)


class ChatServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), _Handler)
        self.lock = threading.Lock()
        self.connections = 0
        self.requests = []
        self._script = []
        self.default = None  # callable(request) -> Reply, used once the script is empty
        self._thread = threading.Thread(target=self.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        self._thread.start()

    @property
    def base_url(self):
        return "http://127.0.0.1:%d/v1" % self.server_address[1]

    def script(self, *replies):
        with self.lock:
            self._script = list(replies)

    def reply_for(self, request):
        with self.lock:
            if self._script:
                return self._script.pop(0)
        if self.default is not None:
            return self.default(request)
        return Reply(200, completion("ok"))

    def close(self):
        self.shutdown()
        self.server_close()


def echo_last_user_message(request):
    """Answers each request with its own last user message, so answers can be matched."""
    messages = request["body"]["messages"]
    return Reply(200, completion("echo:" + messages[-1]["content"]))
