"""Counts the Python<->C++ crossings of one command-line run, per file sorted.

    python bench/crossings.py [FILES]        (default 40 small text files, built-in model, dry run)
    CROSSINGS_DETAIL=1 python bench/crossings.py   also lists the callables crossed

A Python->C++ crossing is a call from Python code into native code of one of the package's
extension modules: a nanobind function or method of any kind (a work function the engine
hands to the Python worker pool too), a class they bind, a built-in function of those
modules. A C++->Python crossing is a Python function that starts (or a generator that
resumes) while such native code is running, on the thread that called it or on a thread
native code started: the engine calling a host module, a callback, a signal. Counted with
sys.monitoring (CPython 3.12), per thread. Reads of native attributes (a result's fields)
make no call event and are not counted.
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
# The kinds of nanobind's functions, methods and bound methods, whether or not they were
# made inside a module (a work function handed to the worker pool is not).
_NANOBIND_FUNCTION_KINDS = ("nb_func", "nb_method", "nb_bound_method")


def _is_ours(module_name) -> bool:
    return isinstance(module_name, str) and any(
        module_name == name or module_name.startswith(name + ".") for name in _NATIVE_MODULES)


def _is_nanobind_class(value) -> bool:
    return isinstance(value, type) and type(value).__name__.startswith("nb_type")


def _owner_module(callable_object):
    """The module a built-in function or slot wrapper belongs to: its own, else that of what
    it is bound to (a module, or an instance of a class)."""
    module_name = getattr(callable_object, "__module__", None)
    if isinstance(module_name, str):
        return module_name
    owner = getattr(callable_object, "__self__", None)
    if isinstance(owner, types.ModuleType):
        return owner.__name__
    if owner is not None:
        kind = owner if isinstance(owner, type) else type(owner)
        return getattr(kind, "__module__", None)
    return None


def _is_native(callable_object) -> bool:
    """Whether calling the object runs native code of one of our extension modules: any
    nanobind function or method (only those modules are built with nanobind), a class they
    bind, or a built-in function or slot wrapper of those modules or bound to their objects
    (the driver's methods are built-in functions bound like Python methods)."""
    if isinstance(callable_object, types.MethodType):
        callable_object = callable_object.__func__
    kind = type(callable_object)
    if kind.__name__ in _NANOBIND_FUNCTION_KINDS:
        return True
    if _is_nanobind_class(callable_object):
        return _is_ours(callable_object.__module__)
    if isinstance(callable_object, (types.BuiltinFunctionType, types.MethodWrapperType)):
        owner = getattr(callable_object, "__self__", None)
        if owner is not None and _is_nanobind_class(owner if isinstance(owner, type) else type(owner)):
            return True
        return _is_ours(_owner_module(callable_object))
    return False


# The first frame of a thread that Python's threading starts, before it knows the thread.
_THREAD_START = threading.Thread._bootstrap.__code__


def _is_native_thread() -> bool:
    """Whether this thread was started by native code rather than by Python's threading
    (unknown to it, or known only as a dummy made when something asked for its name)."""
    known = threading._active.get(threading.get_ident())  # no dummy is made by asking
    return known is None or isinstance(known, threading._DummyThread)


def _name_of(callable_object) -> str:
    for attribute in ("__qualname__", "__name__"):
        name = getattr(callable_object, attribute, None)
        if isinstance(name, str):
            return name
    return repr(callable_object)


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

    # Each thread's stack holds the code objects of the Python frames and the native
    # callables running, innermost last; a frame that ends pops down to its own entry, so
    # an event missed in between cannot shift what is counted afterwards.

    def on_call(self, code, offset, callable_object, arg0):
        if _is_native(callable_object):
            with self._lock:
                self.to_native += 1
                self._note("->C++", _name_of(callable_object))
            self._stack().append(callable_object)

    def on_native_return(self, code, offset, callable_object, arg0):
        stack = self._stack()
        for index in range(len(stack) - 1, -1, -1):
            if stack[index] is callable_object:
                del stack[index:]
                return
            if isinstance(stack[index], types.CodeType):
                return

    def on_py_start(self, code, offset, *exception):
        stack = self._stack()
        # An empty stack: the thread's first Python frame since counting began. Python
        # entered from a thread that native code started is a crossing as well.
        if stack:
            entered_from_native = not isinstance(stack[-1], types.CodeType)
        else:
            entered_from_native = code is not _THREAD_START and _is_native_thread()
        if entered_from_native:
            with self._lock:
                self.to_python += 1
                self._note("->Py ", f"{code.co_qualname} ({Path(code.co_filename).name})")
        stack.append(code)

    def on_py_end(self, code, offset, value):
        stack = self._stack()
        for index in range(len(stack) - 1, -1, -1):
            if stack[index] is code:
                del stack[index:]
                return

    def start(self) -> None:
        sys.monitoring.use_tool_id(TOOL, "crossings")
        register = sys.monitoring.register_callback
        register(TOOL, EVENTS.CALL, self.on_call)
        register(TOOL, EVENTS.C_RETURN, self.on_native_return)
        register(TOOL, EVENTS.C_RAISE, self.on_native_return)
        for event in (EVENTS.PY_START, EVENTS.PY_RESUME, EVENTS.PY_THROW):
            register(TOOL, event, self.on_py_start)
        for event in (EVENTS.PY_RETURN, EVENTS.PY_YIELD, EVENTS.PY_UNWIND):
            register(TOOL, event, self.on_py_end)
        sys.monitoring.set_events(TOOL, EVENTS.CALL | EVENTS.C_RETURN | EVENTS.C_RAISE | EVENTS.PY_START
                                  | EVENTS.PY_RESUME | EVENTS.PY_THROW | EVENTS.PY_RETURN | EVENTS.PY_YIELD
                                  | EVENTS.PY_UNWIND)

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
    total = counter.to_native + counter.to_python
    print(f"total: {total} ({total / count:.1f} per file)")
    if os.environ.get("CROSSINGS_DETAIL"):
        for name, calls in sorted(counter.by_name.items(), key=lambda item: -item[1]):
            print(f"  {calls:6} {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
