"""Small trees of files for the plan tests, and inventories to compare them by."""

import hashlib
import os
from pathlib import Path


def inventory(*roots) -> dict:
    """{path: ("file", size, sha256) | ("folder",) | ("link", text)} of everything below the roots."""
    found = {}
    for root in map(Path, roots):
        if not root.exists():
            continue
        for folder, folders, files in os.walk(root):
            for name in folders + files:
                path = os.path.join(folder, name)
                if os.path.islink(path):
                    found[path] = ("link", os.readlink(path))
                elif os.path.isdir(path):
                    found[path] = ("folder",)
                else:
                    data = Path(path).read_bytes()
                    found[path] = ("file", len(data), hashlib.sha256(data).hexdigest())
    return found


def contents(*roots) -> list[str]:
    """The sorted checksums of every file below the roots: equal when nothing was lost or doubled."""
    return sorted(entry[2] for entry in inventory(*roots).values() if entry[0] == "file")


def make_files(folder, count, prefix="file", suffix=".txt") -> list[Path]:
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    paths = []
    for number in range(count):
        path = folder / f"{prefix}{number}{suffix}"
        path.write_text(f"{prefix} {number} " * (number % 7 + 1))
        paths.append(path)
    return paths
