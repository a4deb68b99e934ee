"""Previews of the plan's items: the first lines of a text, a picture's own bytes for its
thumbnail, the kind and size otherwise. Callers give an item of the plan, never a path from
the page; the file is opened without following a link and must still be a regular file."""

from __future__ import annotations

import mimetypes
import os
import stat

TEXT_BYTES = 16 * 1024
TEXT_LINES = 12
EXTRACTED_CHARACTERS = 2000
# Kinds shown as their own text; any other document's lines come from the engine's extraction.
PLAIN_TYPES = {"application/json", "application/xml", "application/javascript", "application/x-sh",
               "application/toml", "application/yaml", "application/x-yaml", "application/sql"}
PICTURE_BYTES = 25 * 1024 * 1024
# Served to the page's <img> as themselves; SVG is left out, since it may carry a script.
PICTURE_TYPES = {".png": "image/png", ".jpg": "image/jpeg", ".jpeg": "image/jpeg", ".gif": "image/gif",
                 ".webp": "image/webp", ".bmp": "image/bmp", ".avif": "image/avif"}


def _open_regular(path: str) -> tuple[int, os.stat_result]:
    descriptor = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC | getattr(os, "O_NONBLOCK", 0))
    try:
        info = os.fstat(descriptor)
        if not stat.S_ISREG(info.st_mode):
            raise OSError("not a regular file")
        return descriptor, info
    except BaseException:
        os.close(descriptor)
        raise


def _read(descriptor: int, limit: int) -> bytes:
    chunks, left = [], limit
    while left > 0:
        chunk = os.read(descriptor, min(left, 1 << 20))
        if not chunk:
            break
        chunks.append(chunk)
        left -= len(chunk)
    return b"".join(chunks)


def _text_lines(head: bytes) -> list[str] | None:
    if b"\x00" in head:
        return None
    try:
        text = head.decode("utf-8")
    except UnicodeDecodeError as error:
        if error.start < len(head) - 4:  # not merely a character cut at the end of the sample
            return None
        text = head[: error.start].decode("utf-8")
    lines = [line.rstrip() for line in text.splitlines()]
    return [line[:300] for line in lines if line.strip()][:TEXT_LINES]


def describe(path: str, is_folder: bool) -> dict:
    """{"kind", "size", "lines", "picture"} for an item's source."""
    name = os.path.basename(path)
    extension = os.path.splitext(name)[1].lower()
    if is_folder:
        try:
            entries = sorted(entry.name for entry in os.scandir(path))[:TEXT_LINES]
        except OSError:
            entries = []
        return {"kind": "folder", "size": None, "lines": entries, "picture": False}
    try:
        descriptor, info = _open_regular(path)
    except OSError:
        return {"kind": "missing", "size": None, "lines": [], "picture": False}
    try:
        guessed = mimetypes.guess_type(name)[0]
        kind = guessed or (extension.lstrip(".") or "file")
        picture = extension in PICTURE_TYPES and info.st_size <= PICTURE_BYTES
        plain = guessed is None or guessed.startswith("text/") or guessed in PLAIN_TYPES
        lines = _text_lines(_read(descriptor, TEXT_BYTES)) if plain and not picture else None
    finally:
        os.close(descriptor)
    if lines is None and not picture and info.st_size:
        lines = _extracted_lines(path)
    return {"kind": kind, "size": info.st_size, "lines": lines or [], "picture": picture}


def _extracted_lines(path: str) -> list[str] | None:
    """The first lines of what the engine's extraction reads in a document (PDF, Office, ...)."""
    try:
        from lib.engine.content_extractor import ContentExtractor, ExtractorConfig

        result = ContentExtractor(ExtractorConfig()).extract(path, max_chars=EXTRACTED_CHARACTERS)
    except Exception:  # a preview is a courtesy: a file the extraction cannot read shows its kind and size
        return None
    text = getattr(result, "text", "")
    if getattr(result, "error", None) or getattr(result, "method", "") == "filename" or not isinstance(text, str):
        return None
    lines = [line.strip()[:300] for line in text.splitlines() if line.strip()]
    return lines[:TEXT_LINES]


def picture(path: str) -> tuple[str, bytes] | None:
    """(content type, bytes) of a picture the page may show, or None."""
    content_type = PICTURE_TYPES.get(os.path.splitext(path)[1].lower())
    if content_type is None:
        return None
    try:
        descriptor, info = _open_regular(path)
    except OSError:
        return None
    try:
        if info.st_size > PICTURE_BYTES:
            return None
        return content_type, _read(descriptor, PICTURE_BYTES)
    finally:
        os.close(descriptor)
