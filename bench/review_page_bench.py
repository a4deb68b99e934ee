"""Time from `file-tidy review FOLDER --no-browser` to a usable page, and the page's weight.

Makes N small files of mixed kinds in a fresh temporary folder (no content cache, fresh state
folder: a person's first run), starts the command, opens the printed address in headless
Chromium and stops the clock when every item of the plan is listed and the Apply button can
be pressed. Then the same with a ready plan (`review --plan`), which leaves the model out.

    .venv-3.12/bin/python -P bench/review_page_bench.py [--files 1000]

Needs Debian's chromium and chromium-driver and the selenium package (scripts/setup).
"""

from __future__ import annotations

import argparse
import os
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
from pathlib import Path

TOPICS = [
    ("invoice", "Invoice number {n}\nAmount due: {n}0 EUR\nPayment terms 30 days\n", ".txt"),
    ("meeting", "# Meeting notes {n}\nProject Apollo kickoff, agenda and action items\n", ".md"),
    ("prices", "name,price\napple,{n}\npear,4\n", ".csv"),
    ("script", "def main():\n    print('hello {n}')\n", ".py"),
    ("recipe", "Recipe {n}: tomato soup\nIngredients: tomatoes, onion, salt\n", ".txt"),
]


def make_folder(root: Path, count: int) -> Path:
    folder = root / "inbox"
    folder.mkdir()
    for index in range(count):
        stem, text, extension = TOPICS[index % len(TOPICS)]
        (folder / f"{stem}-{index:05d}{extension}").write_text(text.format(n=index), encoding="utf-8")
    return folder


def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1000,900"):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=options)


def time_to_usable_page(driver, arguments: list[str], root: Path, count: int) -> tuple[float, float]:
    """(seconds from the command's start to a usable page, seconds from the page's address to it)."""
    from selenium.webdriver.support.ui import WebDriverWait

    env = dict(os.environ, FILE_TIDY_STATE_DIR=str(root / f"state-{time.monotonic_ns()}"),
               XDG_CONFIG_HOME=str(root / "config"), PYTHONPATH=os.pathsep.join(sys.path))
    started = time.perf_counter()
    process = subprocess.Popen([sys.executable, "-P", "-m", "lib.tidy_cli", "review", *arguments, "--no-browser",
                                "--no-cache"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    lines: queue.Queue = queue.Queue()
    threading.Thread(target=lambda: [lines.put(line) for line in process.stdout], daemon=True).start()
    try:
        line = ""
        while "http://" not in line:
            line = lines.get(timeout=600)
        address = line[line.index("http://"):].strip()
        opened = time.perf_counter()
        driver.get(address)
        WebDriverWait(driver, 600, poll_frequency=0.05).until(lambda page: page.execute_script(
            "return document.querySelectorAll('.item').length === arguments[0] && "
            "!document.getElementById('apply').disabled", count))
        usable = time.perf_counter()
        weight = page_weight(driver, address)
        return usable - started, usable - opened, weight
    finally:
        process.send_signal(signal.SIGINT)
        process.wait(timeout=60)


def page_weight(driver, address: str) -> dict:
    """Bytes of the page, its style and script, and of the plan's JSON, as served."""
    cookie = "; ".join(f"{entry['name']}={entry['value']}" for entry in driver.get_cookies())
    base = address.split("/?", 1)[0]
    sizes = {}
    for path in ("/", "/static/review.css", "/static/review.js", "/api/plan"):
        request = urllib.request.Request(base + path, headers={"Cookie": cookie})
        with urllib.request.urlopen(request, timeout=60) as answer:
            sizes[path] = len(answer.read())
    return sizes


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", type=int, default=1000)
    args = parser.parse_args()
    driver = browser()
    try:
        with tempfile.TemporaryDirectory(prefix="review-bench-") as temporary:
            root = Path(temporary)
            folder = make_folder(root, args.files)
            total, page, weight = time_to_usable_page(driver, [str(folder)], root, args.files)
            print(f"{args.files} files, built-in model, cold: usable page {total:.2f} s after the command "
                  f"({page:.2f} s after the address was opened)")
            shell = sum(weight[path] for path in ("/", "/static/review.css", "/static/review.js"))
            print(f"page weight: {shell} bytes (html {weight['/']}, css {weight['/static/review.css']}, "
                  f"js {weight['/static/review.js']}); plan of {args.files} items {weight['/api/plan']} bytes")
            plan_file = root / "plan.json"
            env = dict(os.environ, FILE_TIDY_STATE_DIR=str(root / "state-plan"), XDG_CONFIG_HOME=str(root / "config"),
                       PYTHONPATH=os.pathsep.join(sys.path))
            subprocess.run([sys.executable, "-P", "-m", "lib.tidy_cli", "organize", str(folder), "--dry-run",
                            "--plan-out", str(plan_file), "--format", "json"], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            total, page, _ = time_to_usable_page(driver, ["--plan", str(plan_file)], root, args.files)
            print(f"{args.files} items from a plan file: usable page {total:.2f} s after the command "
                  f"({page:.2f} s after the address was opened)")
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
