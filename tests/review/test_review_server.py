"""The review server's guards, its end of life, and `file-tidy review` as a command."""

import json
import os
import queue
import signal
import subprocess
import sys
import threading
from http.cookies import SimpleCookie
from urllib.parse import urlsplit

import pytest
from conftest import ITEMS, WAIT_SECONDS, make_plan
from selenium.webdriver.support.ui import WebDriverWait
from test_review_page import request


def session_cookie(review):
    status, headers, _ = request(review, "GET", urlsplit(review.server.opening_address).path + "?" +
                                 urlsplit(review.server.opening_address).query)
    assert status == 303 and headers["Location"] == "/"
    set_cookie = headers["Set-Cookie"]
    assert "HttpOnly" in set_cookie and "SameSite=Strict" in set_cookie
    jar = SimpleCookie(set_cookie)
    return "; ".join(f"{name}={morsel.value}" for name, morsel in jar.items())


@pytest.fixture
def guarded(tree, review_of):
    source, output = tree
    review = review_of(make_plan(source, output))
    cookie = session_cookie(review)
    origin = f"http://127.0.0.1:{review.server.port}"
    return review, {"Cookie": cookie}, {"Cookie": cookie, "Origin": origin, "X-Review-Token": review.server.csrf}


def test_the_page_and_its_files_carry_the_security_headers(guarded):
    review, reading, _ = guarded
    status, headers, body = request(review, "GET", "/", headers=reading)
    assert status == 200 and b"<script" in body
    assert "default-src 'self'" in headers["Content-Security-Policy"]
    assert "unsafe-inline" not in headers["Content-Security-Policy"]
    assert headers["X-Content-Type-Options"] == "nosniff" and headers["Referrer-Policy"] == "no-referrer"
    for secret in (review.server.token, review.server.csrf):
        for name in ("index.html", "review.js", "review.css"):
            assert secret.encode() not in review.server.files[name]
        assert secret.encode() not in body


@pytest.mark.parametrize("case", ["no cookie", "wrong cookie", "wrong token", "used token", "foreign host",
                                  "rebound name"])
def test_reading_without_the_session_or_from_another_host_is_refused(guarded, case):
    review, reading, _ = guarded
    port = review.server.port
    path, headers, host = "/api/plan", dict(reading), None
    if case == "no cookie":
        headers = {}
    elif case == "wrong cookie":
        headers = {"Cookie": "file_tidy_review=guessed"}
    elif case == "wrong token":
        path, headers = "/?token=guessed", {}
    elif case == "used token":  # the fixture has already traded it for its cookie
        path, headers = f"/?token={review.server.token}", {}
    elif case == "foreign host":
        host = f"evil.example:{port}"
    elif case == "rebound name":
        host = f"127.0.0.1:{port + 1}"
    status, headers, body = request(review, "GET", path, headers=headers, host=host)
    assert status in (403, 421)
    assert b"items" not in body and "Set-Cookie" not in headers


@pytest.mark.parametrize("drop, replace", [
    ("Origin", None), (None, {"Origin": "http://evil.example"}), (None, {"Origin": "null"}),
    ("X-Review-Token", None), (None, {"X-Review-Token": "guessed"}), ("Cookie", None),
])
def test_a_change_needs_the_page_origin_the_anti_forgery_token_and_the_session(guarded, tree, drop, replace):
    review, _, changing = guarded
    headers = {name: value for name, value in changing.items() if name != drop}
    headers.update(replace or {})
    status, _, _ = request(review, "POST", "/api/exclude", headers=headers, body={"ids": [0], "excluded": True})
    assert status == 403
    assert review.state.view()["items"][0]["status"] == "planned"
    status, _, _ = request(review, "POST", "/api/exclude", headers=changing, body={"ids": [0], "excluded": True})
    assert status == 200 and review.state.view()["items"][0]["status"] == "excluded"


@pytest.mark.parametrize("path", [
    f"/api/preview/{len(ITEMS)}", "/api/preview/-1", "/api/preview/..%2F..%2Foutside-the-plan.txt",
    "/api/preview/0?path=/etc/passwd", "/api/picture/0", "/api/picture/1e3", "/static/../server.py",
    "/static/index.html%00", "/api/preview/%EF%BC%91",
])
def test_only_items_of_the_plan_are_previewed(guarded, path):
    review, reading, _ = guarded
    status, _, body = request(review, "GET", path, headers=reading)
    if path.endswith("?path=/etc/passwd"):  # the item's own file, whatever the query says
        assert status == 200 and json.loads(body)["lines"][0].startswith("Invoice number")
    else:
        assert status == 404
    assert b"not yours to see" not in body and b"root:" not in body


@pytest.mark.parametrize("name, content, expected", [
    ("notes.txt", b"first line\n\nsecond line\n", {"kind": "text/plain", "lines": ["first line", "second line"]}),
    ("report.pdf", None, {"kind": "application/pdf", "lines": ["Quarterly report"]}),
    ("blob.bin", bytes(range(256)), {"lines": [], "picture": False, "size": 256}),
    ("photo.png", "png", {"kind": "image/png", "picture": True, "lines": []}),
])
def test_previews_show_text_extracted_lines_a_picture_or_kind_and_size(tmp_path, review_of, name, content, expected):
    from conftest import pdf_bytes, png_bytes
    from lib.plan.model import Operation, new_plan, validate_plan

    source = tmp_path / "in" / name
    source.parent.mkdir()
    made_here = {None: pdf_bytes("Quarterly report"), "png": png_bytes()}
    source.write_bytes(made_here.get(content, content))
    plan = validate_plan(new_plan("organize", str(tmp_path / "out"), [
        Operation(kind="copy", source=str(source), target=str(tmp_path / "out" / "Docs" / name))]))
    review = review_of(plan)
    cookie = {"Cookie": session_cookie(review)}
    status, _, body = request(review, "GET", "/api/preview/0", headers=cookie)
    found = json.loads(body)
    assert status == 200 and {key: found[key] for key in expected} == expected
    status, headers, body = request(review, "GET", "/api/picture/0", headers=cookie)
    assert (status == 200 and headers["Content-Type"] == "image/png" and body == source.read_bytes()) \
        if expected.get("picture") else status == 404


def test_a_preview_does_not_follow_a_link_put_in_place_of_an_item(guarded, tree, tmp_path):
    review, reading, _ = guarded
    source, _ = tree
    (source / "receipt.txt").unlink()
    (source / "receipt.txt").symlink_to(tmp_path / "outside-the-plan.txt")
    status, _, body = request(review, "GET", "/api/preview/1", headers=reading)
    assert status == 200 and json.loads(body)["kind"] == "missing" and b"not yours" not in body


def test_the_server_stops_once_the_page_has_been_closed_for_a_while(tree, state_dir):
    from lib.review.server import ReviewServer
    from lib.review.state import ReviewState

    now = [0.0]
    state = ReviewState()
    state.set_plan(make_plan(*tree))
    server = ReviewServer(state, idle_seconds=30, first_visit_seconds=600, clock=lambda: now[0])
    try:
        now[0] = 500
        assert not server.should_stop()  # nobody came yet: the first visit may take longer
        server.page_connected(True)
        now[0] = 5000
        assert not server.should_stop()  # an open page keeps it running however long
        server.page_connected(False)
        now[0] = 5020
        assert not server.should_stop()
        state.phase = "applying"
        now[0] = 6000
        assert not server.should_stop()  # never in the middle of an apply
        state.phase = "ready"
        assert server.should_stop()
    finally:
        server.httpd.server_close()


def _review_process(tmp_path, *arguments, env_extra=None):
    env = {name: value for name, value in os.environ.items() if not name.endswith("_API_KEY")}
    env.update(PYTHONPATH=os.pathsep.join(sys.path), FILE_TIDY_STATE_DIR=str(tmp_path / "state"),
               XDG_CONFIG_HOME=str(tmp_path / "config-home"), **(env_extra or {}))
    return subprocess.Popen([sys.executable, "-P", "-m", "lib.tidy_cli", "review", *map(str, arguments)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
                            env=env)


def _lines(stream):
    found = queue.Queue()
    threading.Thread(target=lambda: [found.put(line) for line in stream], daemon=True).start()
    return found


def _opened(page, process):
    lines = _lines(process.stdout)
    address = ""
    while "http://" not in address:
        address = lines.get(timeout=WAIT_SECONDS * 4)
    page.get(address[address.index("http://"):].strip())
    WebDriverWait(page, WAIT_SECONDS * 4).until(
        lambda driver: driver.execute_script("return document.querySelectorAll('.item').length") > 0)


def test_review_command_ends_by_itself_once_its_page_is_closed(page, tree, tmp_path):
    from lib.plan.model import plan_to_json

    plan_file = tmp_path / "plan.json"
    plan_file.write_text(plan_to_json(make_plan(*tree)), encoding="utf-8")
    process = _review_process(tmp_path, "--plan", plan_file, "--no-browser",
                              env_extra={"FILE_TIDY_REVIEW_IDLE_SECONDS": "1"})
    try:
        _opened(page, process)
        assert process.poll() is None  # an open page keeps it running
        page.get("about:blank")
        assert process.wait(timeout=WAIT_SECONDS * 2) == 0
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


@pytest.mark.parametrize("given", ["folder", "plan file"])
def test_review_command_serves_the_plan_and_allows_one_review_per_state_folder(page, tree, tmp_path, given):
    from lib.plan.model import plan_to_json

    source, output = tree
    if given == "folder":  # planned by the built-in model
        arguments = [source, "--recursive"]
    else:
        plan_file = tmp_path / "plan.json"
        plan_file.write_text(plan_to_json(make_plan(source, output)), encoding="utf-8")
        arguments = ["--plan", plan_file]
    first = _review_process(tmp_path, *arguments, "--no-browser")
    try:
        _opened(page, first)
        listed = page.execute_script("return [...document.querySelectorAll('.item .source')].map(n => n.title)")
        served = page.execute_script("""
            return fetch('/api/plan').then(r => r.json()).then(v => v.items.map(i => i.source));""")
        assert sorted(listed) == sorted(served) == sorted(str(source / relative) for relative, *_ in ITEMS)
        if given == "folder":  # the planning's progress reached the page
            progress = page.execute_script("return fetch('/api/state').then(r => r.json()).then(v => v.progress)")
            assert progress["done"] == progress["total"] == len(ITEMS)

        second = _review_process(tmp_path, source, "--no-browser")
        _, errors = second.communicate(timeout=WAIT_SECONDS * 4)
        assert second.returncode == 2 and "already running" in errors
    finally:
        first.send_signal(signal.SIGINT)
        assert first.wait(timeout=WAIT_SECONDS) == 0
