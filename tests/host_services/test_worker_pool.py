import threading
import time
import types

import pytest

from child_process import run_in_child
from lib.engine.worker_pool import WorkerPool


def _bounded_concurrency(width, count):
    lock = threading.Lock()
    state = {"running": 0, "peak": 0}

    def work(item):
        with lock:
            state["running"] += 1
            state["peak"] = max(state["peak"], state["running"])
        time.sleep(0.03)
        with lock:
            state["running"] -= 1
        return item * 2

    completed = []
    outcomes = WorkerPool(max_workers=width, name="bounded").map(
        work, range(count), timeout_per_item=10, on_complete=lambda item, outcome: completed.append((item, outcome))
    )
    return state["peak"], sorted((item, o.success, o.result) for item, o in completed), [o.result for o in outcomes]


@pytest.mark.parametrize("width, count", [(1, 4), (3, 12), (8, 5)])
def test_runs_every_item_at_most_width_at_a_time(width, count):
    peak, completed, results = run_in_child(_bounded_concurrency, width, count)
    assert 1 <= peak <= min(width, count)
    assert completed == [(item, True, item * 2) for item in range(count)]
    assert results == [item * 2 for item in range(count)]


def _failures_stay_with_their_item():
    release = threading.Event()

    def work(item):
        if item == "raise":
            raise ValueError("bad input")
        if item == "hang":
            release.wait(20)
            return "late"
        return item.upper()

    calls = []
    started = time.monotonic()
    WorkerPool(max_workers=2, name="mixed").map(
        work, ["a", "raise", "hang", "b", "c"], timeout_per_item=0.5,
        on_complete=lambda item, outcome: calls.append((item, outcome.success, outcome.result, outcome.error)),
    )
    elapsed = time.monotonic() - started
    # The hung item finishes only now; its late answer must not produce a second callback.
    release.set()
    time.sleep(0.2)
    return elapsed, calls


def test_raising_and_overrunning_items_end_only_themselves():
    elapsed, calls = run_in_child(_failures_stay_with_their_item)
    assert elapsed < 5
    by_item = {item: (success, result, error) for item, success, result, error in calls}
    assert len(calls) == 5 and len(by_item) == 5
    assert by_item["a"] == (True, "A", "") and by_item["b"][:2] == (True, "B") and by_item["c"][:2] == (True, "C")
    assert by_item["raise"][0] is False and "ValueError" in by_item["raise"][2] and "bad input" in by_item["raise"][2]
    assert by_item["hang"][0] is False and by_item["hang"][1] is None and "timed out" in by_item["hang"][2]


def _callback_errors_and_threads():
    main = threading.get_ident()
    threads, seen = set(), []

    def on_complete(item, outcome):
        threads.add(threading.get_ident())
        seen.append(item)
        if item == 1:
            raise RuntimeError("callback broke")

    WorkerPool(max_workers=3, name="callbacks").map(lambda item: item, [0, 1, 2, 3], timeout_per_item=5,
                                                     on_complete=on_complete)
    return sorted(seen), threads == {main}


def test_a_failing_callback_does_not_stop_the_others_and_callbacks_are_serialised():
    seen, on_calling_thread = run_in_child(_callback_errors_and_threads)
    assert seen == [0, 1, 2, 3]
    assert on_calling_thread


def test_empty_input_and_no_callback():
    calls = []
    assert WorkerPool(max_workers=2, name="empty").map(calls.append, [], timeout_per_item=1) == []
    outcomes = WorkerPool(max_workers=2, name="plain").map(lambda item: item + 1, [1, 2], timeout_per_item=5)
    assert [(o.success, o.result, o.error) for o in outcomes] == [(True, 2, ""), (True, 3, "")]


@pytest.mark.parametrize("max_workers, name", [("4", "x"), (2.0, "x"), (2, b"x")])
def test_construction_refuses_wrong_kinds(max_workers, name):
    with pytest.raises(TypeError):
        WorkerPool(max_workers=max_workers, name=name)


def test_ctrl_c_while_waiting_reaches_the_caller_as_keyboard_interrupt(monkeypatch):
    import lib.engine.worker_pool as worker_pool

    class InterruptedCondition(threading.Condition):
        """Ctrl-C landing while `wait` re-takes its lock: the lock stays released."""

        def wait(self, timeout=None):
            self.release()
            raise KeyboardInterrupt

    monkeypatch.setattr(worker_pool, "threading", types.SimpleNamespace(Condition=InterruptedCondition, Thread=threading.Thread))
    with pytest.raises(KeyboardInterrupt):
        WorkerPool(max_workers=1, name="t").map(lambda item: time.sleep(0.2), range(3), timeout_per_item=5)
