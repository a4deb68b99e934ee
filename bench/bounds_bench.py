"""Bounds of a whole run through the command-line tool: wall time, peak memory and exit code
of one `organize --dry-run` on a folder made to strain one bound, each in a fresh process.

    .venv-3.12/bin/python -P bench/bounds_bench.py pictures          # 8 PNGs of 7000 x 7000 (noise)
    .venv-3.12/bin/python -P bench/bounds_bench.py pictures --kind scan
    .venv-3.12/bin/python -P bench/bounds_bench.py empty --count 200000
    .venv-3.12/bin/python -P bench/bounds_bench.py hanging --count 40  # a server that stops answering
    .venv-3.12/bin/python -P bench/bounds_bench.py pictures --tool OTHER/.venv-3.12/bin/file-tidy

`--tool` names the file-tidy executable to measure (default: the one of .venv-3.12 here), so
that two builds can be compared on the same folders. `hanging` runs a server on 127.0.0.1
that answers the connection test and then never answers again; it is run with the default
settings (no FILE_TIDY_AI_TIMEOUT) and a safety limit of `--limit` seconds, after which the
run counts as hung.

Folders and the state folder live in a temporary folder on disk, removed at the end.
"""

from __future__ import annotations

import argparse
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "hardening"))
from big_pictures import big_scan, noise_photo  # noqa: E402


def make_pictures(folder: Path, count: int, side: int, kind: str) -> None:
    """PNGs of `side` x `side` pixels: a real receipt scan enlarged and repeated down a grey
    page ("scan"), or colour noise, where OCR finds letter-like marks everywhere ("noise")."""
    folder.mkdir(parents=True)
    page = big_scan(side) if kind == "scan" else noise_photo(side)
    for number in range(count):
        # A distinct digest for each, the same pixels: nothing is answered from a cache.
        (folder / f"scan_{number}.png").write_bytes(page + b"\0" * number)


def make_empty_files(folder: Path, count: int) -> None:
    folder.mkdir(parents=True)
    suffixes = [".txt", ".md", ".py", ".csv", ".log", ".json", ""]
    for number in range(count):
        (folder / f"empty_{number}{suffixes[number % len(suffixes)]}").touch()


def make_text_files(folder: Path, count: int) -> None:
    folder.mkdir(parents=True)
    for number in range(count):
        (folder / f"note_{number}.txt").write_text(f"Meeting notes {number}: budget and agenda\n", encoding="utf-8")


class _HangingHandler(http.server.BaseHTTPRequestHandler):
    """Answers the first chat request (the connection test), then holds every later one open."""

    answered = 0
    lock = threading.Lock()
    release = threading.Event()

    def do_POST(self) -> None:
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        with self.lock:
            first = type(self).answered == 0
            type(self).answered += 1
        if not first:
            self.release.wait()
            return
        body = json.dumps({"choices": [{"message": {"role": "assistant", "content": "pong"}}]}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args) -> None:
        pass


def run_tool(tool: str, folder: Path, state: Path, extra: list[str], environ: dict, limit: float) -> dict:
    command = [tool, "organize", str(folder), "--dry-run", "--format", "json", *extra]
    env = {**os.environ, "FILE_TIDY_STATE_DIR": str(state), "HOME": str(state / "home"),
           "XDG_CONFIG_HOME": str(state / "config"), **environ}
    started = time.monotonic()
    with open(state / "stdout", "wb") as stdout, open(state / "stderr", "wb") as stderr:
        child = subprocess.Popen(command, stdout=stdout, stderr=stderr, env=env, start_new_session=True)
        timer = threading.Timer(limit, lambda: os.killpg(child.pid, signal.SIGKILL))
        timer.start()
        _, status, usage = os.wait4(child.pid, 0)
        timer.cancel()
    elapsed = time.monotonic() - started
    code = os.waitstatus_to_exitcode(status)
    stderr_text = (state / "stderr").read_text(errors="replace").strip().splitlines()
    planned = left = None
    try:
        document = json.loads((state / "stdout").read_text(encoding="utf-8"))["plan"]
        planned = sum(1 for operation in document.get("operations", []) if operation.get("status") == "planned")
        left = len(document.get("left_alone", []))
    except (ValueError, IndexError, AttributeError):
        pass
    return {"seconds": round(elapsed, 1), "peak_mb": usage.ru_maxrss // 1024,
            "exit": "killed at the safety limit" if code == -signal.SIGKILL else code,
            "planned": planned, "left_alone": left, "last_stderr": stderr_text[-1][:200] if stderr_text else ""}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", choices=["pictures", "empty", "hanging"])
    parser.add_argument("--tool", default=str(ROOT / ".venv-3.12" / "bin" / "file-tidy"))
    parser.add_argument("--count", type=int, default=None, help="files in the folder")
    parser.add_argument("--side", type=int, default=7000, help="pictures: width and height in pixels")
    parser.add_argument("--kind", choices=["noise", "scan"], default="noise", help="pictures: what they show")
    parser.add_argument("--limit", type=float, default=1200, help="safety limit of the run in seconds")
    args = parser.parse_args()
    work = Path(tempfile.mkdtemp(prefix="bounds-bench-", dir=os.environ.get("BENCH_DIR", "/var/tmp")))
    try:
        folder, state = work / "folder", work / "state"
        state.mkdir()
        extra: list[str] = []
        environ = {"FILE_TIDY_NO_CACHE": "1"}
        server = None
        if args.case == "pictures":
            count = args.count or 8
            make_pictures(folder, count, args.side, args.kind)
            what = f"{count} PNGs of {args.side} x {args.side} ({args.kind})"
        elif args.case == "empty":
            count = args.count or 200_000
            make_empty_files(folder, count)
            what = f"{count} empty files"
        else:
            count = args.count or 40
            make_text_files(folder, count)
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _HangingHandler)
            server.daemon_threads = True
            threading.Thread(target=server.serve_forever, daemon=True).start()
            extra = ["--provider", "local", "--api-base", f"http://127.0.0.1:{server.server_port}/v1",
                     "--model", "hanging"]
            what = f"{count} text files, a server that hangs after the connection test"
        result = run_tool(args.tool, folder, state, extra, environ, args.limit)
        if server is not None:
            _HangingHandler.release.set()
            server.shutdown()
        print(json.dumps({"case": args.case, "what": what, "tool": args.tool, **result}))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
