"""Assembles the evaluation folder described by manifest.tsv.

    python bench/quality/build_eval_folder.py DEST [made|real|both]

Every item comes from a public file on this machine (Debian documentation, licences, man
pages, fonts, configuration, the interpreter's own test data) or from a small document in
files/ (invoices, receipts, forms, Chinese documents, screenshots, photos). PDF and Office
files are made here from the text in files/, so the folder is the same on every run. Items
whose source is missing on this machine are listed and left out. The second part,
manifest_real.tsv, holds only real public files from this machine, none written here.
"""

from __future__ import annotations

import gzip
import struct
import sys
import sysconfig
import zipfile
from dataclasses import dataclass
from pathlib import Path
from xml.sax.saxutils import escape

HERE = Path(__file__).resolve().parent
FILES = HERE / "files"


@dataclass(frozen=True)
class Item:
    path: str             # relative path inside the folder; a first folder part makes a folder item
    source: str
    labels: tuple[str, ...]  # the person's category first, then others they would accept
    keywords: tuple[str, ...]  # a kept new name carries one of these (empty: not scored)
    fixed: bool = False      # a name tools or people rely on: it must stay as it is

    @property
    def top(self) -> str:
        return self.path.split("/", 1)[0]


MANIFESTS = {"made": HERE / "manifest.tsv", "real": HERE / "manifest_real.tsv"}


def read_manifest(path: Path = MANIFESTS["made"]) -> list[Item]:
    items = []
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        target, source, labels, keywords = line.split("\t")
        fixed = keywords.startswith("=")
        keywords = keywords.removeprefix("=")
        words = () if keywords == "-" else tuple(k.strip().lower() for k in keywords.split("|"))
        items.append(Item(target, source, tuple(labels.split("|")), words, fixed))
    return items


# -- documents made from text -------------------------------------------------------------


def pdf_bytes(text: str, title: str) -> bytes:
    """A one-page PDF with `text` in Helvetica (Windows-1252) and `title` in its info."""
    def literal(s: str) -> bytes:
        raw = s.encode("cp1252", "replace")
        return b"(" + raw.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)") + b")"

    lines = text.splitlines()
    stream = b"BT /F1 11 Tf 14 TL 50 800 Td " + b" ".join(literal(l) + b" '" for l in lines) + b" ET"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Title " + literal(title) + b" /Producer (file-tidy eval) >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info 6 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


_CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/{main}" ContentType="{main_type}"/>{extra}'
    '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
    "</Types>"
)


def _core(title: str) -> str:
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>' + escape(title) + "</dc:title></cp:coreProperties>")


def _rels(main: str) -> str:
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="'
            + main + '"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" '
            'Target="docProps/core.xml"/></Relationships>')


def _office(path: Path, main: str, main_type: str, parts: dict[str, str], title: str, extra: str = "") -> None:
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as package:
        package.writestr("[Content_Types].xml", _CONTENT_TYPES.format(main=main, main_type=main_type, extra=extra))
        package.writestr("_rels/.rels", _rels(main))
        package.writestr("docProps/core.xml", _core(title))
        for name, body in parts.items():
            package.writestr(name, body)


def write_docx(path: Path, text: str, title: str) -> None:
    paragraphs = "".join(f"<w:p><w:r><w:t xml:space=\"preserve\">{escape(line)}</w:t></w:r></w:p>"
                         for line in text.splitlines())
    body = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document '
            'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
            + paragraphs + "</w:body></w:document>")
    _office(path, "word/document.xml",
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
            {"word/document.xml": body}, title)


def write_xlsx(path: Path, text: str, title: str) -> None:
    rows = []
    for r, line in enumerate(text.splitlines(), 1):
        cells = "".join(f'<c r="{chr(65 + c)}{r}" t="inlineStr"><is><t>{escape(v)}</t></is></c>'
                        for c, v in enumerate(line.split(",")))
        rows.append(f'<row r="{r}">{cells}</row>')
    sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet '
             'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
             + "".join(rows) + "</sheetData></worksheet>")
    book = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><workbook '
            'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
    book_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                 '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                 '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
                 'Target="worksheets/sheet1.xml"/></Relationships>')
    extra = ('<Override PartName="/xl/worksheets/sheet1.xml" '
             'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>')
    _office(path, "xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
            {"xl/workbook.xml": book, "xl/_rels/workbook.xml.rels": book_rels, "xl/worksheets/sheet1.xml": sheet},
            title, extra)


def write_pptx(path: Path, text: str, title: str) -> None:
    shapes = "".join(f"<p:sp><p:txBody><a:p><a:r><a:t>{escape(line)}</a:t></a:r></a:p></p:txBody></p:sp>"
                     for line in text.splitlines())
    slide = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:sld '
             'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
             'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:cSld><p:spTree>'
             + shapes + "</p:spTree></p:cSld></p:sld>")
    pres = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:presentation '
            'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            '<p:sldIdLst><p:sldId id="256" r:id="rId1"/></p:sldIdLst></p:presentation>')
    pres_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                 '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                 '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" '
                 'Target="slides/slide1.xml"/></Relationships>')
    extra = ('<Override PartName="/ppt/slides/slide1.xml" '
             'ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>')
    _office(path, "ppt/presentation.xml",
            "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
            {"ppt/presentation.xml": pres, "ppt/_rels/presentation.xml.rels": pres_rels, "ppt/slides/slide1.xml": slide},
            title, extra)


def mp4_bytes(seconds: int) -> bytes:
    """An MP4 container (ftyp, mvhd with the duration, empty mdat): what a player's probe sees."""
    ftyp = b"ftypisom" + struct.pack(">I", 512) + b"isomiso2mp41"
    mvhd = b"mvhd" + bytes(4) + bytes(8) + struct.pack(">II", 1000, seconds * 1000) + bytes(80)
    moov = b"moov" + struct.pack(">I", len(mvhd) + 4) + mvhd
    mdat = b"mdat" + bytes(4096)
    return b"".join(struct.pack(">I", len(box) + 4) + box for box in (ftyp, moov, mdat))


# -- assembling ---------------------------------------------------------------------------


def source_bytes(source: str) -> bytes | None:
    kind, _, rest = source.partition(":")
    if source.startswith("/"):  # a path, or a pattern whose first match is taken
        matches = sorted(path for path in Path("/").glob(source[1:]) if path.is_file())
        return matches[0].read_bytes() if matches else None
    if kind in ("std", "site"):
        root = sysconfig.get_paths()["stdlib" if kind == "std" else "purelib"]
        matches = sorted(Path(root).glob(rest))
        return matches[0].read_bytes() if matches else None
    if kind == "gunzip":
        path = Path(rest)
        return gzip.decompress(path.read_bytes()) if path.is_file() else None
    if kind == "file":
        return (FILES / rest).read_bytes()
    if kind == "video":
        return mp4_bytes(int(rest))
    raise ValueError(f"unknown source {source!r}")


def build(dest: Path, manifests: tuple[str, ...] = ("made",)) -> tuple[list[Item], list[Item]]:
    """Writes every item of the named manifests into `dest` (which must not exist); returns
    (written, missing)."""
    dest.mkdir(parents=True)
    written, missing = [], []
    for item in [item for name in manifests for item in read_manifest(MANIFESTS[name])]:
        target = dest / item.path
        target.parent.mkdir(parents=True, exist_ok=True)
        kind, _, name = item.source.partition(":")
        if kind in ("pdf", "docx", "xlsx", "pptx"):
            text = (FILES / name).read_text(encoding="utf-8")
            title = text.strip().splitlines()[0].strip()
            if kind == "pdf":
                target.write_bytes(pdf_bytes(text, title))
            else:
                {"docx": write_docx, "xlsx": write_xlsx, "pptx": write_pptx}[kind](target, text, title)
            written.append(item)
            continue
        data = source_bytes(item.source)
        if data is None:
            missing.append(item)
            continue
        target.write_bytes(data)
        written.append(item)
    return written, missing


def main(argv: list[str]) -> int:
    if len(argv) not in (2, 3) or (len(argv) == 3 and argv[2] not in (*MANIFESTS, "both")):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    dest = Path(argv[1])
    if dest.exists():
        print(f"{dest} exists; give a new folder", file=sys.stderr)
        return 2
    part = argv[2] if len(argv) == 3 else "made"
    written, missing = build(dest, tuple(MANIFESTS) if part == "both" else (part,))
    tops = {item.top for item in written}
    print(f"{len(written)} files, {len(tops)} top-level items in {dest}")
    for item in missing:
        print(f"missing on this machine: {item.path} ({item.source})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
