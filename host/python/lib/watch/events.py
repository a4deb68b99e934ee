"""The file system's events about one folder's own entries, through watchdog, as a queue
of (kind, path) the watcher's thread reads at its own pace.

Kinds: "created" (a new name: a file being written, or one moved in from another file
system or a folder not watched), "written" (modified), "closed" (closed after writing), "moved_in" (renamed
into the folder or within it: the new name), "removed" (deleted or renamed away: the old
name). Entries of sub-folders are not reported. Whether closes are reported depends on
the system (Linux's inotify does; others fall back to a quiet period): `close_events`.
"""

from __future__ import annotations

import os
import queue


class FolderEvents:
    def __init__(self, folder: str) -> None:
        from watchdog.events import (DirCreatedEvent, DirModifiedEvent, FileClosedEvent, FileCreatedEvent,
                                     FileDeletedEvent, FileModifiedEvent, FileMovedEvent, FileSystemEventHandler)
        from watchdog.observers import Observer

        self.folder = os.path.abspath(folder)
        self.queue: queue.Queue[tuple[str, str]] = queue.Queue()
        events = self

        class Handler(FileSystemEventHandler):
            def on_any_event(self, event) -> None:  # called on watchdog's thread
                if isinstance(event, (DirCreatedEvent, DirModifiedEvent)) or event.is_directory:
                    return
                if isinstance(event, FileMovedEvent):
                    events._put("removed", event.src_path)
                    events._put("moved_in", event.dest_path)
                elif isinstance(event, FileClosedEvent):
                    events._put("closed", event.src_path)
                elif isinstance(event, FileCreatedEvent):
                    events._put("created", event.src_path)
                elif isinstance(event, FileModifiedEvent):
                    events._put("written", event.src_path)
                elif isinstance(event, FileDeletedEvent):
                    events._put("removed", event.src_path)

        self._observer = Observer()
        self._observer.schedule(Handler(), self.folder, recursive=False)
        self.close_events = _reports_closes(self._observer)

    def _put(self, kind: str, path) -> None:
        path = os.fsdecode(path)
        if os.path.dirname(path) == self.folder:
            self.queue.put((kind, path))

    def start(self) -> None:
        self._observer.start()

    def stop(self) -> None:
        self._observer.stop()
        self._observer.join(timeout=10)


def _reports_closes(observer) -> bool:
    try:
        from watchdog.observers.inotify import InotifyObserver
    except ImportError:  # not on Linux
        return False
    return isinstance(observer, InotifyObserver)
