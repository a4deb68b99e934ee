import os
import pathlib
import re

import pytest

import sample_files
from lib.engine.content_extractor import ContentExtractor, ExtractorConfig, file_digest


def letters(text):
    """OCR may vary case and spacing; compare letters and digits only."""
    return re.sub(r"[^0-9a-z]", "", text.lower())


@pytest.fixture
def extractor():
    return ContentExtractor(ExtractorConfig())


def write(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data)
    return str(path)


KIND_CASES = [
    # (file name, how to make its bytes, expected text, expected method)
    ("notes.txt", lambda p: "Plain notes\nsecond line".encode(), "Plain notes\nsecond line", "text"),
    ("纪要.txt", lambda p: "会议纪要：预算通过。".encode("gb18030"), "会议纪要：预算通过。", "text"),
    ("table.csv", lambda p: "name,amount\r\n张三,12".encode("utf-16"), "name,amount\n张三,12", "text"),
    ("main.py", lambda p: b"def main():\n    return 0\n", "def main():\n    return 0\n", "text"),
    ("page.html", lambda p: b"<html><head><title>Annual report</title><script>x=1</script></head>"
                            b"<body><p>Revenue &amp; costs</p></body></html>", "Annual report\nRevenue & costs", "html"),
    ("letter.docx", lambda p: sample_files.docx(p, ["Dear tenant,", "rent rises in May."]).read_bytes(),
     "Dear tenant,\nrent rises in May.", "docx"),
    ("budget.xlsx", lambda p: sample_files.xlsx(p, [["Item", "Cost"], ["差旅", "300"]]).read_bytes(),
     "Data\nItem\tCost\n差旅\t300", "xlsx"),
    ("deck.pptx", lambda p: sample_files.pptx(p, ["Kick-off", "Roadmap"]).read_bytes(), "Kick-off\n\nRoadmap", "pptx"),
    ("invoice.pdf", lambda p: sample_files.text_pdf([["Invoice 2024-117"], ["Page two"]]),
     "Invoice 2024-117\n\nPage two", "pdf"),
]


@pytest.mark.parametrize("name,make,expected,method", KIND_CASES, ids=[c[0] for c in KIND_CASES])
def test_extracts_each_kind_of_file(tmp_path, extractor, name, make, expected, method):
    path = tmp_path / name
    path.write_bytes(make(path))
    result = extractor.extract(str(path), max_chars=500)
    assert not result.error
    assert result.text == expected
    assert result.method == method
    # Read once for both, the digest is file_digest's and the text extract's.
    digest, _, read = ContentExtractor(ExtractorConfig()).extract_with_digest(str(path), max_chars=500)
    assert (digest, read.text, read.method, read.error) == (file_digest(str(path)), expected, method, "")


def test_digest_and_text_of_large_and_unreadable_files(tmp_path, extractor):
    large = tmp_path / "large.txt"  # past what is held in memory: read for the digest, then for the text
    large.write_bytes(b"large notes\n" * (1500 << 10))
    info = os.stat(large)
    digest, identity, result = extractor.extract_with_digest(large, max_chars=5)
    assert (digest, result.text) == (file_digest(large), "large")
    assert identity == (info.st_size, info.st_mtime_ns, info.st_ino, info.st_dev)
    for path in (tmp_path / "missing.txt", tmp_path):
        digest, _, result = extractor.extract_with_digest(path)
        assert digest is None and result.error == extractor.extract(path).error != ""


@pytest.mark.parametrize("name,make,method", [
    ("receipt.png", lambda: sample_files.RECEIPT_PNG.read_bytes(), "ocr"),
    ("scan.pdf", sample_files.scanned_pdf, "pdf+ocr"),
])
def test_recognises_printed_text_in_pictures(tmp_path, extractor, name, make, method):
    result = extractor.extract(write(tmp_path, name, make()), max_chars=500)
    assert not result.error
    assert result.method == method
    assert "receipt20240517" in letters(result.text), result.text


def test_speed_mode_skips_ocr_of_pages_without_text(tmp_path):
    path = write(tmp_path, "scan.pdf", sample_files.scanned_pdf())
    result = ContentExtractor(ExtractorConfig(speed_mode=True)).extract(path, max_chars=500)
    assert result.error
    assert result.text == ""


def test_cuts_text_to_max_chars_code_points(tmp_path, extractor):
    path = write(tmp_path, "long.txt", "报告😀abcdef".encode())
    result = extractor.extract(path, max_chars=4)
    assert result.text == "报告😀a"
    assert result.truncated
    whole = extractor.extract(path, max_chars=9)
    assert whole.text == "报告😀abcdef"
    assert not whole.truncated


def test_unsupported_kind_gives_file_name_information_flagged_as_error(tmp_path, extractor):
    path = write(tmp_path, "holiday.psd", b"8BPS\x00\x01" + bytes(range(256)))
    result = extractor.extract(path, max_chars=500)
    assert result.error
    assert result.method == "filename"
    assert "holiday.psd" in result.text


def test_undecodable_file_names_still_give_text(tmp_path, extractor):
    raw = os.path.join(os.fsencode(tmp_path), b"caf\xe9.dat")
    with open(raw, "wb") as handle:
        handle.write(bytes(range(32)))
    result = extractor.extract(os.fsdecode(raw), max_chars=500)
    assert result.error
    assert "caf\ufffd.dat" in result.text


@pytest.mark.parametrize("name,data", [
    ("missing.txt", None),
    ("empty.txt", b""),
    ("spaces.md", b"  \n\t \r\n"),
    ("image.txt", b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR" + bytes(64)),
    ("broken.pdf", b"%PDF-1.7 not really"),
    ("broken.xlsx", b"PK\x03\x04 broken"),
    ("broken.jpg", b"\xff\xd8 not a jpeg"),
])
def test_files_without_readable_text_report_an_error(tmp_path, extractor, name, data, capfd):
    path = tmp_path / name
    if data is not None:
        path.write_bytes(data)
    result = extractor.extract(str(path), max_chars=500)
    assert result.error
    assert result.text == ""
    # The error is the caller's to report: the libraries print nothing of their own.
    assert capfd.readouterr().err == ""


def test_directories_and_fifos_are_refused_without_blocking(tmp_path, extractor):
    assert extractor.extract(str(tmp_path), max_chars=10).error
    fifo = tmp_path / "pipe.txt"
    os.mkfifo(fifo)
    assert "regular file" in extractor.extract(str(fifo), max_chars=10).error


def test_accepts_path_objects_and_default_limit(tmp_path, extractor):
    path = tmp_path / "a.txt"
    path.write_text("x" * 6000)
    assert extractor.extract(pathlib.Path(path)).text == "x" * 5000


@pytest.mark.parametrize("kwargs,error,message", [
    ({"path": b"/tmp/a.txt"}, TypeError, "path"),
    ({"path": 42}, TypeError, "path"),
    ({"path": "a\0b.txt"}, ValueError, "path"),
    ({"path": "a.txt", "max_chars": "10"}, TypeError, "max_chars"),
    ({"path": "a.txt", "max_chars": 10.0}, TypeError, "max_chars"),
    ({"path": "a.txt", "max_chars": True}, TypeError, "max_chars"),
    ({"path": "a.txt", "max_chars": 0}, ValueError, "max_chars"),
    ({"path": "a.txt", "max_chars": -5}, ValueError, "max_chars"),
])
@pytest.mark.parametrize("method", ["extract", "extract_with_digest"])
def test_argument_kinds_are_checked(extractor, method, kwargs, error, message):
    with pytest.raises(error, match=message):
        getattr(extractor, method)(**kwargs)


def test_cache_serves_unchanged_files_and_rereads_changed_ones(tmp_path, extractor):
    path = tmp_path / "notes.txt"
    path.write_text("first version")
    stamp = os.stat(path).st_mtime_ns
    assert extractor.extract(str(path), max_chars=100).text == "first version"

    path.write_text("other version")  # same size
    os.utime(path, ns=(stamp, stamp))
    assert extractor.extract(str(path), max_chars=100).text == "first version"

    os.utime(path, ns=(stamp, stamp + 5_000_000_000))
    assert extractor.extract(str(path), max_chars=100).text == "other version"

    path.write_text("third version")
    os.utime(path, ns=(stamp, stamp + 5_000_000_000))
    extractor.clear_cache()
    assert extractor.extract(str(path), max_chars=100).text == "third version"


def test_result_repr_shows_no_content(tmp_path, extractor):
    result = extractor.extract(write(tmp_path, "secret.txt", b"very private words"), max_chars=100)
    assert "private" not in repr(result)
    assert "chars=18" in repr(result)
