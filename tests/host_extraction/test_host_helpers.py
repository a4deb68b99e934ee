import datetime
import os
import struct
import zlib

import pytest

import sample_files
from lib.common import Common
from lib.constant import readable_extensions, supported_extensions
from lib.engine.content_extractor import SUPPORTED_SUFFIXES
from lib.intelligent_analyzer import FileMetadataExtractor


@pytest.mark.parametrize("is_local,expected", [(False, 3000), (True, 1500), (0, 3000), (1, 1500), (None, 3000)])
def test_content_limit_depends_on_local_model(is_local, expected):
    limit = Common.get_max_chars_for_user(is_local=is_local)
    assert limit == expected and type(limit) is int
    assert Common.get_max_chars_for_user() == 3000


def test_readable_extensions_match_what_the_extractor_reads():
    assert isinstance(readable_extensions, frozenset)
    assert readable_extensions == SUPPORTED_SUFFIXES
    assert all((s.startswith(".") or s == "") and s == s.lower() for s in readable_extensions)
    assert {".txt", ".md", ".py", ".csv", ".json", ".html", ".pdf", ".docx", ".xlsx", ".pptx",
            ".png", ".jpg", ".jpeg", ".webp"} <= readable_extensions
    # Files without a suffix (README, Makefile) are judged by their content.
    assert {"", ".bin"} <= readable_extensions and ".doc" not in readable_extensions


@pytest.mark.parametrize("suffix,taken", [
    *[(s, True) for s in (".txt", "", ".ttf", ".mp3", ".mov", ".deb", ".whl", ".tar", ".xz", ".1", ".svg", ".doc")],
    # of no known kind: judged by the content (man page sections, versions, Debian notes)
    *[(s, True) for s in (".0", ".debian", ".arrows")],
    # a program is still writing these
    *[(s, False) for s in (".part", ".crdownload", ".tmp", ".swp", ".lock")],
    (None, False),
])
def test_every_kind_is_taken_but_files_in_progress(suffix, taken):
    assert (suffix in supported_extensions) is taken
    assert set(supported_extensions) >= readable_extensions


@pytest.mark.parametrize("size,size_mb,file_size", [
    (10, 0.0, "10 B"),
    (1536, 0.0, "1.5 KB"),
    (3 * 1024 * 1024 // 2, 1.5, "1.5 MB"),
])
def test_metadata_times_and_sizes(tmp_path, size, size_mb, file_size):
    path = tmp_path / "report.bin"
    path.write_bytes(b"x" * size)
    moment = datetime.datetime(2023, 7, 14, 9, 30, 5).timestamp()
    os.utime(path, (moment, moment))
    metadata = FileMetadataExtractor.extract_metadata(str(path))
    assert metadata["modified"] == "2023-07-14 09:30:05"
    assert metadata["modified_date"] == "2023-07-14"
    assert metadata["size_mb"] == size_mb
    assert metadata["file_size"] == file_size
    created = datetime.datetime.strptime(metadata["created"], "%Y-%m-%d %H:%M:%S")
    assert metadata["created_date"] == metadata["created"].split(" ")[0]
    assert created <= datetime.datetime.now()
    assert "taken" not in metadata


@pytest.mark.parametrize("original,ifd0,taken", [
    ("2021:12:24 18:05:33", "2022:01:02 10:00:00", "2021-12-24 18:05:33"),
    (None, "2022:01:02 10:00:00", "2022-01-02 10:00:00"),
    ("0000:00:00 00:00:00", None, None),
    (None, None, None),
])
def test_photo_exif_date(tmp_path, original, ifd0, taken):
    path = tmp_path / "IMG_0001.JPG"
    path.write_bytes(sample_files.jpeg_with_exif(original, ifd0))
    metadata = FileMetadataExtractor.extract_metadata(path)
    assert metadata.get("taken") == taken
    if taken:
        assert metadata["taken_date"] == taken.split(" ")[0]


@pytest.mark.parametrize("layout", [
    lambda jpeg: sample_files.with_segments_first(jpeg, sample_files.XMP_SEGMENT),
    lambda jpeg: sample_files.with_segments_first(jpeg, sample_files.JFIF_SEGMENT, sample_files.XMP_SEGMENT,
                                                  sample_files.XMP_SEGMENT),
    lambda jpeg: jpeg[:2] + sample_files.app_segment(0xE1, b"Exif\0\0garbage") + jpeg[2:],
], ids=["xmp_first", "jfif_and_two_xmp_first", "damaged_exif_first"])
def test_photo_exif_date_behind_other_segments(tmp_path, layout):
    path = tmp_path / "IMG_0002.jpeg"
    path.write_bytes(layout(sample_files.jpeg_with_exif("2021:12:24 18:05:33")))
    assert FileMetadataExtractor.extract_metadata(path).get("taken") == "2021-12-24 18:05:33"


@pytest.mark.parametrize("info,stated", [
    ({"Title": "Lease", "CreationDate": "D:20160830101500Z"}, "2016-08-30"),
    ({"Title": "Lease", "CreationDate": "yesterday"}, None),
    ({"Title": "Lease"}, None),
])
def test_a_time_sorted_document_is_dated_by_its_own_properties(tmp_path, info, stated):
    from lib.engine.classifier import file_dates_line

    path = tmp_path / "scan.pdf"
    path.write_bytes(sample_files.text_pdf([["Tenancy agreement"]], info))
    moment = datetime.datetime(2026, 12, 24, 9, 0, 0).timestamp()
    os.utime(path, (moment, moment))
    assert FileMetadataExtractor.extract_metadata(path).get("document_date") == stated
    created = f"created {stated}; " if stated else ""
    assert file_dates_line(str(path)) == f"File dates: {created}modified 2026-12-24"


def test_damaged_photo_has_no_date(tmp_path):
    path = tmp_path / "broken.jpg"
    path.write_bytes(b"\xff\xd8" + sample_files.app_segment(0xE1, b"Exif\0\0MM\0\x2a\xff\xff\xff\xff") + b"\xff\xd9")
    assert "taken" not in FileMetadataExtractor.extract_metadata(path)


def test_metadata_of_missing_file_raises(tmp_path):
    with pytest.raises(OSError):
        FileMetadataExtractor.extract_metadata(str(tmp_path / "gone.txt"))


def _tiff_of(jpeg: bytes) -> bytes:
    """The raw EXIF block (TIFF header onwards) of a JPEG's APP1 segment."""
    start = jpeg.index(b"Exif\0\0") + 6
    (length,) = struct.unpack(">H", jpeg[start - 8:start - 6])
    return jpeg[start:start - 8 + length]


def _png(*chunks: tuple[bytes, bytes]) -> bytes:
    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    white = sample_files.white_png(2, 2)
    ihdr_end = 8 + 25
    return white[:ihdr_end] + b"".join(chunk(k, b) for k, b in chunks) + white[ihdr_end:]


def _webp(exif: bytes) -> bytes:
    vp8l = b"\x2f\x00\x00\x00\x00"  # a 1x1 lossless bitstream header is enough for the container
    body = b"WEBP" + b"VP8L" + struct.pack("<I", len(vp8l)) + vp8l + b"\0" + b"EXIF" + struct.pack("<I", len(exif)) + exif
    return b"RIFF" + struct.pack("<I", len(body)) + body


TIFF = _tiff_of(sample_files.jpeg_with_exif("2021:12:24 18:05:33"))


@pytest.mark.parametrize("name,data,taken", [
    ("exif.png", _png((b"eXIf", TIFF)), "2021-12-24 18:05:33"),
    ("rfc1123.png", _png((b"tEXt", b"Creation Time\0Sat, 24 Dec 2022 18:05:33 +0100")), "2022-12-24 18:05:33"),
    ("iso.png", _png((b"iTXt", b"Creation Time\0\0\0en\0\0" + b"2020-06-01T08:00:00Z")), "2020-06-01 08:00:00"),
    ("exif_wins.png", _png((b"tEXt", b"Creation Time\0Sat, 24 Dec 2022 18:05:33"), (b"eXIf", TIFF)),
     "2021-12-24 18:05:33"),
    ("other_text.png", _png((b"tEXt", b"Comment\x002022-12-24T18:05:33")), None),
    ("unparsable.png", _png((b"tEXt", b"Creation Time\0last summer")), None),
    ("photo.webp", _webp(TIFF), "2021-12-24 18:05:33"),
    ("jpeg_style.webp", _webp(b"Exif\0\0" + TIFF), "2021-12-24 18:05:33"),
])
def test_png_and_webp_dates(tmp_path, name, data, taken):
    path = tmp_path / name
    path.write_bytes(data)
    assert FileMetadataExtractor.extract_metadata(path).get("taken") == taken


@pytest.mark.parametrize("name,make,expected", [
    ("letter.pdf", lambda p: p.write_bytes(sample_files.text_pdf([["Dear tenant"]],
                                                                  info={"Title": "Rent increase", "Author": "Landlord"})),
     {"title": "Rent increase", "author": "Landlord"}),
    ("notes.docx", lambda p: sample_files.docx(p, ["Agenda"], core={"title": "Team meeting", "creator": "Bo Chen"}),
     {"title": "Team meeting", "author": "Bo Chen"}),
    ("plain.pdf", lambda p: p.write_bytes(sample_files.text_pdf([["No metadata here"]])), {}),
])
def test_documents_state_their_title_and_author(tmp_path, name, make, expected):
    path = tmp_path / name
    make(path)
    metadata = FileMetadataExtractor.extract_metadata(path)
    assert {key: metadata[key] for key in ("title", "author") if key in metadata} == expected


def _box(kind: bytes, body: bytes) -> bytes:
    return struct.pack(">I", 8 + len(body)) + kind + body


def _heic(tiff: bytes, padding: int) -> bytes:
    """An HEIF file whose only item is its EXIF block, stored padding bytes into the file
    (phones put it after the picture data, beyond any fixed search window)."""
    ftyp = _box(b"ftyp", b"heic" + struct.pack(">I", 0) + b"mif1heic")
    hdlr = _box(b"hdlr", b"\0\0\0\0" + b"\0\0\0\0" + b"pict" + b"\0" * 12 + b"\0")
    infe = _box(b"infe", b"\x02\0\0\0" + struct.pack(">HH", 1, 0) + b"Exif" + b"\0")
    iinf = _box(b"iinf", b"\0\0\0\0" + struct.pack(">H", 1) + infe)
    payload = struct.pack(">I", 6) + b"Exif\0\0" + tiff

    def meta(offset: int) -> bytes:
        iloc = _box(b"iloc", b"\0\0\0\0" + bytes([0x44, 0x00]) + struct.pack(">HHHHII", 1, 1, 0, 1, offset, len(payload)))
        return _box(b"meta", b"\0\0\0\0" + hdlr + iinf + iloc)

    head = len(ftyp) + len(meta(0)) + 8 + padding + 8
    return ftyp + meta(head) + _box(b"free", b"\0" * padding) + _box(b"mdat", payload)


@pytest.mark.parametrize("padding", [0, 2 << 20])
def test_heic_date_is_read_wherever_the_file_keeps_it(tmp_path, padding):
    path = tmp_path / "IMG_0003.HEIC"
    path.write_bytes(_heic(TIFF, padding))
    assert FileMetadataExtractor.extract_metadata(path).get("taken") == "2021-12-24 18:05:33"
