import hashlib
import os
import shutil
import sys
import tempfile
import threading
from pathlib import Path

import pytest

# The logger opens its file when first imported: keep every test away from the real home folder.
_SESSION_STATE = tempfile.mkdtemp(prefix="file-tidy-review-state-")
os.environ["FILE_TIDY_STATE_DIR"] = _SESSION_STATE
sys.path.insert(0, str(Path(__file__).parent))

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
WAIT_SECONDS = 60  # a safety net on a slow machine, never what a test measures

# (relative source, content, folder the plan puts it in, confidence, reason)
ITEMS = [
    ("invoice-2024-001.txt", "Invoice number 2024-001\nAmount due: 300 EUR\n", "Finance", 0.93,
     "an invoice number and an amount due"),
    ("receipt.txt", "Receipt\nTotal 12.50 EUR\n", "Finance", 0.71, "a total paid"),
    ("bank/statement.csv", "date,amount\n2024-01-02,-40\n", "Finance", 0.55, ""),
    ("notes.md", "# Meeting notes\nProject Apollo kickoff\nAction items\n", "Work", 0.88,
     "meeting notes with action items"),
    ("agenda.txt", "Agenda\n1. Budget\n2. Hiring\n", "Work", 0.64, "an agenda"),
    ("holiday.png", None, "Pictures", 0.97, "a picture"),
    ("script.py", "def main():\n    print('hello')\n", "Code", 0.82, "Python source"),
]


def png_bytes(width=48, height=32):
    """A small valid PNG, made here."""
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    rows = b"".join(b"\x00" + b"".join(bytes((255 * x // width, 255 * y // height, 180)) for x in range(width))
                    for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def inventory(*roots):
    """Every entry below the roots: path -> (kind, SHA-256 of a file's bytes) without following links."""
    found = {}
    for root in map(Path, roots):
        if not root.exists():
            continue
        for path in sorted(root.rglob("*")):
            if path.is_symlink():
                found[str(path)] = ("link", os.readlink(path))
            elif path.is_dir():
                found[str(path)] = ("folder", "")
            else:
                found[str(path)] = ("file", hashlib.sha256(path.read_bytes()).hexdigest())
    return found


@pytest.fixture
def state_dir(tmp_path, monkeypatch):
    folder = tmp_path / "state"
    monkeypatch.setenv("FILE_TIDY_STATE_DIR", str(folder))
    return folder


@pytest.fixture
def tree(tmp_path):
    """A source folder with the ITEMS, and where the plan puts them."""
    source, output = tmp_path / "inbox", tmp_path / "tidied"
    for relative, content, *_ in ITEMS:
        path = source / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(png_bytes() if content is None else content.encode("utf-8"))
    (tmp_path / "outside-the-plan.txt").write_text("not yours to see\n", encoding="utf-8")
    return source, output


def make_plan(source, output, kind="move"):
    from lib.plan.model import Operation, new_plan, validate_plan

    operations = [Operation(kind=kind, source=str(source / relative), target=str(output / folder / Path(relative).name),
                            category=folder, confidence=confidence, reason=reason)
                  for relative, _, folder, confidence, reason in ITEMS]
    return validate_plan(new_plan("organize", str(output), operations, settings={"move": kind == "move"},
                                  sources=[str(source)]))


class RunningReview:
    def __init__(self, plan, language="English"):
        from lib.review.server import ReviewServer
        from lib.review.state import ReviewState

        self.state = ReviewState(language=language)
        self.server = ReviewServer(self.state, language, idle_seconds=3600)
        if plan is not None:
            self.state.set_plan(plan)
        self.thread = threading.Thread(target=self.server.serve, kwargs={"poll_seconds": 0.2}, daemon=True)
        self.thread.start()
        self.base = f"http://127.0.0.1:{self.server.port}"

    def close(self):
        self.server.stop()
        self.thread.join(WAIT_SECONDS)


@pytest.fixture
def review_of(state_dir):
    """Starts a real review server on a plan; stopped at the end of the test."""
    running = []

    def start(plan, language="English"):
        running.append(RunningReview(plan, language))
        return running[-1]

    yield start
    for review in running:
        review.close()


@pytest.fixture(scope="session")
def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1000,900", "--disable-extensions", "--no-first-run"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
    driver.set_page_load_timeout(WAIT_SECONDS)
    yield driver
    driver.quit()


@pytest.fixture
def page(browser):
    """The browser, checked at the end for errors in its console."""
    browser.get_log("browser")  # drop what an earlier test left
    browser.set_window_size(1000, 900)
    yield browser
    severe = [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]
    fetched = browser.execute_script(
        "return performance.getEntriesByType('resource').map(entry => entry.name)"
        ".filter(name => !name.startsWith(location.origin + '/'))")
    browser.get("about:blank")
    assert severe == []
    assert fetched == []  # nothing from another origin: the page works offline


@pytest.fixture(scope="session")
def screenshots():
    folder = Path(os.environ.get("REVIEW_SCREENSHOTS") or tempfile.mkdtemp(prefix="file-tidy-review-shots-"))
    folder.mkdir(parents=True, exist_ok=True)
    return folder



def pdf_bytes(text):
    """A one-page PDF with one line of TEXT, made by the extraction suite's sample writer."""
    sys.path.insert(0, str(Path(__file__).parent.parent / "host_extraction"))
    try:
        from sample_files import text_pdf
    finally:
        sys.path.pop(0)
    return text_pdf([[text]])
