"""Work items of the organisation runs: the supported existing files of a selection, and the
distinct folders that its paths name or lie in.

Neither operation reports anything or touches the disk beyond asking, once per list, which
paths name files or folders: the native core answers a whole list with the GIL released. A
path that the file system's encoding cannot write, or that holds NUL, names nothing.
"""

from . import _core
from .job_services import path_text

_MISSING = object()


def item_path(item):
    """A map stands for its "file_path", else its "original_path", else the empty text."""
    if not isinstance(item, dict):
        return item
    for key in ("file_path", "original_path"):
        value = dict.get(item, key, _MISSING)
        if value is not _MISSING:
            return value
    return ""


def path_candidates(items):
    """(item as given, its text) for every item that is a path value."""
    candidates = []
    for item in items:
        text = path_text(item)
        if text is not None:
            candidates.append((item, text))
    return candidates


def filter_files(driver, filelist):
    """The file-info maps of the existing files with a supported suffix, and their count."""
    from lib.constant import supported_extensions  # asked afresh at every call

    candidates = path_candidates(item_path(item) for item in filelist)
    candidates = [(path, text) for path, text in candidates if text]
    texts = [text for _, text in candidates]
    is_file = _core.regular_files(texts)

    # The host's collection is asked once per distinct suffix of the call: its answer for a
    # suffix is the same for every file that has it.
    supported = {}
    accepted = []
    for (path, _), exists, (name, suffix) in zip(candidates, is_file,
                                                 _core.file_name_parts(texts)):
        if not exists:
            continue
        if suffix not in supported:
            supported[suffix] = suffix.lower() in supported_extensions
        if supported[suffix]:
            accepted.append({"file_path": path, "file": name})
    return accepted, len(accepted)


def scan_folders(driver, paths):
    """The folder-info maps of the distinct folders the paths name or lie in, and their
    count. Folder paths are told apart as texts, without any normalisation."""
    candidates = path_candidates(paths)
    kinds = _core.folder_kinds([text for _, text in candidates])

    folders = []
    taken = set()
    for (path, text), kind in zip(candidates, kinds):
        if kind == "folder":
            folder_path = path
        elif kind == "file":
            folder_path = text = _core.parent_path(text)
        else:
            continue
        if not text or text in taken:
            continue
        taken.add(text)
        folders.append({"folder_path": folder_path, "folder_name": _core.last_component(text)})
    return folders, len(folders)
