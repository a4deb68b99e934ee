"""File organisation at scale: files per second, CPU per file, peak memory, and the wall
time against a slow model server, each run in a fresh child process.

    .venv-3.12/bin/python -P bench/organize_bench.py                       # everything
    .venv-3.12/bin/python -P bench/organize_bench.py --sizes 1000,10000 --skip-server --skip-cli

Figures (one line each):
- built-in model through `PipelineDriver.organize` (the per-file path, a dry run), for each
  size: files/s, CPU ms per file, peak RSS, with the checkpoint on and off;
- the same through the command-line tool, dry run and copy (`--skip-cli` leaves it out);
- a local server on 127.0.0.1 that answers after 200 ms, N files with W workers: the wall
  time against the ideal ceil(N/W) x 0.2 s.

Generated folders and the state folder live in a temporary folder on disk (not tmpfs),
removed at the end. Nothing outside it is written.
"""

from __future__ import annotations

import argparse
import asyncio
import json
import math
import multiprocessing
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SERVER_DELAY_SECONDS = 0.2
# Small files of a few kinds, so that the run finds several categories.
_KINDS = [
    ("invoice_{n}.txt", "Invoice number {n}\nAmount due: {n} EUR\nPayment terms 30 days\n"),
    ("minutes_{n}.md", "# Meeting notes {n}\nProject kickoff, agenda and action items\n"),
    ("prices_{n}.csv", "name,price\napple,{n}\npear,4\n"),
    ("tool_{n}.py", "def main():\n    print({n})\n"),
    ("letter_{n}.txt", "Dear customer,\nthank you for your letter number {n}.\n"),
]


def make_folder(root: Path, count: int) -> Path:
    folder = root / f"files_{count}"
    folder.mkdir(parents=True)
    for number in range(count):
        name, text = _KINDS[number % len(_KINDS)]
        (folder / name.format(n=number)).write_text(text.format(n=number), encoding="utf-8")
    return folder


# -- the child: one organisation run through the engine -------------------------------------


class _Signal:
    def emit(self, *args):
        pass


class _NoCheckpoint:
    """Stands in for the shared checkpoint when the run is measured without one."""

    def initialize(self, options, files):
        pass

    def record_processed(self, record):
        pass

    def complete(self):
        pass


def engine_options(folder: Path, output: Path, api_base: str, threads: int | None) -> dict:
    options = {
        "filelist": sorted(str(path) for path in folder.iterdir()),
        "savepath": str(output),
        "language": "English",
        "params": {"custom_prompt": ""},
        "enable_aggregation": True,
        "max_categories": 8,
        "basenow": False,
        "_resume_checkpoint": False,
        "onlinemodel": "local",
        "islocal": True,
        "localapiserver": api_base,
        "localapikey": "",
        "localmodel": "" if api_base.startswith("builtin:") else "bench",
    }
    if threads is not None:
        options["thread_count"] = str(threads)
    return options


def run_engine(folder: str, api_base: str, threads: int | None, checkpoint: bool, adaptive: bool = False) -> dict:
    """Runs in the child: one `organize` of the folder; returns what it measured. `adaptive`:
    `threads` is only the most workers, as when the user gave no count."""
    import lib.task_checkpoint
    from lib.engine.pipeline_driver import PipelineDriver

    if not checkpoint:
        lib.task_checkpoint.task_checkpoint = _NoCheckpoint()
    folder_path = Path(folder)
    options = engine_options(folder_path, folder_path.with_name(folder_path.name + "_out"), api_base, threads)
    driver = PipelineDriver(options)
    if not driver.init(_Signal()):
        raise RuntimeError("the model is not usable")
    pool_width = _prepare_host_pool(driver, None if adaptive else threads)
    to_process, _ = driver.filterfiles(options["filelist"])
    options["filelist"] = [info["file_path"] for info in to_process]
    started_wall, started_cpu = time.monotonic(), time.process_time()
    organized = driver.organize(_Signal())
    wall, cpu = time.monotonic() - started_wall, time.process_time() - started_cpu
    filed = sum(len(entry["files"]) for entry in organized["categories"].values())
    return {
        "files": len(options["filelist"]),
        "filed": filed,
        "unclassified": len(organized["unclassified"]),
        "categories": len(organized["categories"]),
        "wall": wall,
        "cpu": cpu,
        "peak_rss_mb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024,
        "workers": pool_width or driver.max_worker,
    }


def _prepare_host_pool(driver, threads: int | None) -> int | None:
    """Tells the host's pool which model the job calls, as the command-line tool does; a
    host without that step runs the engine's worker count as it is. Returns the most
    workers of a pool for a model in this process."""
    try:
        from lib.engine import worker_pool
        worker_pool.prepare_for_job
    except (ImportError, AttributeError):
        return None
    worker_pool.prepare_for_job(driver.aiinfo.get("url", ""), driver.max_worker, threads)
    return worker_pool.current_job_width().in_process


def _child_main(arguments: list[str]) -> None:
    folder, api_base, threads, checkpoint = arguments
    adaptive = threads.startswith("up-to-")
    threads = threads.removeprefix("up-to-")
    result = run_engine(folder, api_base, int(threads) if threads != "-" else None, checkpoint == "on", adaptive)
    print(json.dumps(result), flush=True)
    os._exit(0)  # lingering worker threads must not delay or crash the exit


def in_child(state: Path, folder: Path, api_base: str, threads: int | str | None, checkpoint: bool) -> dict:
    env = dict(os.environ, FILE_TIDY_STATE_DIR=str(state), PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run(
        [sys.executable, "-P", __file__, "--child", str(folder), api_base, str(threads or "-"),
         "on" if checkpoint else "off"],
        capture_output=True, text=True, env=env, timeout=3600,
    )
    if run.returncode != 0:
        raise RuntimeError(f"child failed: {run.stderr[-2000:]}")
    return json.loads(run.stdout.strip().splitlines()[-1])


# -- the command-line tool ------------------------------------------------------------------


def run_cli(state: Path, folder: Path, *arguments: str) -> dict:
    env = dict(os.environ, FILE_TIDY_STATE_DIR=str(state), PYTHONPATH=os.pathsep.join(sys.path))
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    run = subprocess.run([sys.executable, "-P", "-m", "lib.tidy_cli", str(folder), *arguments],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env, timeout=3600)
    wall = time.monotonic() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if run.returncode != 0:
        raise RuntimeError(f"file-tidy failed: {run.stderr[-2000:]}")
    cpu = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
    return {"wall": wall, "cpu": cpu, "peak_rss_mb": after.ru_maxrss / 1024}


# -- a model server that answers after a delay ----------------------------------------------

_ANSWER = json.dumps({"choices": [{"index": 0, "message": {"role": "assistant", "content": json.dumps(
    {"category": "Documents", "subcategory": "Reports", "confidence": 0.9})}}]}).encode()


async def _answer_slowly(reader: asyncio.StreamReader, writer: asyncio.StreamWriter) -> None:
    try:
        while True:
            head = await reader.readuntil(b"\r\n\r\n")
            length = next((int(line.split(b":", 1)[1]) for line in head.split(b"\r\n")
                           if line.lower().startswith(b"content-length:")), 0)
            await reader.readexactly(length)
            await asyncio.sleep(SERVER_DELAY_SECONDS)
            writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s"
                         % (len(_ANSWER), _ANSWER))
            await writer.drain()
    except (asyncio.IncompleteReadError, ConnectionError):
        writer.close()


def _serve(sock: socket.socket) -> None:
    async def main():
        server = await asyncio.start_server(_answer_slowly, sock=sock, backlog=1024)
        await server.serve_forever()

    asyncio.run(main())


def start_slow_server() -> tuple[str, multiprocessing.Process]:
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1024)
    process = multiprocessing.Process(target=_serve, args=(listener,), daemon=True)
    process.start()
    return f"http://127.0.0.1:{listener.getsockname()[1]}/v1", process


# -- figures --------------------------------------------------------------------------------


def report(label: str, result: dict) -> None:
    files = result.get("files") or result["count"]
    print(f"{label:<44} {files:>7} files  {files / result['wall']:>8.0f} files/s  "
          f"{1000 * result['cpu'] / files:>6.2f} ms CPU/file  {result['peak_rss_mb']:>6.0f} MB peak"
          + (f"  workers (most)={result['workers']}" if "workers" in result else ""), flush=True)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="1000,10000,100000")
    parser.add_argument("--server-files", type=int, default=1000)
    parser.add_argument("--widths", default="4,10,25,50")
    parser.add_argument("--skip-cli", action="store_true")
    parser.add_argument("--skip-server", action="store_true")
    parser.add_argument("--skip-builtin", action="store_true")
    parser.add_argument("--repeat", type=int, default=3,
                        help="runs per figure of the built-in model; the fastest counts (the machine is shared)")
    args = parser.parse_args()
    sizes = [int(size) for size in args.sizes.split(",") if size]

    root = Path(tempfile.mkdtemp(prefix="organize-bench-", dir="/var/tmp"))
    try:
        if not args.skip_builtin:
            per_file = {}
            for size in sizes:
                folder = make_folder(root, size)
                runs = {True: [], False: []}
                for _ in range(max(1, args.repeat)):
                    for checkpoint in (True, False):
                        runs[checkpoint].append(in_child(root / f"state_{size}", folder, "builtin://local", None,
                                                         checkpoint))
                on, off = (min(runs[checkpoint], key=lambda run: run["wall"]) for checkpoint in (True, False))
                report("engine, built-in model, checkpoint on", on)
                report("engine, built-in model, checkpoint off", off)
                print(f"    checkpoint on/off wall ratio {on['wall'] / off['wall']:.3f}", flush=True)
                per_file[size] = on["cpu"] / size
                if not args.skip_cli:
                    report("file-tidy --dry-run", {"files": size, **run_cli(root / f"cli_{size}", folder, "--dry-run")})
                    out = root / f"copied_{size}"
                    report("file-tidy (copy)", {"files": size,
                                                **run_cli(root / f"cli_{size}", folder, "--output", str(out))})
                    shutil.rmtree(out, ignore_errors=True)
                shutil.rmtree(folder, ignore_errors=True)
            if len(per_file) > 1:
                smallest, largest = min(per_file), max(per_file)
                print(f"CPU per file {largest} vs {smallest} files: ratio {per_file[largest] / per_file[smallest]:.2f}",
                      flush=True)
        if not args.skip_server:
            api_base, server = start_slow_server()
            try:
                folder = make_folder(root, args.server_files)
                for width in [int(width) for width in args.widths.split(",") if width]:
                    result = in_child(root / f"state_server_{width}", folder, api_base, width, True)
                    ideal = math.ceil(result["files"] / width) * SERVER_DELAY_SECONDS
                    print(f"server answering after {SERVER_DELAY_SECONDS:g} s, W={width:<3} {result['files']} files: "
                          f"wall {result['wall']:.2f} s, ideal {ideal:.2f} s, ratio {result['wall'] / ideal:.3f}",
                          flush=True)
                most = max(int(width) for width in args.widths.split(",") if width)
                result = in_child(root / "state_server_adaptive", folder, api_base, f"up-to-{most}", True)
                ideal = math.ceil(result["files"] / most) * SERVER_DELAY_SECONDS
                print(f"server answering after {SERVER_DELAY_SECONDS:g} s, no count given (from 4 up to {most}): "
                      f"wall {result['wall']:.2f} s, ideal at {most} {ideal:.2f} s, ratio {result['wall'] / ideal:.3f}",
                      flush=True)
            finally:
                server.kill()
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        _child_main(sys.argv[2:])
    else:
        main()
