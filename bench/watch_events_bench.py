"""Event delivery for a watched folder: watchdog's inotify observer against inotify_simple.

A writer thread creates N files (open, write, close) in a fresh folder as fast as it can;
the watcher counts the close-after-write events it receives. Reported: the time from the
first write until every close was delivered, the delay after the last close, and the CPU
time the process spent (writer included, the same for both).

    python bench/watch_events_bench.py [N]
"""

from __future__ import annotations

import os
import sys
import tempfile
import threading
import time


def _write_burst(folder: str, count: int) -> float:
    for index in range(count):
        with open(os.path.join(folder, f"file-{index:05d}.txt"), "wb") as handle:
            handle.write(b"x" * 512)
    return time.monotonic()


def with_watchdog(folder: str, count: int) -> tuple[float, float]:
    from watchdog.events import FileClosedEvent, FileSystemEventHandler
    from watchdog.observers import Observer

    done = threading.Event()
    seen: set[str] = set()

    class Handler(FileSystemEventHandler):
        def on_any_event(self, event):
            if isinstance(event, FileClosedEvent):
                seen.add(event.src_path)
                if len(seen) == count:
                    done.set()

    observer = Observer()
    observer.schedule(Handler(), folder, recursive=False)
    observer.start()
    try:
        started = time.monotonic()
        last_close = _write_burst(folder, count)
        done.wait(120)
        return time.monotonic() - started, time.monotonic() - last_close
    finally:
        observer.stop()
        observer.join()


def with_inotify_simple(folder: str, count: int) -> tuple[float, float]:
    from inotify_simple import INotify, flags

    inotify = INotify()
    inotify.add_watch(folder, flags.CLOSE_WRITE | flags.MOVED_TO | flags.CREATE | flags.MODIFY | flags.DELETE)
    seen: set[str] = set()
    done = threading.Event()

    def read() -> None:
        while len(seen) < count:
            for event in inotify.read(timeout=1000):
                if event.mask & flags.CLOSE_WRITE:
                    seen.add(event.name)
        done.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    started = time.monotonic()
    last_close = _write_burst(folder, count)
    done.wait(120)
    inotify.close()
    return time.monotonic() - started, time.monotonic() - last_close


def main() -> None:
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
    for name, watcher in (("watchdog", with_watchdog), ("inotify_simple", with_inotify_simple)):
        with tempfile.TemporaryDirectory() as folder:
            cpu = time.process_time()
            total, after_last = watcher(folder, count)
            cpu = time.process_time() - cpu
        print(f"{name:15} {count} files: all closes delivered in {total:.3f} s, "
              f"{after_last * 1000:.1f} ms after the last close, CPU {cpu:.3f} s")


if __name__ == "__main__":
    main()
