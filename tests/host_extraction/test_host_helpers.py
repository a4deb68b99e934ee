import datetime
import os

import pytest

import sample_files
from lib.common import Common
from lib.constant import supported_extensions
from lib.engine.content_extractor import SUPPORTED_SUFFIXES
from lib.intelligent_analyzer import FileMetadataExtractor


@pytest.mark.parametrize("is_local,expected", [(False, 3000), (True, 1500), (0, 3000), (1, 1500), (None, 3000)])
def test_content_limit_depends_on_local_model(is_local, expected):
    limit = Common.get_max_chars_for_user(is_local=is_local)
    assert limit == expected and type(limit) is int
    assert Common.get_max_chars_for_user() == 3000


def test_supported_extensions_match_what_the_extractor_reads():
    assert isinstance(supported_extensions, frozenset)
    assert supported_extensions == SUPPORTED_SUFFIXES
    assert all((s.startswith(".") or s == "") and s == s.lower() for s in supported_extensions)
    assert {".txt", ".md", ".py", ".csv", ".json", ".html", ".pdf", ".docx", ".xlsx", ".pptx",
            ".png", ".jpg", ".jpeg", ".webp"} <= supported_extensions
    # Files without a suffix (README, Makefile) are judged by their content.
    assert {"", ".bin"} <= supported_extensions and ".doc" not in supported_extensions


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


def test_damaged_photo_has_no_date(tmp_path):
    path = tmp_path / "broken.jpg"
    path.write_bytes(b"\xff\xd8" + sample_files.app_segment(0xE1, b"Exif\0\0MM\0\x2a\xff\xff\xff\xff") + b"\xff\xd9")
    assert "taken" not in FileMetadataExtractor.extract_metadata(path)


def test_metadata_of_missing_file_raises(tmp_path):
    with pytest.raises(OSError):
        FileMetadataExtractor.extract_metadata(str(tmp_path / "gone.txt"))
