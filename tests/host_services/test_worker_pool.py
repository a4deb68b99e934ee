import collections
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
            release.wait(120)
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
    elapsed, calls = run_in_child(_failures_stay_with_their_item, timeout=240)
    assert elapsed < 60  # ended by the item's time limit, long before the hung item returns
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


def test_workers_pause_while_a_slow_consumer_falls_behind():
    width, count = 3, 200
    bound = WorkerPool._HELD_PER_WORKER * width
    started, release, consumed = [0], threading.Event(), []
    lock = threading.Lock()

    def work(item):
        with lock:
            started[0] += 1
        return item

    def consume(item, outcome):
        release.wait(60)  # the first callback holds the consumer until the workers paused
        consumed.append(outcome.result)

    def watch():
        # Until the workers stop taking items; then let the consumer go.
        previous = -1
        while started[0] != previous:
            previous = started[0]
            time.sleep(0.2)
        ahead.append(started[0])
        release.set()

    ahead = []
    watcher = threading.Thread(target=watch)
    watcher.start()
    outcomes = WorkerPool(width).map(work, range(count), on_complete=consume)
    watcher.join()
    # Held for the consumer: at most the bound, plus the batch it was given and one item per worker.
    assert ahead[0] <= 2 * bound + 2 * width
    assert sorted(consumed) == list(range(count)) and all(outcome.success for outcome in outcomes)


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

    monkeypatch.setattr(worker_pool, "threading", types.SimpleNamespace(Condition=InterruptedCondition, Thread=threading.Thread,
                                                                  RLock=threading.RLock))
    with pytest.raises(KeyboardInterrupt):
        WorkerPool(max_workers=1, name="t").map(lambda item: time.sleep(0.2), range(3), timeout_per_item=5)


def _replaced_workers():
    release = threading.Event()
    ran_on = {}

    def work(item):
        ran_on[item] = threading.get_ident()
        if item.startswith("hang"):
            release.wait(20)
        return item

    items = ["hang-1", "hang-2"] + [f"quick-{number}" for number in range(20)]
    outcomes = WorkerPool(max_workers=2, name="replace").map(work, items, timeout_per_item=0.3)
    release.set()
    return ran_on, [(o.success, o.error) for o in outcomes]


def test_an_overrunning_worker_is_replaced_and_the_pool_keeps_its_width():
    ran_on, outcomes = run_in_child(_replaced_workers)
    hung = {ran_on["hang-1"], ran_on["hang-2"]}
    quick = {ident for item, ident in ran_on.items() if item.startswith("quick")}
    # Two workers stuck, fresh ones did the rest: at most four threads for 22 items.
    assert len(hung) == 2 and 1 <= len(quick) <= 2 and not hung & quick
    assert [success for success, _ in outcomes] == [False, False] + [True] * 20
    assert "timed out after 0.3 s" in outcomes[0][1]


def _prepared_width(api_base, engine_workers):
    from lib.engine import worker_pool

    worker_pool.prepare_for_job(api_base, engine_workers)
    try:
        return _bounded_concurrency(engine_workers, 300)[0]
    finally:
        worker_pool.reset_job_width()


def test_the_built_in_model_pool_widens_past_the_engines_one_worker_for_work_outside_the_gil():
    from lib.engine.worker_pool import in_process_width

    peak = run_in_child(_prepared_width, "builtin://local", 1)
    assert (peak > 1 if in_process_width() > 1 else peak == 1) and peak <= in_process_width()


def _settled_width(rate_at_width, answers):
    """The width a throughput-seeking pool runs most over the second half of `answers`, when
    `rate_at_width(w)` items finish per second (its probes of a wider width are brief)."""
    from lib.engine.worker_pool import _ThroughputWidth

    now = [0.0]
    width = _ThroughputWidth(16, clock=lambda: now[0])
    seen = []
    for _ in range(answers):
        now[0] += 1 / rate_at_width(width.width)
        seen.append(width.observe(0.01))
    return collections.Counter(seen[answers // 2:]).most_common(1)[0][0]


def test_the_in_process_width_starts_widest_and_narrows_only_while_it_pays():
    # Native work that scales with the threads: all the way up to the most.
    assert _settled_width(lambda width: 100 * width, 2000) == 16
    # Work that takes turns at the GIL (more threads only slower): down to one worker.
    assert _settled_width(lambda width: 1000 / width ** 0.5, 1000) == 1
    # Scaling up to four workers, flat beyond: narrower is no faster, so it stays wide.
    assert _settled_width(lambda width: 100 * min(width, 4), 2000) == 16
    # Faster at four than at sixteen or one: settles at four.
    assert _settled_width(lambda width: 100 * min(width, 4) / max(1, width / 4) ** 0.5, 2000) == 4


@pytest.mark.parametrize("api_base, engine_workers, requested, note", [
    ("http://127.0.0.1:8080/v1", 4, 2, "--threads 2 raised to 4"),
    ("http://127.0.0.1:8080/v1", 50, 64, "--threads 64 lowered to 50"),
    ("http://127.0.0.1:8080/v1", 8, 8, None),
    ("http://127.0.0.1:8080/v1", 4, None, None),
    ("builtin://local", 1, 8, "--threads 8 does not apply to the built-in model"),
])
def test_threads_note_says_when_the_asked_count_is_not_what_runs(api_base, engine_workers, requested, note):
    from lib.engine.worker_pool import threads_note

    said = threads_note(api_base, engine_workers, requested)
    assert said == note if note is None else said.startswith(note)


def test_adaptive_width_grows_while_answers_stay_fast_and_halves_on_overload():
    from lib.engine.worker_pool import _AdaptiveWidth

    overloads = [0]
    width = _AdaptiveWidth(4, 50, lambda: overloads[0])
    widths = [width.observe(0.2) for _ in range(60)]
    assert widths[0] == 6 and widths[-1] == 50 and widths == sorted(widths)
    assert widths.index(50) <= 25  # within about three rounds of answers
    overloads[0] += 1  # a 429 answer
    assert width.observe(0.2) == 25
    assert width.observe(0.2) == 25  # one round of answers before growing again
    assert [width.observe(0.2) for _ in range(25)][-1] == 26
    # Answers far slower than the fastest: the server is saturated. Once most of the last
    # answers are slow, one cut per round, since the answers of the wider round all come back slow.
    assert [width.observe(1.5) for _ in range(13)] == [26] * 3 + [13] * 10
    assert width.observe(None) == 13  # an item over its time limit, in the same round
    assert [width.observe(None) for _ in range(3)] == [13, 13, 6]


def test_adaptive_width_is_not_cut_by_single_slow_or_instant_items():
    from lib.engine.worker_pool import _AdaptiveWidth

    width = _AdaptiveWidth(4, 50, None)
    # A scan read by OCR before its request, an empty file answered without the server.
    latencies = [0.2, 0.2, 0.9, 0.2, 0.001, 0.2, 0.2, 0.2, 0.7, 0.2] * 10
    assert [width.observe(latency) for latency in latencies][-1] == 50


def test_the_ai_client_counts_429_and_time_out_answers_for_the_pool():
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

    from lib.engine import ai_client

    class Busy(BaseHTTPRequestHandler):
        def do_POST(self):
            self.rfile.read(int(self.headers.get("Content-Length", 0)))
            self.send_response(429)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Busy)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        factory = ai_client.AIClientFactory(ai_client.AIConfig(
            llm_type="custom", model_name="m", api_base=f"http://127.0.0.1:{server.server_address[1]}/v1", api_key=""))
        before = ai_client._overload_count()
        with pytest.raises(Exception):
            factory.call_with_retry([{"role": "user", "content": "hi"}], max_retries=0, timeout=5)
        assert ai_client._overload_count() == before + 1
    finally:
        server.shutdown()
        ai_client._breaker_reset()
