"""File metadata for the rename prompts: times, size, a photo's date, a document's title and author."""

from __future__ import annotations

import datetime
import email.utils
import io
import logging
import os
import struct
import sys
import threading

import exifread

# Photo formats whose EXIF block exifread finds, and those whose EXIF block (or PNG's
# "Creation Time" text) we take out of the file's chunks ourselves.
_PHOTO_SUFFIXES = (".jpg", ".jpeg", ".tif", ".tiff", ".heic", ".heif", ".png", ".webp")
# HEIF keeps its EXIF item wherever its item locations say, often past the search window:
# exifread seeks there in the file itself.
_SEEKING_SUFFIXES = (".heic", ".heif")
_PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# A JPEG's metadata sits in APP segments at its start, each at most 64 KiB: JFIF, XMP
# (sometimes extended) and EXIF in any order; PNG and WebP keep theirs in a chunk, nearly
# always before the picture data. The search is bounded so that a damaged file cannot
# make the reader wander through gigabytes.
_EXIF_SEARCH_BYTES = 512 * 1024
# Taken, then digitised, then the file's own date.
_EXIF_DATE_TAGS = ("EXIF DateTimeOriginal", "EXIF DateTimeDigitized", "Image DateTime")
# Kinds whose own metadata names them (a PDF's or an Office file's title and author, a
# song's tags, an e-mail's subject and sender): read by the content extractor.
_DESCRIBED_SUFFIXES = (".pdf", ".docx", ".xlsx", ".pptx", ".odt", ".ods", ".odp", ".odg", ".epub", ".eml",
                       ".rtf", ".ipynb", ".mp3", ".flac", ".ogg", ".oga", ".opus", ".m4a", ".wma", ".mp4",
                       ".m4v", ".mov", ".mkv", ".webm", ".ttf", ".otf", ".ttc", ".woff", ".woff2")
_DESCRIPTION_KEYS = ("title", "author", "artist", "album")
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


def _as_jpeg(tiff: bytes) -> bytes:
    """A raw EXIF block (TIFF header and IFDs) as the one APP1 segment of a bare JPEG."""
    payload = b"Exif\0\0" + tiff
    if len(payload) + 2 > 0xFFFF:
        payload = payload[:0xFFFF - 2]
    return b"\xff\xd8\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload + b"\xff\xd9"


def _png_chunks(head: bytes):
    at = len(_PNG_SIGNATURE)
    while at + 8 <= len(head):
        length, kind = struct.unpack_from(">I4s", head, at)
        body = head[at + 8:at + 8 + length]
        yield kind, body
        if kind == b"IEND":
            return
        at += 12 + length


def _webp_exif(head: bytes):
    at = 12
    while at + 8 <= len(head):
        kind, length = struct.unpack_from("<4sI", head, at)
        if kind == b"EXIF":
            body = head[at + 8:at + 8 + length]
            # Some writers keep JPEG's "Exif\0\0" in front of the TIFF header.
            yield _as_jpeg(body[6:] if body.startswith(b"Exif\0\0") else body)
        at += 8 + length + (length & 1)


def _png_creation_time(head: bytes) -> str | None:
    """The "Creation Time" of a PNG's tEXt or uncompressed iTXt chunk."""
    for kind, body in _png_chunks(head):
        if kind not in (b"tEXt", b"iTXt"):
            continue
        keyword, _, text = body.partition(b"\0")
        if keyword != b"Creation Time":
            continue
        if kind == b"iTXt":  # compression flag and method, language tag, translated keyword
            if text[:1] != b"\0":
                continue
            text = text[2:].split(b"\0", 2)[-1]
        parsed = _parse_png_time(text.decode("utf-8", "replace").strip())
        if parsed:
            return parsed
    return None


def _parse_png_time(value: str) -> str | None:
    """RFC 1123 (what the PNG specification advises), ISO 8601 or EXIF's form. The zone is
    dropped: the wall-clock time is the one the picture was taken at."""
    parsed = None
    try:
        parsed = email.utils.parsedate_to_datetime(value)
    except (TypeError, ValueError, IndexError):
        try:
            parsed = datetime.datetime.fromisoformat(value)
        except ValueError:
            try:
                parsed = datetime.datetime.strptime(value[:19], "%Y:%m:%d %H:%M:%S")
            except ValueError:
                return None
    return parsed.strftime("%Y-%m-%d %H:%M:%S")


def _exif_blocks(head: bytes):
    """What exifread should read: for a JPEG, each EXIF APP1 segment on its own (a camera,
    an editor and a phone may each have written one, XMP may come first, and exifread
    looks at one segment only); for PNG and WebP, their EXIF chunk as such a segment; for
    other photo formats, the start of the file."""
    if head.startswith(_PNG_SIGNATURE):
        yield from (_as_jpeg(body) for kind, body in _png_chunks(head) if kind == b"eXIf")
        return
    if head[:4] == b"RIFF" and head[8:12] == b"WEBP":
        yield from _webp_exif(head)
        return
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


def _date_in(block) -> str | None:
    """The EXIF date in block (bytes, or a file exifread may seek in)."""
    try:
        source = io.BytesIO(block) if isinstance(block, bytes) else block
        tags = exifread.process_file(source, details=False, extract_thumbnail=False)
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
    """The photo's date as "YYYY-MM-DD HH:MM:SS" (EXIF, or a PNG's creation time), or None."""
    with open(path, "rb") as handle:
        if path.lower().endswith(_SEEKING_SUFFIXES):
            return _date_in(handle)
        head = handle.read(_EXIF_SEARCH_BYTES)
    found = next((date for date in map(_date_in, _exif_blocks(head)) if date), None)
    if found is None and head.startswith(_PNG_SIGNATURE):
        found = _png_creation_time(head)
    return found


_described_by = None
_described_by_lock = threading.Lock()


def _own_description(path: str) -> dict:
    """Title, author, artist and album as the file states them, and the date its document
    properties give it ("document_date", "YYYY-MM-DD"); {} when it states none. Read
    without OCR and with a small text budget: only the metadata is wanted."""
    global _described_by
    with _described_by_lock:
        if _described_by is None:
            from lib.engine.content_extractor import ContentExtractor, ExtractorConfig
            _described_by = ContentExtractor(ExtractorConfig(speed_mode=True))
    result = _described_by.extract(path, max_chars=200)
    described = {key: result.metadata[key] for key in _DESCRIPTION_KEYS if result.metadata.get(key)}
    stated = str(result.metadata.get("date", ""))[:10]
    try:
        described["document_date"] = datetime.date.fromisoformat(stated).isoformat()
    except ValueError:
        pass
    return described


class FileMetadataExtractor:
    @staticmethod
    def extract_metadata(path) -> dict:
        """Metadata of the file at path; raises OSError when it cannot be read.

        Keys: "modified" and "created" ("YYYY-MM-DD HH:MM:SS", local time), "size_mb"
        (megabytes, two decimals), "modified_date" and "created_date" ("YYYY-MM-DD"),
        "file_size" (for people, such as "1.2 MB"); photos (JPEG, TIFF, HEIC, PNG, WebP) with
        an EXIF date (or a PNG creation time) also get "taken" and "taken_date"; documents,
        mail, songs, videos and fonts that state them get "title", "author", "artist" and
        "album", for names to use first; PDF and Office documents whose properties give a
        creation date get "document_date" ("YYYY-MM-DD").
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
        if path.lower().endswith(_DESCRIBED_SUFFIXES):
            metadata.update(_own_description(path))
        return metadata
