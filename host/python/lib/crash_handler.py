"""Crash reports and the user's operation log, both plain text files in the state folder.

Neither function ever raises: they are called from error paths and worker threads,
where a failing log write must not add a second failure.
"""

from __future__ import annotations

import datetime
import os
import sys
import threading
import traceback

from logger import ensure_state_dir, redact

CRASH_LOG_NAME = "crash.log"
OPERATION_LOG_NAME = "operations.log"
_MAX_OPERATION_LOG_BYTES = 2_000_000

_write_lock = threading.Lock()


def _timestamp() -> str:
    return datetime.datetime.now().isoformat(timespec="seconds")


def _append(file_name: str, text: str, max_bytes: int | None = None) -> None:
    path = ensure_state_dir() / file_name
    with _write_lock:
        if max_bytes is not None and path.exists() and path.stat().st_size > max_bytes:
            os.replace(path, path.with_name(path.name + ".1"))
        with open(path, "a", encoding="utf-8") as out:
            out.write(redact(text))


def write_crash_log(*args, **kwargs) -> None:
    """Records whatever the caller knows about a crash, plus the exception being handled."""
    try:
        lines = [f"==== crash {_timestamp()} (pid {os.getpid()}, thread {threading.current_thread().name})"]
        lines += [f"arg: {arg!r}" for arg in args]
        lines += [f"{name}: {value!r}" for name, value in kwargs.items()]
        exc_type, exc_value, exc_tb = sys.exc_info()
        if exc_type is None and args and isinstance(args[0], type) and issubclass(args[0], BaseException):
            # Called as an excepthook: (type, value, traceback).
            exc_type, exc_value, exc_tb = (list(args) + [None, None])[:3]
        if exc_type is not None:
            lines.append("".join(traceback.format_exception(exc_type, exc_value, exc_tb)).rstrip())
        _append(CRASH_LOG_NAME, "\n".join(lines) + "\n")
    except Exception:
        pass


def log_operation(category=None, message=None, *args, **kwargs) -> None:
    """One line of the user-facing operation log: time, category, message."""
    try:
        extra = "".join(f" {arg}" for arg in args)
        extra += "".join(f" {name}={value}" for name, value in kwargs.items())
        line = f"{_timestamp()} [{category}] {message}{extra}".replace("\n", " ") + "\n"
        _append(OPERATION_LOG_NAME, line, max_bytes=_MAX_OPERATION_LOG_BYTES)
    except Exception:
        pass
