"""What a run works on: the files of the given folders, the sub-folders that are projects or
bundles (placed whole), and everything left alone with its reason.

Without --recursive, a plain sub-folder whose files are all of one kind (a thesis's
chapters, a folder of songs, a few source files with their README) is placed whole as
well; one of mixed content is left alone, since it is the user's own sorting.

Nothing follows a link; hidden entries, links, FIFOs, sockets and devices, and entries
below the depth limit are listed as left alone, so the summary can say how many and why.
"""

from __future__ import annotations

import os
import re
import stat
from dataclasses import dataclass, field
from pathlib import Path

from lib.constant import in_progress_companions, in_progress_extensions, named_kinds, supported_extensions

# A folder holding one of these is a project: it is placed whole, never split.
PROJECT_MARKERS = (
    ".git", ".hg", ".svn", "pyproject.toml", "setup.py", "package.json", "Cargo.toml", "go.mod", "pom.xml",
    "build.gradle", "CMakeLists.txt", "Makefile", "Gemfile", "composer.json", "index.html", ".project",
)
_IMAGE_SUFFIXES = {".jpg", ".jpeg", ".png", ".heic", ".gif", ".tif", ".tiff", ".webp", ".bmp", ".raw", ".cr2", ".nef",
                   ".dng", ".arw", ".ppm", ".pgm", ".pbm", ".pnm", ".xpm", ".svg", ".ico"}
# A web manual's start page ("index.html", "index.zh-cn.html") and a LaTeX document's
# bibliography or main file make a folder one unit too.
_PROJECT_PATTERNS = re.compile(r"^(?:index(?:\.[\w-]+)?\.x?html?|[\w-]+\.bib|(?:main|thesis|dissertation|paper)\.tex)$",
                               re.IGNORECASE)
PHOTO_SET_MIN_IMAGES = 3
# Kinds of file for telling a folder of one kind; the rest of the suffixes count as mixed.
_SET_KINDS = {
    "documents": {".txt", ".text", ".md", ".markdown", ".rst", ".tex", ".pdf", ".docx", ".pptx",
                  *named_kinds["document"], *named_kinds["manual"]} - {".xls", ".ods", ".numbers"},
    "data": {".csv", ".tsv", ".json", ".jsonl", ".xlsx", ".xls", ".ods", ".numbers"},
    "code": {".py", ".pyw", ".js", ".mjs", ".ts", ".jsx", ".tsx", ".vue", ".css", ".scss", ".c", ".h", ".cc",
             ".cpp", ".cxx", ".hpp", ".hh", ".cs", ".java", ".kt", ".go", ".rs", ".rb", ".php", ".swift", ".m",
             ".scala", ".lua", ".pl", ".r", ".sql", ".sh", ".bash", ".ps1", ".cmake"},
    **{kind: named_kinds[kind] for kind in ("audio", "video", "font", "archive", "installer")},
}
# Files that go with a set of any kind and do not change what it is.
_COMPANION_STEMS = ("readme", "license", "licence", "copying", "changelog", "notes", "authors")
SET_MIN_FILES = 2
MAX_DEPTH = 32  # levels below a given folder
MAX_PATH_BYTES = 4000

# Reasons, in English; the summary translates them.
HIDDEN = "hidden"
LINK = "symbolic link (never followed)"
SPECIAL = "not a regular file (FIFO, socket or device)"
TOO_DEEP = "too deep (more than 32 folder levels or a 4000-byte path)"
SUB_FOLDER = "sub-folder (give --recursive to enter it)"
UNSUPPORTED = "unsupported file type"
IN_PROGRESS = "a file in progress (partial download, lock or swap file)"
UNREADABLE = "cannot be read"
IN_OUTPUT = "inside the output folder"
NOT_A_FOLDER = "a file (this command sorts sub-folders)"
EMPTY = "empty (nothing to sort it by)"
GONE = "gone (moved or deleted while the run went on)"
# A file this small is read at the scan: without a single letter or digit (blanks, a line
# break, a few control bytes) it gives the model nothing to go by, so it is left alone
# without a request.
TINY_FILE_BYTES = 64


@dataclass
class Inventory:
    files: list[str] = field(default_factory=list)
    bundles: list[tuple[str, str]] = field(default_factory=list)  # (folder, what makes it one)
    left_alone: list[dict] = field(default_factory=list)  # {"path", "reason"}

    def leave(self, path: str, reason: str) -> None:
        self.left_alone.append({"path": path, "reason": reason})


def suffix_of(name: str) -> str:
    """The lower-case suffix with its dot; "" for a name without one (README, .profile)."""
    stem, dot, suffix = name.rpartition(".")
    return f".{suffix.lower()}" if stem and dot and suffix else ""


def is_supported(name: str) -> bool:
    return suffix_of(name) in supported_extensions


def is_being_written(name: str, names: set[str]) -> bool:
    """Whether a program still writes the file: a download or editor file of its name lies beside it."""
    return any(companion.format(name=name) in names for companion in in_progress_companions)


def _file_reason(name: str) -> str:
    return IN_PROGRESS if suffix_of(name) in in_progress_extensions else UNSUPPORTED


def is_blank(entry: os.DirEntry) -> bool:
    """Whether a regular file is empty, or so small and without a letter or digit that there is nothing to read."""
    try:
        size = entry.stat(follow_symlinks=False).st_size
        if size > TINY_FILE_BYTES:
            return False
        if size == 0:
            return True
        # Never through a link, and never waiting on a FIFO that took the file's place.
        descriptor = os.open(entry.path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
        try:
            if not stat.S_ISREG(os.fstat(descriptor).st_mode):
                return False
            text = os.read(descriptor, TINY_FILE_BYTES + 1).decode("utf-8", errors="replace")
        finally:
            os.close(descriptor)
    except OSError:
        return False  # the extractor says why it cannot be read
    return not any(character.isalnum() for character in text)


def set_kind(folder: str) -> str:
    """"set of documents" (or of code, songs, ...) when the files of a plain folder are all of one
    kind, README and licence files aside; "" when it holds sub-folders or mixed files."""
    try:
        with os.scandir(folder) as listing:
            entries = [(entry.name, entry.is_file(follow_symlinks=False)) for entry in listing
                       if not entry.name.startswith(".")]
    except OSError:
        return ""
    if not all(is_file for _, is_file in entries):
        return ""
    kinds = [next((kind for kind, suffixes in _SET_KINDS.items() if suffix_of(name) in suffixes), "")
             for name, _ in entries if not name.lower().startswith(_COMPANION_STEMS)]
    if len(entries) < SET_MIN_FILES or not kinds or "" in kinds or len(set(kinds)) > 1:
        return ""
    return f"set of {kinds[0]}"


def bundle_kind(folder: str) -> str:
    """What makes `folder` one unit ("pyproject.toml", "photo set"), or "" for a plain folder."""
    try:
        with os.scandir(folder) as listing:
            entries = [(entry.name, entry.is_dir(follow_symlinks=False)) for entry in listing]
    except OSError:
        return ""
    names = {name for name, _ in entries}
    for marker in PROJECT_MARKERS:
        if marker in names:
            return marker
    for name in sorted(names):
        if _PROJECT_PATTERNS.match(name):
            return name
    visible = [(name, is_dir) for name, is_dir in entries if not name.startswith(".")]
    images = sum(1 for name, is_dir in visible if not is_dir and os.path.splitext(name)[1].lower() in _IMAGE_SUFFIXES)
    if images >= PHOTO_SET_MIN_IMAGES and images * 4 >= len(visible) * 3:
        return "photo set"
    return ""


def _kind_of(entry: os.DirEntry) -> str:
    """"file", "folder", or the reason it is left alone."""
    if entry.name.startswith("."):
        return HIDDEN
    try:
        mode = entry.stat(follow_symlinks=False).st_mode
    except OSError:
        return UNREADABLE
    if stat.S_ISLNK(mode):
        return LINK
    if stat.S_ISDIR(mode):
        return "folder"
    if stat.S_ISREG(mode):
        return "file"
    return SPECIAL


def _listing(folder: str, inventory: Inventory) -> list[os.DirEntry]:
    try:
        with os.scandir(folder) as listing:
            return sorted(listing, key=lambda entry: entry.name)
    except OSError:
        inventory.leave(folder, UNREADABLE)
        return []


def collect_files(folders: list[Path], recursive: bool, output: Path | None) -> Inventory:
    """Files to classify, project folders to place whole, and the rest with its reason."""
    inventory = Inventory()
    for top in folders:
        pending = [(str(top), 0)]
        while pending:
            folder, depth = pending.pop()
            below: list[tuple[str, int]] = []
            entries = _listing(folder, inventory)
            names = {entry.name for entry in entries}
            for entry in entries:
                path = entry.path
                kind = _kind_of(entry)
                if output is not None and os.path.abspath(path) == str(output):
                    inventory.leave(path, IN_OUTPUT)
                elif len(os.fsencode(path)) > MAX_PATH_BYTES:
                    inventory.leave(path, TOO_DEEP)
                elif kind == "file":
                    if not is_supported(entry.name):
                        inventory.leave(path, _file_reason(entry.name))
                    elif is_being_written(entry.name, names):
                        inventory.leave(path, IN_PROGRESS)
                    elif is_blank(entry):
                        inventory.leave(path, EMPTY)
                    else:
                        inventory.files.append(path)
                elif kind != "folder":
                    inventory.leave(path, kind)
                elif unit := bundle_kind(path) or ("" if recursive else set_kind(path)):
                    inventory.bundles.append((path, unit))
                elif not recursive:
                    inventory.leave(path, SUB_FOLDER)
                elif depth + 1 > MAX_DEPTH:
                    inventory.leave(path, TOO_DEEP)
                else:
                    below.append((path, depth + 1))
            pending.extend(reversed(below))
    return inventory


def collect_sub_folders(folders: list[Path], output: Path | None) -> Inventory:
    """The sub-folders of each folder, as the units of a folder run (in `bundles`)."""
    inventory = Inventory()
    for top in folders:
        for entry in _listing(str(top), inventory):
            kind = _kind_of(entry)
            if output is not None and os.path.abspath(entry.path) == str(output):
                inventory.leave(entry.path, IN_OUTPUT)
            elif kind == "folder":
                inventory.bundles.append((entry.path, bundle_kind(entry.path) or "folder"))
            else:
                inventory.leave(entry.path, NOT_A_FOLDER if kind == "file" else kind)
    return inventory


def collect_rename_targets(paths: list[Path]) -> Inventory:
    """Files given directly, and the supported files directly inside given folders."""
    inventory = Inventory()
    for path in paths:
        if path.is_dir() and not path.is_symlink():
            for entry in _listing(str(path), inventory):
                kind = _kind_of(entry)
                if kind == "file" and is_supported(entry.name):
                    inventory.files.append(entry.path)
                else:
                    inventory.leave(entry.path, _file_reason(entry.name) if kind == "file" else (
                        SUB_FOLDER if kind == "folder" else kind))
        elif path.is_symlink():
            inventory.leave(str(path), LINK)
        elif is_supported(path.name):
            inventory.files.append(str(path))
        else:
            inventory.leave(str(path), _file_reason(path.name))
    inventory.files = list(dict.fromkeys(inventory.files))  # a file given twice is renamed once
    return inventory
