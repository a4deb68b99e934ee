"""Counts the Python<->C++ crossings of one command-line run, per file sorted.

    python bench/crossings.py [FILES]        (default 40 small text files, built-in model, dry run)
    CROSSINGS_DETAIL=1 python bench/crossings.py   also lists the callables crossed

A Python->C++ crossing is a call from Python code to a function, method or class of one
of the package's extension modules; a C++->Python crossing is a Python function that
starts while native code of those modules is running (the engine calling a host module,
a callback, a signal). Counted with sys.monitoring (CPython 3.12), per thread.
"""

from __future__ import annotations

import os
import sys
import tempfile
import threading
import types
from pathlib import Path

TOOL = sys.monitoring.PROFILER_ID
EVENTS = sys.monitoring.events
_NATIVE_MODULES = ("lib.engine.pipeline_driver", "lib.engine.renamer", "lib.engine.template_forge",
                   "lib.engine.ai_client", "lib.engine.content_extractor", "lib.engine.builtin_model")


def _is_native(callable_object) -> bool:
    """Whether the callable belongs to one of our extension modules: a nanobind object, or a
    built-in function of the module (bound to an instance, as the driver's methods are)."""
    if isinstance(callable_object, types.MethodType):
        callable_object = callable_object.__func__
    if isinstance(callable_object, types.BuiltinFunctionType):
        return getattr(callable_object, "__module__", None) in _NATIVE_MODULES
    kind = type(callable_object)
    if not kind.__module__ == "nanobind" and not type(kind).__name__.startswith("nb_type"):
        return False
    owner = getattr(callable_object, "__module__", None) or getattr(getattr(callable_object, "__self__", None),
                                                                     "__module__", "")
    owner = owner if isinstance(owner, str) else type(getattr(callable_object, "__self__", None)).__module__
    return any(owner.startswith(name) for name in _NATIVE_MODULES)


class CrossingCounter:
    def __init__(self) -> None:
        self.to_native = 0
        self.to_python = 0
        self.by_name: dict[str, int] = {}
        self._lock = threading.Lock()
        self._local = threading.local()

    def _note(self, arrow: str, name: str) -> None:
        key = f"{arrow} {name}"
        self.by_name[key] = self.by_name.get(key, 0) + 1

    def _stack(self) -> list:
        stack = getattr(self._local, "stack", None)
        if stack is None:
            stack = self._local.stack = []
        return stack

    def on_call(self, code, offset, callable_object, arg0):
        if _is_native(callable_object):
            with self._lock:
                self.to_native += 1
                self._note("->C++", getattr(callable_object, "__qualname__", repr(callable_object)))
            self._stack().append(callable_object)

    def on_native_return(self, code, offset, callable_object, arg0):
        stack = self._stack()
        if stack and stack[-1] is not None and stack[-1] is callable_object:
            stack.pop()

    def on_py_start(self, code, offset):
        stack = self._stack()
        if stack and stack[-1] is not None:
            with self._lock:
                self.to_python += 1
                self._note("->Py ", f"{code.co_qualname} ({Path(code.co_filename).name})")
        stack.append(None)

    def on_py_end(self, code, offset, value):
        stack = self._stack()
        while stack and stack[-1] is not None:  # a native call that left by an exception
            stack.pop()
        if stack:
            stack.pop()

    def start(self) -> None:
        sys.monitoring.use_tool_id(TOOL, "crossings")
        register = sys.monitoring.register_callback
        register(TOOL, EVENTS.CALL, self.on_call)
        register(TOOL, EVENTS.C_RETURN, self.on_native_return)
        register(TOOL, EVENTS.C_RAISE, self.on_native_return)
        register(TOOL, EVENTS.PY_START, self.on_py_start)
        register(TOOL, EVENTS.PY_RESUME, self.on_py_start)
        register(TOOL, EVENTS.PY_RETURN, self.on_py_end)
        register(TOOL, EVENTS.PY_YIELD, self.on_py_end)
        register(TOOL, EVENTS.PY_UNWIND, lambda code, offset, exception: self.on_py_end(code, offset, None))
        sys.monitoring.set_events(TOOL, EVENTS.CALL | EVENTS.C_RETURN | EVENTS.C_RAISE | EVENTS.PY_START
                                  | EVENTS.PY_RESUME | EVENTS.PY_RETURN | EVENTS.PY_YIELD | EVENTS.PY_UNWIND)

    def stop(self) -> None:
        sys.monitoring.set_events(TOOL, 0)
        sys.monitoring.free_tool_id(TOOL)


def main() -> int:
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 40
    with tempfile.TemporaryDirectory(prefix="crossings-") as scratch:
        inbox = Path(scratch, "inbox")
        inbox.mkdir()
        for number in range(count):
            (inbox / f"note_{number:03}.txt").write_text(f"Meeting notes {number}: project agenda and actions\n")
        os.environ["FILE_TIDY_STATE_DIR"] = str(Path(scratch, "state"))
        os.environ["XDG_CONFIG_HOME"] = str(Path(scratch, "config"))
        from lib import tidy_cli

        counter = CrossingCounter()
        counter.start()
        try:
            code = tidy_cli.main(["organize", str(inbox), "--dry-run"])
        finally:
            counter.stop()
    print(f"files: {count}, exit code: {code}")
    print(f"Python->C++: {counter.to_native} ({counter.to_native / count:.1f} per file)")
    print(f"C++->Python: {counter.to_python} ({counter.to_python / count:.1f} per file)")
    if os.environ.get("CROSSINGS_DETAIL"):
        for name, calls in sorted(counter.by_name.items(), key=lambda item: -item[1]):
            print(f"  {calls:6} {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
