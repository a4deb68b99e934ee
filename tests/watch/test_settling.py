"""When a watched file is ready: the settler on a fake clock and a fake disk, and the real
check for a writer that still holds a file open."""

import os
import signal

import pytest

from lib.cli.watch_command import _interrupts_deferred
from lib.watch.in_progress import is_in_progress_name
from lib.watch.settling import FileState, Settler, probe_file

SETTLE, QUIET = 1.0, 5.0
PATH = "/in/report.pdf"


class FakeDisk:
    def __init__(self):
        self.now = 0.0
        self.files: dict[str, FileState] = {}

    def write(self, path, size, writing=None):
        self.files[path] = FileState(size, int(self.now * 1e9), writing)

    def probe(self, path):
        return self.files.get(path)

    def exists(self, path):
        return path in self.files


def settler(disk, close_events=True):
    return Settler(close_events=close_events, settle=SETTLE, quiet=QUIET, clock=lambda: disk.now, probe=disk.probe,
                   exists=disk.exists)


def run(disk, watcher, steps, until=30.0, step=0.25):
    """Plays (time, action) steps and looks every `step` seconds; returns {path: time given out}."""
    steps = sorted(steps, key=lambda item: item[0])
    given: dict[str, float] = {}
    while disk.now <= until:
        while steps and steps[0][0] <= disk.now:
            steps.pop(0)[1]()
        for path in watcher.take_ready():
            assert path not in given, f"{path} given out twice"
            given[path] = disk.now
        disk.now = round(disk.now + step, 6)
    return given


def browser(disk, watcher):
    partial = PATH + ".crdownload"
    return [(0, lambda: (disk.write(partial, 10), watcher.created(partial))),
            (2, lambda: (disk.write(partial, 20), watcher.written(partial))),
            (4, lambda: (disk.files.pop(partial), disk.write(PATH, 20), watcher.removed(partial),
                         watcher.moved_in(PATH)))]


def firefox(disk, watcher):
    # An empty placeholder under the final name, its data in NAME.part, which then replaces it.
    partial = PATH + ".part"
    return [(0, lambda: (disk.write(PATH, 0), watcher.created(PATH), watcher.closed(PATH))),
            (1.5, lambda: (disk.write(partial, 10), watcher.created(partial))),
            (4, lambda: (disk.files.pop(partial), disk.write(PATH, 20), watcher.removed(partial),
                         watcher.moved_in(PATH)))]


def wget(disk, watcher):
    return [(0, lambda: (disk.write(PATH, 0), watcher.created(PATH))),
            (1, lambda: (disk.write(PATH, 10), watcher.written(PATH))),
            (4, lambda: (disk.write(PATH, 20), watcher.written(PATH))),
            (4, lambda: watcher.closed(PATH))]


def aria2(disk, watcher):
    sidecar = PATH + ".aria2"
    return [(0, lambda: (disk.write(sidecar, 1), disk.write(PATH, 0), watcher.created(sidecar),
                         watcher.created(PATH))),
            (1, lambda: (disk.write(PATH, 20), watcher.written(PATH), watcher.closed(PATH))),
            (4, lambda: (disk.files.pop(sidecar), watcher.removed(sidecar)))]


def stalled_then_done(disk, watcher):
    # Open, part written, a long pause with the file still open, then the rest and the close.
    return [(0, lambda: (disk.write(PATH, 10), watcher.created(PATH), watcher.written(PATH))),
            (20, lambda: (disk.write(PATH, 20), watcher.written(PATH), watcher.closed(PATH)))]


def stalled_held_open(disk, watcher):
    # As above, where the system reports no closes but can tell that a writer holds the file.
    return [(0, lambda: (disk.write(PATH, 10, writing=True), watcher.created(PATH), watcher.written(PATH))),
            (20, lambda: disk.write(PATH, 20, writing=False))]


def plain_move(disk, watcher):
    return [(4, lambda: (disk.write(PATH, 20), watcher.moved_in(PATH)))]


def moved_from_elsewhere(disk, watcher):
    # A move from another file system arrives as a new name with no close.
    return [(4, lambda: (disk.write(PATH, 20), watcher.created(PATH)))]


def written_again_after_moving_in(disk, watcher):
    return [(0, lambda: (disk.write(PATH, 10), watcher.moved_in(PATH))),
            (0.5, lambda: (disk.write(PATH, 15), watcher.written(PATH))),
            (4, lambda: (disk.write(PATH, 20), watcher.written(PATH), watcher.closed(PATH)))]


def grows_without_events(disk, watcher):
    # Only the size and time show these writes (a network file system reports none).
    return [(0, lambda: (disk.write(PATH, 10), watcher.moved_in(PATH))),
            (0.5, lambda: disk.write(PATH, 15)),
            (1, lambda: disk.write(PATH, 20))]


WRITERS = [
    (browser, 4 + SETTLE, 4 + SETTLE + 0.5),
    (firefox, 4 + SETTLE, 4 + SETTLE + 0.5),
    (wget, 4 + SETTLE, 4 + QUIET + 0.5),
    (aria2, 4 + SETTLE, 4 + SETTLE + 0.5),
    (stalled_held_open, 20 + SETTLE, 20 + SETTLE + 0.5),
    (plain_move, 4 + SETTLE, 4 + SETTLE + 0.5),
    (moved_from_elsewhere, 4 + QUIET, 4 + QUIET + 0.5),
    (written_again_after_moving_in, 4 + SETTLE, 4 + SETTLE + 0.5),
    (grows_without_events, 1 + SETTLE, 1 + SETTLE + 0.5),
]


@pytest.mark.parametrize("writer, earliest, latest, close_events", [
    *[(*row, True) for row in WRITERS], *[(*row, False) for row in WRITERS],
    (stalled_then_done, 20 + SETTLE, 20 + SETTLE + 0.5, True),  # without closes: see the next test
], ids=lambda value: getattr(value, "__name__", None))
def test_a_file_is_given_out_once_when_its_writer_is_done(writer, earliest, latest, close_events):
    disk = FakeDisk()
    watcher = settler(disk, close_events)
    given = run(disk, watcher, writer(disk, watcher))
    assert list(given) == [PATH]
    assert earliest <= given[PATH] <= latest
    assert disk.files[PATH].size == 20  # never taken half-written


def test_a_stalled_writer_without_close_reports_is_waited_out_by_the_quiet_period():
    # Where the system reports no closes and cannot tell who holds a file, a pause longer than
    # the quiet period is taken for the end; a later write makes the file pending again.
    disk = FakeDisk()
    watcher = settler(disk, close_events=False)
    given = run(disk, watcher, [(0, lambda: (disk.write(PATH, 10), watcher.written(PATH)))], until=QUIET + 1)
    assert given == {PATH: QUIET}


def test_a_writer_that_never_closes_keeps_its_file_pending_for_ever():
    disk = FakeDisk()
    watcher = settler(disk, close_events=True)
    assert run(disk, watcher, [(0, lambda: (disk.write(PATH, 10), watcher.written(PATH)))], until=600, step=5) == {}
    assert watcher.pending() == [PATH] and not watcher.is_waiting()


@pytest.mark.parametrize("writing, ready_at", [(False, SETTLE), (None, QUIET)])
def test_files_found_at_start(writing, ready_at):
    disk = FakeDisk()
    disk.write(PATH, 20, writing=writing)
    watcher = settler(disk)
    watcher.found(PATH)
    assert run(disk, watcher, []) == {PATH: ready_at}


def test_removed_and_in_progress_names_are_never_given_out():
    disk = FakeDisk()
    watcher = settler(disk)
    names = ["/in/a.part", "/in/~$budget.xlsx", "/in/.notes.txt.swp", "/in/notes.txt.kate-swp",
             "/in/.file-tidy-r1-3.part", "/in/x.tmp"]
    for path in names + ["/in/gone.txt"]:
        disk.write(path, 5)
        watcher.moved_in(path)
    watcher.removed("/in/gone.txt")
    disk.files.pop("/in/gone.txt")
    assert run(disk, watcher, []) == {}


def test_a_batch_takes_the_oldest_first_and_leaves_the_rest_pending():
    disk = FakeDisk()
    watcher = settler(disk)
    for index in range(5):
        disk.now = index * 0.1
        disk.write(f"/in/{index}.txt", 1)
        watcher.moved_in(f"/in/{index}.txt")
    disk.now = 10
    watcher.take_ready()  # the first look after the events starts the settle time
    disk.now = 12
    assert watcher.take_ready(limit=2) == ["/in/0.txt", "/in/1.txt"]
    assert watcher.take_ready() == ["/in/2.txt", "/in/3.txt", "/in/4.txt"]


@pytest.mark.parametrize("name, in_progress", [
    ("film.mkv.part", True), ("setup.exe.crdownload", True), ("x.download", True), ("~$report.docx", True),
    (".~lock.sheet.ods#", True), ("data.bin.aria2", True), ("notes.txt~", True), ("report.pdf", False),
    ("partial-results.csv", False), ("tmp-notes.txt", False),
])
def test_in_progress_names(name, in_progress):
    assert is_in_progress_name(name) is in_progress


def test_the_probe_sees_a_writer_that_holds_the_file_open(tmp_path):
    path = tmp_path / "download.bin"
    with open(path, "wb") as handle:
        handle.write(b"half")
        handle.flush()
        assert probe_file(str(path)).writing is True
    state = probe_file(str(path))
    assert (state.size, state.writing) == (4, False)
    with open(path, "rb"):
        assert probe_file(str(path)).writing is False  # readers do not count
    os.symlink(path, tmp_path / "link")
    assert probe_file(str(tmp_path / "link")) is None and probe_file(str(tmp_path / "missing")) is None


def test_an_interrupt_during_a_batch_waits_for_its_end():
    steps = []
    with pytest.raises(KeyboardInterrupt):
        with _interrupts_deferred():
            os.kill(os.getpid(), signal.SIGINT)
            steps.append("after the signal")
    assert steps == ["after the signal"]
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
