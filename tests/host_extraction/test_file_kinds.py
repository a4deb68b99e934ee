"""The common kinds beyond plain documents: what text and metadata each yields, archives'
bounds against bombs, and files whose suffix lies."""

import gzip
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import textwrap
import zipfile
from pathlib import Path

import pytest

import kind_samples as kinds
import sample_files
from lib.engine.content_extractor import ContentExtractor, ExtractorConfig

FONT = Path("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf")


@pytest.fixture(scope="module")
def extractor():
    return ContentExtractor(ExtractorConfig())


def _odt(path):
    return kinds.odf(path, "application/vnd.oasis.opendocument.text",
                     "<office:text><text:h>Minutes</text:h><text:p>Budget<text:s/>approved<text:tab/>today"
                     "<office:annotation><text:p>a reviewer's note</text:p></office:annotation></text:p>"
                     "</office:text>", title="Board minutes", creator="Ana Lima")


def _ods(path):
    return kinds.odf(path, "application/vnd.oasis.opendocument.spreadsheet",
                     '<office:spreadsheet><table:table table:name="Costs"><table:table-row>'
                     "<table:table-cell><text:p>Rent</text:p></table:table-cell>"
                     "<table:table-cell><text:p>900</text:p></table:table-cell></table:table-row>"
                     "</table:table></office:spreadsheet>")


def _odp(path):
    return kinds.odf(path, "application/vnd.oasis.opendocument.presentation",
                     '<office:presentation><draw:page draw:name="1"><draw:frame><draw:text-box>'
                     "<text:p>Quarterly results</text:p></draw:text-box></draw:frame></draw:page>"
                     "</office:presentation>")


def _write(data):
    def make(path):
        path.write_bytes(data() if callable(data) else data)
        return path
    return make


RTF = (rb"{\rtf1\ansi\ansicpg1251{\fonttbl{\f0 Arial;}}{\colortbl;\red0\green0\blue0;}"
       rb"{\info{\title Quarterly report}{\author Ivan Petrov}}{\*\generator Writer;}"
       # \u8364 is followed by its stand-in \'80 for readers without Unicode: one euro sign.
       rb"\f0 \'cf\'f0\'e8\'e2\'e5\'f2, caf\u233?s \u8364\'80 5\par Second\tab line{\pict 0102}}")

def _bsdtar(archive_format):
    """An archive of holiday/IMG_0001.jpg written by libarchive's own bsdtar (7-Zip, ISO 9660)."""
    def make(path):
        if not shutil.which("bsdtar"):
            pytest.skip("needs bsdtar (libarchive-tools)")
        source = path.parent / "tree"
        (source / "holiday").mkdir(parents=True)
        (source / "holiday" / "IMG_0001.jpg").write_bytes(b"\xff\xd8")
        subprocess.run(["bsdtar", "-cf", str(path), "--format", archive_format, "holiday"], cwd=source, check=True,
                       timeout=60)
        return path
    return make


# (file name, how to make it, method, text pieces in order, metadata that must be there)
KINDS = [
    ("photos.zip", lambda p: kinds.zip_of(p, {"holiday/IMG_0001.jpg": b"\xff\xd8", "project/main.py": "print(1)"}),
     "archive", ["2 files", "holiday/IMG_0001.jpg", "project/main.py"], {}),
    ("pkg-1.0.tar.gz", _write(lambda: kinds.tar_bytes({
        "pkg-1.0/PKG-INFO": "Metadata-Version: 2.1\nName: pkg\nSummary: Tidies photo folders\n",
        "pkg-1.0/pkg/__init__.py": ""})),
     "archive", ["Summary: Tidies photo folders", "pkg-1.0/pkg/__init__.py"], {}),
    ("tool-2.0-py3-none-any.whl", lambda p: kinds.zip_of(p, {
        "tool/__init__.py": "", "tool-2.0.dist-info/METADATA": "Name: tool\nSummary: Converts invoices\n"}),
     "archive", ["Summary: Converts invoices", "tool/__init__.py"], {}),
    ("widget.tgz", _write(lambda: kinds.tar_bytes({
        "package/package.json": '{"name": "widget", "description": "A date picker"}', "package/index.js": ""})),
     "archive", ['"description": "A date picker"', "package/index.js"], {}),
    ("holiday-photos_1.2-1_all.deb", _write(kinds.deb_bytes),
     "archive", ["Description: organises holiday photographs", "usr/bin/holiday-photos"], {}),
    ("photos.7z", _bsdtar("7zip"), "archive", ["7-Zip", "holiday/IMG_0001.jpg"], {}),
    ("disk.iso", _bsdtar("iso9660"), "archive", ["ISO9660", "holiday/IMG_0001.jpg"], {}),
    ("app.apk", lambda p: kinds.zip_of(p, {"AndroidManifest.xml": b"\0\3", "classes.dex": b"dex\n035",
                                           "res/layout/main_activity.xml": b"\0"}),
     "archive", ["AndroidManifest.xml", "res/layout/main_activity.xml"], {}),
    ("minutes.odt", _odt, "opendocument", ["Minutes\nBudget approved\ttoday"],
     {"title": "Board minutes", "author": "Ana Lima", "date": "2019-03-04T10:00:00"}),
    ("costs.ods", _ods, "opendocument", ["Rent\t900"], {}),
    ("results.odp", _odp, "opendocument", ["Quarterly results"], {}),
    ("book.epub", lambda p: kinds.epub(p, ["It was a bright cold day.", "The clocks struck thirteen."],
                                       "A Novel", "Jane Roe"),
     "epub", ["The clocks struck thirteen.", "It was a bright cold day."], {"title": "A Novel", "author": "Jane Roe"}),
    ("invoice.eml", _write(kinds.email_bytes), "email",
     ["Subject: Rechnung für März – Übersicht", "From: Jürgen Müller", "Attachments: Rechnung März 2024.pdf",
      "Die Rechnung über 42,50 € liegt bei."],
     {"title": "Rechnung für März – Übersicht", "date": "Tue, 05 Mar 2024 09:30:00 +0100",
      "attachments": "Rechnung März 2024.pdf"}),
    ("report.rtf", _write(RTF), "rtf", ["Привет, cafés € 5\nSecond\tline"],
     {"title": "Quarterly report", "author": "Ivan Petrov"}),
    ("rain.ipynb", _write(kinds.notebook_bytes), "notebook",
     ["# Rainfall in Lisbon\nMonthly totals.", "rain = pd.read_csv('rain.csv')"], {"title": "Rainfall in Lisbon"}),
    ("song.mp3", _write(lambda: kinds.mp3_with_tags({b"TIT2": "Morgenlied", b"TPE1": "Die Band", b"TALB": "Früh",
                                                      b"TDRC": "2021"})),
     "tags", ["Title: Morgenlied", "Artist: Die Band"],
     {"title": "Morgenlied", "artist": "Die Band", "album": "Früh", "date": "2021"}),
    ("letter.pdf", _write(lambda: sample_files.text_pdf([["Dear tenant"]], info={"Title": "Rent increase",
                                                                                 "Author": "Landlord Ltd"})),
     "pdf", ["Dear tenant"], {"title": "Rent increase", "author": "Landlord Ltd"}),
    ("notes.docx", lambda p: sample_files.docx(p, ["Agenda"], core={"title": "Team meeting", "creator": "Bo Chen"}),
     "docx", ["Agenda"], {"title": "Team meeting", "author": "Bo Chen"}),
]


@pytest.mark.parametrize("name,make,method,pieces,metadata", KINDS, ids=[k[0] for k in KINDS])
def test_each_kind_yields_its_text_and_metadata(tmp_path, extractor, name, make, method, pieces, metadata):
    result = extractor.extract(str(make(tmp_path / name)), max_chars=2000)
    assert (result.method, result.error) == (method, "")
    at = 0
    for piece in pieces:
        found = result.text.find(piece, at)
        assert found >= 0, f"{piece!r} missing (in order) from {result.text!r}"
        at = found + len(piece)
    assert metadata.items() <= result.metadata.items()


def test_an_html_only_mail_gives_its_visible_text(tmp_path, extractor):
    path = tmp_path / "note.eml"
    path.write_bytes(kinds.email_bytes(html_only=True))
    result = extractor.extract(str(path), max_chars=2000)
    assert "Die Rechnung über 42,50 € liegt bei." in result.text and "ignored()" not in result.text


@pytest.mark.skipif(not FONT.exists(), reason="needs fonts-dejavu-core")
def test_a_font_gives_its_family_and_style(tmp_path, extractor):
    path = tmp_path / "serif.ttf"
    shutil.copy(FONT, path)
    result = extractor.extract(str(path), max_chars=200)
    assert (result.method, result.error) == ("font", "")
    assert result.metadata["family"] == "DejaVu Serif" and result.metadata["style"] == "Bold"
    assert "DejaVu Serif Bold" in result.text


@pytest.mark.parametrize("name,make,method,text", [
    # A PDF saved under a picture's name, and a scan saved under a PDF's.
    ("invoice.jpg", _write(lambda: sample_files.text_pdf([["Invoice 2024 total"]])), "pdf", "Invoice 2024 total"),
    ("scan.pdf", _write(lambda: sample_files.RECEIPT_PNG.read_bytes()), "ocr", "TOTAL 42.50 EUR"),
    # A zip archive that a download named .docx.
    ("report.docx", lambda p: kinds.zip_of(p, {"march/photo.jpg": b"x"}), "archive", "march/photo.jpg"),
    # Plain text behind a font's suffix.
    ("readme.ttf", _write(b"Install the font by copying it to ~/.fonts and running fc-cache.\n" * 3),
     "text", "Install the font"),
])
def test_a_file_whose_suffix_lies_is_read_as_its_real_kind(tmp_path, extractor, name, make, method, text):
    path = make(tmp_path / name)
    result = extractor.extract(str(path), max_chars=2000)
    assert (result.method, result.error) == (method, "")
    assert text in result.text
    assert result.metadata["named_kind"] == path.suffix
    assert result.metadata["real_kind"] not in ("", path.suffix.lstrip("."))


def test_a_file_of_its_own_kind_reports_no_mismatch(tmp_path, extractor):
    path = tmp_path / "letter.pdf"
    path.write_bytes(sample_files.text_pdf([["Dear tenant"]]))
    assert "real_kind" not in extractor.extract(str(path), max_chars=200).metadata


# -- archives that attack the reader ----------------------------------------------------

def _gzip_bomb(path: Path, gigabytes: int) -> Path:
    """A tar.gz holding one file of gigabytes of zeros, a few MB on disk: concatenated
    gzip members (one stream to a reader) of the same megabyte of zeros."""
    size = gigabytes << 30
    header = tarfile.TarInfo("zeros.bin")
    header.size = size
    megabyte = gzip.compress(b"\0" * (1 << 20), compresslevel=9)
    with path.open("wb") as out:
        out.write(gzip.compress(header.tobuf(format=tarfile.GNU_FORMAT)))
        for _ in range(size >> 20):
            out.write(megabyte)
        out.write(gzip.compress(tarfile.TarInfo("after.txt").tobuf(format=tarfile.GNU_FORMAT) + b"\0" * 1024))
    return path


def _zip_bomb(path: Path) -> Path:
    """Ten entries that each inflate to 100 MB."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        chunk = b"\0" * (100 << 20)
        for index in range(10):
            archive.writestr(f"part{index}.bin", chunk)
    return path


def _nested_zip(path: Path, depth: int) -> Path:
    data = b"the innermost file"
    name = "core.txt"
    for level in range(depth):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            archive.writestr(name, data)
        data, name = buffer.getvalue(), f"level{depth - level}.zip"
    path.write_bytes(data)
    return path


def _many_entries(path: Path, count: int) -> Path:
    with zipfile.ZipFile(path, "w") as archive:
        for index in range(count):
            archive.writestr(f"photos/IMG_{index:05d}.jpg", b"")
    return path


def _truncated(path: Path) -> Path:
    data = kinds.tar_bytes({f"docs/file{i}.txt": os.urandom(2000).hex() for i in range(50)})
    path.write_bytes(data[: len(data) // 2])
    return path


# Each runs in a child process so that its peak memory is its own; the time limit is a
# safety net against a hang, not a measurement.
CHILD = textwrap.dedent("""
    import json, resource, sys
    from lib.engine.content_extractor import ContentExtractor, ExtractorConfig
    result = ContentExtractor(ExtractorConfig()).extract(sys.argv[1], max_chars=3000)
    peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(json.dumps({"text": result.text, "error": result.error, "truncated": result.truncated,
                      "peak_mb": peak_mb}))
""")


@pytest.mark.parametrize("name,make,expect", [
    ("bomb.tar.gz", lambda p: _gzip_bomb(p, 8), ["zeros.bin", "files"]),
    ("bomb.zip", _zip_bomb, ["part0.bin", "part9.bin", "10 files"]),
    ("nested.zip", lambda p: _nested_zip(p, 40), ["level2.zip", "1 files"]),
    # All 10,000 are counted unless the walk's time bound cut it short ("N+ files").
    ("many.zip", lambda p: _many_entries(p, 10_000), [re.compile(r"(10000|\d+\+) files"), "photos/IMG_00000.jpg"]),
    ("cut.tar.gz", _truncated, ["docs/file0.txt", "damaged"]),
])
def test_hostile_archives_are_listed_within_bounds(tmp_path, name, make, expect):
    import json
    path = make(tmp_path / name)
    child = subprocess.run([sys.executable, "-c", CHILD, str(path)], capture_output=True, text=True, timeout=300)
    assert child.returncode == 0, child.stderr
    result = json.loads(child.stdout)
    for piece in expect:
        assert (piece.search(result["text"]) if isinstance(piece, re.Pattern) else piece in result["text"]), result
    assert len(result["text"]) <= 3000
    # Nothing is inflated whole: the child's peak stays far below the bombs' sizes.
    assert result["peak_mb"] < 400, result["peak_mb"]


def test_the_bomb_walk_stops_before_inflating_everything(tmp_path, extractor):
    result = extractor.extract(str(_gzip_bomb(tmp_path / "bomb.tar.gz", 8)), max_chars=500)
    # The entry after the 8 GB of zeros is out of reach of the bounds.
    assert "zeros.bin" in result.text and "after.txt" not in result.text and result.truncated


@pytest.mark.parametrize("data", [b"", b"PK\x03\x04" + b"\0" * 30, b"\x1f\x8b\x08\x00garbage", b"7z\xbc\xaf\x27\x1c"])
def test_damaged_archives_fail_as_values(tmp_path, extractor, data):
    path = tmp_path / "broken.zip"
    path.write_bytes(data)
    result = extractor.extract(str(path), max_chars=200)
    assert result.error


@pytest.mark.parametrize("core,first_lines", [
    ({"title": "Team meeting", "creator": "Bo Chen"}, "Title: Team meeting\nAuthor: Bo Chen\n\nAgenda"),
    # Titles that an editor or a converter filled in say nothing: the text starts at once.
    ({"title": "Microsoft Word - draft3.doc", "creator": "Bo Chen"}, "Agenda"),
    ({"title": "scan0001.pdf"}, "Agenda"),
    ({"title": "Untitled 1"}, "Agenda"),
    ({"creator": "Bo Chen"}, "Agenda"),
])
def test_a_documents_own_title_and_author_come_first(tmp_path, extractor, core, first_lines):
    path = sample_files.docx(tmp_path / "notes.docx", ["Agenda"], core=core)
    assert extractor.extract(str(path), max_chars=2000).text == first_lines


def test_a_title_first_still_keeps_to_the_length_asked_for(tmp_path, extractor):
    path = sample_files.docx(tmp_path / "notes.docx", ["Agenda " * 50], core={"title": "Team meeting"})
    result = extractor.extract(str(path), max_chars=100)
    assert len(result.text) == 100 and result.truncated and result.text.startswith("Title: Team meeting\n")
