"""File organisation at scale: files per second, CPU per file, peak memory, and the wall
time against a slow model server, each run in a fresh child process.

    .venv-3.12/bin/python -P bench/organize_bench.py                       # everything
    .venv-3.12/bin/python -P bench/organize_bench.py --sizes 1000,10000 --skip-server
    .venv-3.12/bin/python -P bench/organize_bench.py --cpus 0,1 --sizes 10000 --skip-server

Cold comes first and is the headline: every cold run has a state folder of its own, so no
answer comes from the content cache of an earlier repeat. Warm is the same run again on
the state folder the cold run left. The folders hold realistic mixed content (see
`realistic_folder.py`: English and Chinese notes, CSVs, PDFs, office files, pictures,
code) whose text reaches the embedding model; `--content simple` gives the old folders of
five templated kinds that the certain rules decide.

Figures (one line each):
- built-in model through `PipelineDriver.organize` (a dry run), for each size: files/s,
  CPU ms per file, peak RSS, cold with the checkpoint on and off, then warm;
- the same through the command-line tool: dry run with `--format json`, cold then warm,
  and a cold copy with `--yes` (`--skip-cli` leaves them out);
- which stage of the built-in model decided the cold run's classifications: the certain
  rules, the first stage or the embedding model (from a cold engine run when
  `--skip-engine` leaves the engine rows out);
- a local server on 127.0.0.1 that answers after 200 ms, N files with W workers, through
  the engine and through the command line: the wall time against the ideal
  ceil(N/W) x 0.2 s.

CPU and peak RSS are the child's own (`wait4`), not the sum over all children. `--cpus`
pins every child to those cores (as `taskset -c` does). Generated folders and the state
folders live in a temporary folder on disk (not tmpfs), removed at the end. Nothing
outside it is written.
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


def make_folder(root: Path, count: int, content: str = "realistic") -> Path:
    folder = root / f"files_{count}"
    if content == "realistic":
        sys.path.insert(0, str(Path(__file__).parent))
        from realistic_folder import make_realistic_folder

        return make_realistic_folder(folder, count)
    folder.mkdir(parents=True)
    for number in range(count):
        name, text = _KINDS[number % len(_KINDS)]
        (folder / name.format(n=number)).write_text(text.format(n=number), encoding="utf-8")
    return folder


def run_measured(command: list[str], env: dict, cpus: list[int] | None) -> tuple[str, dict]:
    """Runs `command` to its end; returns its output and the child's own wall, CPU and peak RSS."""
    with tempfile.TemporaryFile() as output, tempfile.TemporaryFile() as errors:
        started = time.monotonic()
        process = subprocess.Popen(command, stdout=output, stderr=errors, env=env,
                                   preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)
        _, status, usage = os.wait4(process.pid, 0)  # the child's own usage, not all children's
        wall = time.monotonic() - started
        process.returncode = os.waitstatus_to_exitcode(status)
        output.seek(0)
        errors.seek(0)
        text, error_text = output.read().decode(errors="replace"), errors.read().decode(errors="replace")
    if process.returncode != 0:
        raise RuntimeError(f"{' '.join(command[2:5])} failed: {error_text[-2000:]}")
    return text, {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "peak_rss_mb": usage.ru_maxrss / 1024}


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
        "stages": _stage_counts(),
    }


def _stage_counts() -> dict | None:
    """How many classifications the built-in model's certain rules, its first stage (no
    embedding) and its embedding model decided in this process; None for a build without
    the counts."""
    from lib.engine import ai_client

    counts = getattr(ai_client, "_builtin_stage_counts", None)
    return counts() if counts else None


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
    import lib.content_cache

    lib.content_cache.flush_all()  # what atexit would write: the warm run reads it
    os._exit(0)  # lingering worker threads must not delay or crash the exit


# Cores every child runs on (None: all); set from --cpus.
_cpus: list[int] | None = None


def _child_env(state: Path) -> dict:
    return dict(os.environ, FILE_TIDY_STATE_DIR=str(state), PYTHONPATH=os.pathsep.join(sys.path))


def in_child(state: Path, folder: Path, api_base: str, threads: int | str | None, checkpoint: bool) -> dict:
    output, usage = run_measured(
        [sys.executable, "-P", __file__, "--child", str(folder), api_base, str(threads or "-"),
         "on" if checkpoint else "off"], _child_env(state), _cpus)
    # Wall and CPU of the organisation itself come from the child; the peak is the process's.
    return {**json.loads(output.strip().splitlines()[-1]), "peak_rss_mb": usage["peak_rss_mb"],
            "process_wall": usage["wall"], "process_cpu": usage["cpu"]}


# -- the command-line tool ------------------------------------------------------------------


def run_cli(state: Path, folder: Path, *arguments: str) -> dict:
    """One `file-tidy organize FOLDER ...` from start to exit (start-up and model load count)."""
    output, usage = run_measured([sys.executable, "-P", "-m", "lib.tidy_cli", "organize", str(folder), *arguments],
                                 _child_env(state), _cpus)
    result = dict(usage)
    if "--format" in arguments:
        try:
            plan = json.loads(output)
            result["planned"] = len(plan.get("items", plan.get("plan", [])) if isinstance(plan, dict) else plan)
        except ValueError:
            pass
    return result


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


def report(label: str, result: dict, files: int) -> None:
    print(f"{label:<46} {files:>7} files  {files / result['wall']:>8.0f} files/s  "
          f"{1000 * result['cpu'] / files:>6.2f} ms CPU/file  {result['peak_rss_mb']:>6.0f} MB peak"
          + (f"  workers (most)={result['workers']}" if "workers" in result else ""), flush=True)


def report_stages(result: dict, files: int) -> None:
    """Which stage of the built-in model decided the cold run's classifications."""
    stages = result.get("stages")
    if not stages:
        return
    decided = sum(stages.values())
    skipped = stages["rules"] + stages["first_stage"]
    print(f"{'  decided by':<46} {files:>7} files  rules {stages['rules']}, first stage {stages['first_stage']}, "
          f"embedding model {stages['model']}: {100 * skipped / max(1, decided):.1f}% without the transformer "
          f"({100 * stages['first_stage'] / max(1, stages['first_stage'] + stages['model']):.1f}% of those "
          f"the rules left)", flush=True)


def fastest(runs: list[dict]) -> dict:
    return min(runs, key=lambda run: run["wall"])


def bench_builtin(root: Path, sizes: list[int], args) -> None:
    cpu_per_file: dict[int, float] = {}
    for size in sizes:
        folder = make_folder(root, size, args.content)
        if not args.skip_engine:
            cold = {True: [], False: []}
            for repeat in range(max(1, args.repeat)):
                for checkpoint in (True, False):
                    # A state folder of its own: nothing is answered from an earlier repeat's cache.
                    state = root / f"state_{size}_{repeat}_{checkpoint}"
                    cold[checkpoint].append(in_child(state, folder, "builtin://local", None, checkpoint))
            warm = in_child(root / f"state_{size}_0_True", folder, "builtin://local", None, True)
            report("engine, cold, checkpoint on", fastest(cold[True]), size)
            report_stages(fastest(cold[True]), size)
            report("engine, cold, checkpoint off", fastest(cold[False]), size)
            report("engine, warm, checkpoint on", warm, size)
            cpu_per_file[size] = fastest(cold[True])["cpu"] / size
        elif not args.skip_cli:
            # The command line's own process keeps no counts: one cold engine run (a state
            # folder of its own) tells which stage decided, on the same folder.
            report_stages(in_child(root / f"stages_{size}", folder, "builtin://local", None, False), size)
        if not args.skip_cli:
            cli_cold = []
            for repeat in range(max(1, args.repeat)):
                state = root / f"cli_{size}_{repeat}"
                cli_cold.append(run_cli(state, folder, "--dry-run", "--format", "json"))
            report("file-tidy --dry-run --format json, cold", fastest(cli_cold), size)
            cpu_per_file[size] = fastest(cli_cold)["cpu"] / size
            report("file-tidy --dry-run --format json, warm",
                   run_cli(root / f"cli_{size}_0", folder, "--dry-run", "--format", "json"), size)
            out = root / f"copied_{size}"
            report("file-tidy --yes --output (copy), cold",
                   run_cli(root / f"cli_copy_{size}", folder, "--yes", "--output", str(out)), size)
            shutil.rmtree(out, ignore_errors=True)
        for state in root.glob(f"*_{size}*"):
            if state != folder:
                shutil.rmtree(state, ignore_errors=True)
        shutil.rmtree(folder, ignore_errors=True)
    if len(cpu_per_file) > 1:
        smallest, largest = min(cpu_per_file), max(cpu_per_file)
        print(f"cold CPU per file, {largest} against {smallest} files: ratio "
              f"{cpu_per_file[largest] / cpu_per_file[smallest]:.2f}", flush=True)


def bench_server(root: Path, args) -> None:
    api_base, server = start_slow_server()
    widths = [int(width) for width in args.widths.split(",") if width]
    try:
        folder = make_folder(root, args.server_files, args.content)
        for width in widths:
            result = in_child(root / f"state_server_{width}", folder, api_base, width, True)
            _server_line(f"engine, W={width}", result["files"], width, result["wall"])
            if not args.skip_cli:
                cli = run_cli(root / f"cli_server_{width}", folder, "--dry-run", "--format", "json",
                              "--provider", "local", "--api-base", api_base, "--model", "bench",
                              "--workers", str(width))
                _server_line(f"file-tidy, W={width}", args.server_files, width, cli["wall"])
        most = max(widths)
        result = in_child(root / "state_server_adaptive", folder, api_base, f"up-to-{most}", True)
        _server_line(f"engine, no count given (4 up to {most})", result["files"], most, result["wall"])
    finally:
        server.kill()


def _server_line(label: str, files: int, width: int, wall: float) -> None:
    ideal = math.ceil(files / width) * SERVER_DELAY_SECONDS
    print(f"server answering after {SERVER_DELAY_SECONDS:g} s, {label:<34} {files} files: "
          f"wall {wall:.2f} s, ideal {ideal:.2f} s, ratio {wall / ideal:.3f}", flush=True)


def main() -> None:
    global _cpus
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="1000,10000,100000")
    parser.add_argument("--content", choices=("realistic", "simple"), default="realistic")
    parser.add_argument("--server-files", type=int, default=1000)
    parser.add_argument("--widths", default="4,10,25,50")
    parser.add_argument("--cpus", help="cores every run is pinned to, e.g. 0,1 (as taskset -c)")
    parser.add_argument("--skip-cli", action="store_true")
    parser.add_argument("--skip-server", action="store_true")
    parser.add_argument("--skip-builtin", action="store_true")
    parser.add_argument("--skip-engine", action="store_true", help="only the command-line rows of the built-in model")
    parser.add_argument("--repeat", type=int, default=1,
                        help="cold runs per figure, each with its own state folder; the fastest counts")
    args = parser.parse_args()
    sizes = [int(size) for size in args.sizes.split(",") if size]
    _cpus = [int(cpu) for cpu in args.cpus.split(",")] if args.cpus else None
    print(f"load average {os.getloadavg()[0]:.1f}, cores {len(_cpus) if _cpus else os.cpu_count()}, "
          f"content {args.content}", flush=True)

    root = Path(tempfile.mkdtemp(prefix="organize-bench-", dir="/var/tmp"))
    try:
        if not args.skip_builtin:
            bench_builtin(root, sizes, args)
        if not args.skip_server:
            bench_server(root, args)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        _child_main(sys.argv[2:])
    else:
        main()
