"""`--path-map LOCAL=REMOTE`: where the workers see a folder this machine sees as LOCAL
(a share mounted elsewhere). The longest matching LOCAL wins; a path under none is sent as
it is."""

from __future__ import annotations

import os


class PathMapError(ValueError):
    pass


class PathMap:
    def __init__(self, pairs: list[tuple[str, str]] | None = None) -> None:
        self._pairs = sorted(((os.path.normpath(local), remote.rstrip("/") or "/") for local, remote in pairs or []),
                             key=lambda pair: len(pair[0]), reverse=True)

    @classmethod
    def parse(cls, texts: list[str] | None) -> "PathMap":
        pairs = []
        for text in texts or []:
            local, separator, remote = text.partition("=")
            if not separator or not local.strip() or not remote.strip():
                raise PathMapError(f"--path-map {text!r}: expected LOCAL=REMOTE")
            if not os.path.isabs(os.path.expanduser(local)) or not remote.startswith("/"):
                raise PathMapError(f"--path-map {text!r}: both folders must be absolute paths")
            pairs.append((os.path.abspath(os.path.expanduser(local)), remote))
        return cls(pairs)

    def remote(self, path: str) -> str:
        for local, remote in self._pairs:
            if path == local or path.startswith(local.rstrip("/") + "/"):
                rest = path[len(local):].lstrip("/")
                return remote + "/" + rest if rest else remote
        return path
