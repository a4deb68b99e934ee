"""The review page's server: one user, on 127.0.0.1 only.

Who may talk to it: the opening address carries a random token, which the server trades, once,
for an HttpOnly, SameSite=Strict cookie and then redirects to a clean address, so the token
does not stay in the page or the browser's history and a copy of the address opens nothing.
Every other request needs that cookie, a Host header naming this loopback address and port
(a rebound DNS name is refused), and, when it changes anything, an Origin of this page and the session's anti-forgery header, which the
page reads from /api/session. Previews name an item of the plan by its number: no path from
the page ever reaches the disk. Responses forbid inline scripts and styles and any other
origin.

Liveness: the page keeps an event stream open; when no page has been connected for
`idle_seconds` (and no apply or undo is running) the server stops, as it does on Ctrl-C.
"""

from __future__ import annotations

import hmac
import json
import secrets
import threading
import time
from http import HTTPStatus
from http.cookies import SimpleCookie
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from importlib import resources
from typing import Any, Callable
from urllib.parse import parse_qs, urlsplit

from lib.review import preview
from lib.review.state import EditRefused, ReviewState

COOKIE = "file_tidy_review"
CSRF_HEADER = "X-Review-Token"
MAX_BODY = 1 << 20
KEEPALIVE_SECONDS = 5.0
STATIC = {"review.css": "text/css; charset=utf-8", "review.js": "text/javascript; charset=utf-8"}
SECURITY_HEADERS = {
    "Content-Security-Policy": "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
                               "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
                               "frame-ancestors 'none'",
    "X-Content-Type-Options": "nosniff",
    "Referrer-Policy": "no-referrer",
    "X-Frame-Options": "DENY",
    "Cross-Origin-Resource-Policy": "same-origin",
    "Cache-Control": "no-store",
}


def static_files() -> dict[str, bytes]:
    folder = resources.files("lib.review") / "static"
    return {name: (folder / name).read_bytes() for name in ("index.html", *STATIC)}


class ReviewServer:
    """Serves one ReviewState; `serve` blocks until the page has gone or `stop` is called."""

    def __init__(self, state: ReviewState, language: str = "English", *, idle_seconds: float = 30.0,
                 first_visit_seconds: float = 900.0, clock: Callable[[], float] = time.monotonic) -> None:
        self.state = state
        self.language = language
        self.idle_seconds = idle_seconds
        self.first_visit_seconds = first_visit_seconds
        self._clock = clock
        self.token = secrets.token_urlsafe(32)
        self._token_used = False
        self._session = secrets.token_urlsafe(32)
        self.csrf = secrets.token_urlsafe(32)
        self.files = static_files()
        self._connected = 0
        self._visited = False
        self._last_seen = clock()
        self._live = threading.Lock()
        self._stopping = threading.Event()
        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), _handler_for(self))
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.hosts = {f"127.0.0.1:{self.port}", f"localhost:{self.port}"}
        self.origins = {f"http://{host}" for host in self.hosts}

    @property
    def opening_address(self) -> str:
        return f"http://127.0.0.1:{self.port}/?token={self.token}"

    # -- who is there ------------------------------------------------------------------------

    def page_connected(self, connected: bool) -> None:
        with self._live:
            self._connected += 1 if connected else -1
            self._visited = True
            self._last_seen = self._clock()

    def page_gone_for(self) -> float:
        """Seconds since the last page left (0 while one is connected)."""
        with self._live:
            return 0.0 if self._connected > 0 else self._clock() - self._last_seen

    @property
    def stopping(self) -> bool:
        return self._stopping.is_set()

    def should_stop(self) -> bool:
        if self._stopping.is_set():
            return True
        if self.state.phase in ("applying", "undoing"):
            return False
        limit = self.idle_seconds if self._visited else self.first_visit_seconds
        return self.page_gone_for() > limit

    # -- running -----------------------------------------------------------------------------

    def serve(self, poll_seconds: float = 1.0) -> None:
        thread = threading.Thread(target=self.httpd.serve_forever, kwargs={"poll_interval": 0.2},
                                  name="review-server", daemon=True)
        thread.start()
        try:
            while not self.should_stop():
                self._stopping.wait(poll_seconds)
        finally:
            self.close()

    def stop(self) -> None:
        self._stopping.set()
        self.state.close()  # the event streams see the stop and end

    def close(self) -> None:
        self.stop()
        self.httpd.shutdown()
        self.httpd.server_close()

    # -- checks ------------------------------------------------------------------------------

    def session_cookie(self) -> str:
        return f"{COOKIE}={self._session}; HttpOnly; SameSite=Strict; Path=/"

    def has_session(self, cookie_header: str | None) -> bool:
        if not cookie_header:
            return False
        try:
            jar = SimpleCookie(cookie_header)
        except Exception:  # a malformed header is no session
            return False
        morsel = jar.get(COOKIE)
        return morsel is not None and hmac.compare_digest(morsel.value.encode(), self._session.encode())

    def take_token(self, given: str) -> bool:
        """True once, for the opening address's token: a copy of the address seen later (in a
        process list, in the terminal's scrollback) opens nothing."""
        with self._live:
            if self._token_used or not hmac.compare_digest(given.encode(), self.token.encode()):
                return False
            self._token_used = True
            return True

    def csrf_matches(self, given: str | None) -> bool:
        return given is not None and hmac.compare_digest(given.encode(), self.csrf.encode())


def _handler_for(server: ReviewServer) -> type[BaseHTTPRequestHandler]:
    class Handler(_ReviewHandler):
        review = server

    return Handler


class _Refused(Exception):
    def __init__(self, status: HTTPStatus, message: str) -> None:
        super().__init__(message)
        self.status = status


class _ReviewHandler(BaseHTTPRequestHandler):
    review: ReviewServer
    protocol_version = "HTTP/1.1"
    server_version = "file-tidy-review"

    def version_string(self) -> str:
        return self.server_version

    def log_message(self, format: str, *args: Any) -> None:  # no access log: the addresses carry the token
        pass

    # -- the answer --------------------------------------------------------------------------

    def _send(self, status: HTTPStatus, body: bytes, content_type: str, extra: dict | None = None) -> None:
        self.send_response(status)
        headers = {**SECURITY_HEADERS, "Content-Type": content_type, "Content-Length": str(len(body)),
                   **(extra or {})}
        for name, value in headers.items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _json(self, value: Any, status: HTTPStatus = HTTPStatus.OK) -> None:
        self._send(status, json.dumps(value, ensure_ascii=False).encode("utf-8"), "application/json; charset=utf-8")

    def _refuse(self, status: HTTPStatus, message: str) -> None:
        self._send(status, (message + "\n").encode("utf-8"), "text/plain; charset=utf-8")

    # -- checks ------------------------------------------------------------------------------

    def _check_host(self) -> None:
        if self.headers.get("Host", "") not in self.review.hosts:
            raise _Refused(HTTPStatus.MISDIRECTED_REQUEST, "this server answers only to its own loopback address")

    def _check_session(self) -> None:
        if not self.review.has_session(self.headers.get("Cookie")):
            raise _Refused(HTTPStatus.FORBIDDEN, "open the address that file-tidy review printed")

    def _check_change_allowed(self) -> None:
        if self.headers.get("Origin", "") not in self.review.origins:
            raise _Refused(HTTPStatus.FORBIDDEN, "a change must come from the review page")
        if not self.review.csrf_matches(self.headers.get(CSRF_HEADER)):
            raise _Refused(HTTPStatus.FORBIDDEN, "the page's anti-forgery token is missing or wrong")

    def _body(self) -> dict:
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            raise _Refused(HTTPStatus.BAD_REQUEST, "bad Content-Length") from None
        if length < 0 or length > MAX_BODY:
            raise _Refused(HTTPStatus.REQUEST_ENTITY_TOO_LARGE, "request too large")
        try:
            value = json.loads(self.rfile.read(length) or b"{}")
        except ValueError:
            raise _Refused(HTTPStatus.BAD_REQUEST, "the request is not JSON") from None
        if not isinstance(value, dict):
            raise _Refused(HTTPStatus.BAD_REQUEST, "the request is not a JSON object")
        return value

    # -- requests ----------------------------------------------------------------------------

    def do_GET(self) -> None:
        self._answer(self._get)

    def do_POST(self) -> None:
        self._answer(self._post)

    def _answer(self, route: Callable[[str, dict], None]) -> None:
        try:
            self._check_host()
            parts = urlsplit(self.path)
            route(parts.path, parse_qs(parts.query))
        except _Refused as refusal:
            self.close_connection = True
            self._refuse(refusal.status, str(refusal))
        except EditRefused as refusal:
            self._json({"error": str(refusal)}, HTTPStatus.CONFLICT)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def _item_source(self, text: str) -> tuple[str, bool]:
        plan = self.review.state.plan
        try:
            index = int(text)
        except ValueError:
            raise _Refused(HTTPStatus.NOT_FOUND, "no such item") from None
        if plan is None or not 0 <= index < len(plan.operations) or not text.isdigit():
            raise _Refused(HTTPStatus.NOT_FOUND, "no such item")
        operation = plan.operations[index]
        return operation.source, operation.is_folder

    def _get(self, path: str, query: dict) -> None:
        review = self.review
        if path == "/" and "token" in query:
            if not review.take_token(query["token"][0]):
                raise _Refused(HTTPStatus.FORBIDDEN, "this address is not valid or has been used already; "
                                                     "stop the review (Ctrl-C) and start it again for a new one")
            self._send(HTTPStatus.SEE_OTHER, b"", "text/plain",
                       {"Location": "/", "Set-Cookie": review.session_cookie()})
            return
        self._check_session()
        if path == "/favicon.ico":  # the browser asks for it unprompted: an empty answer, not an error
            self._send(HTTPStatus.NO_CONTENT, b"", "text/plain")
        elif path == "/":
            self._send(HTTPStatus.OK, review.files["index.html"], "text/html; charset=utf-8")
        elif path.startswith("/static/") and path[len("/static/"):] in STATIC:
            name = path[len("/static/"):]
            self._send(HTTPStatus.OK, review.files[name], STATIC[name])
        elif path == "/api/session":
            self._json({"csrf": review.csrf, "language": review.language, **review.state.snapshot()})
        elif path == "/api/state":
            self._json(review.state.snapshot())
        elif path == "/api/plan":
            self._json(review.state.view())
        elif path == "/api/history":
            self._json({"runs": review.state.history()})
        elif path == "/api/plan-file":
            body = review.state.plan_file().encode("utf-8")
            name = f"plan-{review.state.plan.run_id}.json"
            self._send(HTTPStatus.OK, body, "application/json; charset=utf-8",
                       {"Content-Disposition": f'attachment; filename="{name}"'})
        elif path.startswith("/api/preview/"):
            source, is_folder = self._item_source(path[len("/api/preview/"):])
            self._json(preview.describe(source, is_folder))
        elif path.startswith("/api/picture/"):
            source, _ = self._item_source(path[len("/api/picture/"):])
            found = preview.picture(source)
            if found is None:
                raise _Refused(HTTPStatus.NOT_FOUND, "no picture")
            self._send(HTTPStatus.OK, found[1], found[0])
        elif path == "/api/events":
            self._events()
        else:
            raise _Refused(HTTPStatus.NOT_FOUND, "not found")

    def _post(self, path: str, query: dict) -> None:
        self._check_session()
        self._check_change_allowed()
        body = self._body()
        state = self.review.state
        if path == "/api/move":
            state.move(body.get("ids"), body.get("folder"))
        elif path == "/api/rename-folder":
            state.rename_folder(body.get("folder"), body.get("name"))
        elif path == "/api/rename":
            state.rename_item(body.get("id"), body.get("name"))
        elif path == "/api/exclude":
            state.exclude(body.get("ids"), bool(body.get("excluded", True)))
        elif path == "/api/check-name":
            self._json(state.check_name(body.get("id"), body.get("name")))
            return
        elif path == "/api/apply":
            state.start_apply()
            self._json(state.snapshot())
            return
        elif path == "/api/undo":
            state.start_undo(body.get("run_id"))
            self._json(state.snapshot())
            return
        else:
            raise _Refused(HTTPStatus.NOT_FOUND, "not found")
        self._json(state.view())

    def _events(self) -> None:
        """Server-sent events: the session's state each time it changes, a comment line now
        and then so that a closed page is noticed."""
        review, state = self.review, self.review.state
        self.send_response(HTTPStatus.OK)
        for name, value in {**SECURITY_HEADERS, "Content-Type": "text/event-stream; charset=utf-8"}.items():
            self.send_header(name, value)
        self.end_headers()
        self.close_connection = True
        review.page_connected(True)
        try:
            seen = -1
            while not review.stopping:
                if state.version != seen:
                    snapshot = state.snapshot()
                    seen = snapshot["version"]
                    self.wfile.write(b"data: " + json.dumps(snapshot, ensure_ascii=False).encode("utf-8") + b"\n\n")
                else:
                    self.wfile.write(b": alive\n\n")
                self.wfile.flush()
                state.wait_for_change(seen, KEEPALIVE_SECONDS)
        except (BrokenPipeError, ConnectionResetError, OSError):
            pass
        finally:
            review.page_connected(False)
