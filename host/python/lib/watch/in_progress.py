"""Names a watcher leaves alone: files still being written by a browser, a download
manager or an editor, their sidecars, and the files the tool itself creates."""

from __future__ import annotations

import os

# Suffixes of files that are still being written, or that only accompany a file that is.
IN_PROGRESS_SUFFIXES = (".part", ".partial", ".crdownload", ".download", ".opdownload", ".tmp", ".temp", ".swp",
                        ".swo", ".swx", ".kate-swp", ".aria2", ".lock", ".lck")
# A file named X is still being written while one of these lies beside it (X.part is how
# Firefox downloads, X.aria2 how aria2 keeps its progress).
SIDECAR_SUFFIXES = (".aria2", ".part", ".crdownload", ".download")
# Office lock files (~$report.docx, .~lock.report.odt#) and the tool's own temporary names.
_OWN_PREFIX = ".file-tidy-"


def is_in_progress_name(name: str) -> bool:
    """True for a name that never becomes a finished file by itself."""
    folded = name.casefold()
    return (folded.startswith("~$") or folded.startswith(".~lock.") or folded.startswith(_OWN_PREFIX)
            or folded.endswith("~") or folded.endswith(IN_PROGRESS_SUFFIXES) or name.startswith("."))


def sidecar_of(path: str, exists=os.path.lexists) -> str | None:
    """The sidecar that shows `path` is still being written, if one lies beside it."""
    for suffix in SIDECAR_SUFFIXES:
        if exists(path + suffix):
            return path + suffix
    return None
