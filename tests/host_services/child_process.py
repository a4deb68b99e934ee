"""Runs a threaded test body in a forked child with a time limit, so a deadlock fails
the test instead of hanging the run."""

import multiprocessing
import traceback


def _run(body, args, results):
    try:
        results.put(("ok", body(*args)))
    except BaseException:
        results.put(("error", traceback.format_exc()))


def run_in_child(body, *args, timeout=60):
    context = multiprocessing.get_context("fork")
    results = context.Queue()
    child = context.Process(target=_run, args=(body, args, results), daemon=True)
    child.start()
    try:
        status, value = results.get(timeout=timeout)
    except Exception:
        child.kill()
        child.join()
        raise AssertionError(f"{body.__name__} did not finish within {timeout} s (deadlock?)") from None
    child.join(5)
    if status == "error":
        raise AssertionError(f"{body.__name__} failed in the child:\n{value}")
    return value
