"""File metadata for the rename prompts: times, size and, for photos, the EXIF date."""

from __future__ import annotations

import datetime
import io
import logging
import os
import struct
import sys

import exifread

# Photo formats whose EXIF block exifread finds.
_PHOTO_SUFFIXES = (".jpg", ".jpeg", ".tif", ".tiff", ".heic")
# A JPEG's metadata sits in APP segments at its start, each at most 64 KiB: JFIF, XMP
# (sometimes extended) and EXIF in any order. The search is bounded so that a damaged
# file cannot make the reader wander through gigabytes.
_EXIF_SEARCH_BYTES = 512 * 1024
# Taken, then digitised, then the file's own date.
_EXIF_DATE_TAGS = ("EXIF DateTimeOriginal", "EXIF DateTimeDigitized", "Image DateTime")
# exifread reports damaged blocks as warnings; the metadata simply has no date then.
logging.getLogger("exifread").setLevel(logging.CRITICAL)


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


def _exif_blocks(head: bytes):
    """What exifread should read: for a JPEG, each EXIF APP1 segment on its own (a camera,
    an editor and a phone may each have written one, XMP may come first, and exifread
    looks at one segment only); for other photo formats, the start of the file."""
    if not head.startswith(b"\xff\xd8"):
        yield head
        return
    at = 2
    while at + 4 <= len(head) and head[at] == 0xFF:
        marker = head[at + 1]
        if marker in (0xD9, 0xDA):  # end of image, start of the picture data
            return
        (length,) = struct.unpack_from(">H", head, at + 2)
        segment = head[at:at + 2 + length]
        if marker == 0xE1 and segment[4:10] == b"Exif\0\0":
            yield b"\xff\xd8" + segment + b"\xff\xd9"
        at += 2 + length


def _date_in(block: bytes) -> str | None:
    try:
        tags = exifread.process_file(io.BytesIO(block), details=False, extract_thumbnail=False)
    except Exception:  # a damaged block may trip any of the reader's parsers
        return None
    for name in _EXIF_DATE_TAGS:
        value = str(tags.get(name, "")).strip()
        try:  # EXIF writes "YYYY:MM:DD HH:MM:SS"
            return datetime.datetime.strptime(value[:19], "%Y:%m:%d %H:%M:%S").strftime("%Y-%m-%d %H:%M:%S")
        except ValueError:
            continue
    return None


def _exif_datetime(path: str) -> str | None:
    """The photo's EXIF date as "YYYY-MM-DD HH:MM:SS", or None."""
    with open(path, "rb") as handle:
        head = handle.read(_EXIF_SEARCH_BYTES)
    return next((date for date in map(_date_in, _exif_blocks(head)) if date), None)


class FileMetadataExtractor:
    @staticmethod
    def extract_metadata(path) -> dict:
        """Metadata of the file at path; raises OSError when it cannot be read.

        Keys: "modified" and "created" ("YYYY-MM-DD HH:MM:SS", local time), "size_mb"
        (megabytes, two decimals), "modified_date" and "created_date" ("YYYY-MM-DD"),
        "file_size" (for people, such as "1.2 MB"); photos (JPEG, TIFF, HEIC) with an EXIF
        date also get "taken" and "taken_date".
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
        if path.lower().endswith(_PHOTO_SUFFIXES):
            try:
                taken = _exif_datetime(path)
            except OSError:
                taken = None
            if taken:
                metadata["taken"] = taken
                metadata["taken_date"] = taken.split(" ", 1)[0]
        return metadata
