"""File metadata for the rename prompts: times, size and, for JPEG photos, the EXIF date."""

from __future__ import annotations

import datetime
import os
import struct
import sys

_JPEG_SUFFIXES = (".jpg", ".jpeg")
# EXIF sits in the first APP1 segment, which is limited to 64 KiB.
_EXIF_SEARCH_BYTES = 128 * 1024
_EXIF_DATE_TAGS = (0x9003, 0x9004)  # DateTimeOriginal, DateTimeDigitized
_IFD0_DATE_TAG = 0x0132            # DateTime
_EXIF_IFD_POINTER_TAG = 0x8769


def _format_time(timestamp: float) -> str:
    return datetime.datetime.fromtimestamp(timestamp).strftime("%Y-%m-%d %H:%M:%S")


def _human_size(size: int) -> str:
    if size < 1024:
        return f"{size} B"
    value = size / 1024
    for unit in ("KB", "MB", "GB"):
        if value < 1024:
            return f"{value:.1f} {unit}"
        value /= 1024
    return f"{value:.1f} TB"


def _creation_timestamp(info: os.stat_result) -> float:
    birth = getattr(info, "st_birthtime", None)
    if birth:
        return birth
    if sys.platform == "win32":
        return info.st_ctime  # creation time on Windows before st_birthtime existed
    # POSIX ctime is the last status change; a file cannot be younger than its data.
    return min(info.st_ctime, info.st_mtime)


def _tiff_entries(tiff: bytes, offset: int, endian: str):
    """(tag, type, count, value-or-offset field) of the IFD at offset."""
    if offset + 2 > len(tiff):
        return
    (count,) = struct.unpack_from(endian + "H", tiff, offset)
    for index in range(count):
        start = offset + 2 + 12 * index
        if start + 12 > len(tiff):
            return
        tag, kind, items = struct.unpack_from(endian + "HHI", tiff, start)
        yield tag, kind, items, start + 8


def _ascii_value(tiff: bytes, kind: int, items: int, field: int, endian: str) -> str | None:
    if kind != 2 or items == 0:
        return None
    start = field if items <= 4 else struct.unpack_from(endian + "I", tiff, field)[0]
    raw = tiff[start:start + items].split(b"\0", 1)[0]
    return raw.decode("ascii", "replace").strip() or None


def _exif_datetime(path: str) -> str | None:
    """The photo's EXIF date as "YYYY-MM-DD HH:MM:SS", or None."""
    with open(path, "rb") as handle:
        head = handle.read(_EXIF_SEARCH_BYTES)
    if not head.startswith(b"\xff\xd8"):
        return None
    marker = head.find(b"\xff\xe1")
    if marker < 0 or head[marker + 4:marker + 10] != b"Exif\0\0":
        return None
    tiff = head[marker + 10:]
    endian = {b"II": "<", b"MM": ">"}.get(tiff[:2])
    if endian is None or len(tiff) < 8:
        return None
    (ifd0,) = struct.unpack_from(endian + "I", tiff, 4)
    found = None
    exif_ifd = None
    for tag, kind, items, field in _tiff_entries(tiff, ifd0, endian):
        if tag == _IFD0_DATE_TAG:
            found = _ascii_value(tiff, kind, items, field, endian)
        elif tag == _EXIF_IFD_POINTER_TAG:
            (exif_ifd,) = struct.unpack_from(endian + "I", tiff, field)
    if exif_ifd is not None:
        for tag, kind, items, field in _tiff_entries(tiff, exif_ifd, endian):
            if tag in _EXIF_DATE_TAGS:
                found = _ascii_value(tiff, kind, items, field, endian) or found
                break
    if not found:
        return None
    try:  # EXIF writes "YYYY:MM:DD HH:MM:SS"
        return datetime.datetime.strptime(found[:19], "%Y:%m:%d %H:%M:%S").strftime("%Y-%m-%d %H:%M:%S")
    except ValueError:
        return None


class FileMetadataExtractor:
    @staticmethod
    def extract_metadata(path) -> dict:
        """Metadata of the file at path; raises OSError when it cannot be read.

        Keys: "modified" and "created" ("YYYY-MM-DD HH:MM:SS", local time), "size_mb"
        (megabytes, two decimals), "modified_date" and "created_date" ("YYYY-MM-DD"),
        "file_size" (for people, such as "1.2 MB"); JPEG photos with an EXIF date also
        get "taken" and "taken_date".
        """
        path = os.fspath(path)
        info = os.stat(path)
        modified = _format_time(info.st_mtime)
        created = _format_time(_creation_timestamp(info))
        metadata = {
            "modified": modified,
            "created": created,
            "size_mb": round(info.st_size / (1024 * 1024), 2),
            "modified_date": modified.split(" ", 1)[0],
            "created_date": created.split(" ", 1)[0],
            "file_size": _human_size(info.st_size),
        }
        if path.lower().endswith(_JPEG_SUFFIXES):
            try:
                taken = _exif_datetime(path)
            except (OSError, struct.error):
                taken = None
            if taken:
                metadata["taken"] = taken
                metadata["taken_date"] = taken.split(" ", 1)[0]
        return metadata
