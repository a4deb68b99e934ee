"""A small OpenAI-compatible chat server on 127.0.0.1: each test sets `answer(request)` to
return (status, text); every request is recorded with its headers."""

import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def completion(text):
    return {"id": "chat-1", "object": "chat.completion",
            "choices": [{"index": 0, "message": {"role": "assistant", "content": text}, "finish_reason": "stop"}]}


CATEGORY = json.dumps({"category": "Documents", "subcategory": "", "confidence": 0.9})


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        raw = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        request = {"path": self.path, "headers": dict(self.headers.items()), "body": json.loads(raw or b"null")}
        with self.server.lock:
            self.server.requests.append(request)
            number = len(self.server.requests)
        status, text = self.server.answer(request, number)
        data = json.dumps(completion(text) if status == 200 else {"error": {"message": text}}).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class ChatServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), _Handler)
        self.lock = threading.Lock()
        self.requests = []
        self.answer = lambda request, number: (200, CATEGORY)
        self._thread = threading.Thread(target=self.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        self._thread.start()

    def handle_error(self, request, client_address):
        pass  # a client that went away mid-answer (an interrupted run) is no fault of the server

    @property
    def base_url(self):
        return "http://127.0.0.1:%d/v1" % self.server_address[1]

    def close(self):
        self.shutdown()
        self.server_close()
