"""Real sample files for the extraction tests, written from scratch with the standard library."""

from __future__ import annotations

import struct
import zipfile
from pathlib import Path

DATA = Path(__file__).parent / "data"
# Grey 8-bit PNG of two printed lines: "RECEIPT 2024-05-17" and "TOTAL 42.50 EUR".
RECEIPT_PNG = DATA / "receipt_scan.png"


def _pdf(objects: list[bytes], trailer_extra: bytes = b"") -> bytes:
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R %s>>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, trailer_extra, xref)
    return bytes(out)


def _stream(dictionary: bytes, data: bytes) -> bytes:
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def text_pdf(pages: list[list[str]], info: dict[str, str] | None = None) -> bytes:
    """A PDF whose pages carry the given lines as a Helvetica text layer (ASCII); info is
    its document information dictionary ("Title", "Author")."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for lines in pages:
        page_id = len(objects) + 1
        kids.append(b"%d 0 R" % page_id)
        content = b"".join(
            b"BT /F1 18 Tf 72 %d Td (%s) Tj ET\n" % (720 - 30 * i, line.encode("ascii"))
            for i, line in enumerate(lines))
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (page_id + 1))
        objects.append(_stream(b"", content))
    objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % len(pages)
    if not info:
        return _pdf(objects)
    objects.append(b"<< " + b" ".join(b"/%s (%s)" % (key.encode(), value.encode("ascii"))
                                      for key, value in info.items()) + b" >>")
    return _pdf(objects, b"/Info %d 0 R " % len(objects))


def _png_grey_image(png: bytes) -> tuple[int, int, bytes]:
    """Width, height and the zlib stream of an 8-bit grey, non-interlaced PNG."""
    position, idat = 8, bytearray()
    width = height = 0
    while position < len(png):
        (length,) = struct.unpack_from(">I", png, position)
        kind = png[position + 4:position + 8]
        body = png[position + 8:position + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 0, 0), "sample must be 8-bit grey"
        elif kind == b"IDAT":
            idat += body
        position += 12 + length
    return width, height, bytes(idat)


def scanned_pdf(png_path: Path = RECEIPT_PNG) -> bytes:
    """A one-page PDF holding only a picture of text: no text layer at all."""
    width, height, data = _png_grey_image(png_path.read_bytes())
    shown_height = 468 * height / width
    content = b"q 468 0 0 %.2f 72 %.2f cm /Im1 Do Q\n" % (shown_height, 700 - shown_height)
    # PDF's Flate filter with PNG predictors reads the PNG's pixel stream unchanged.
    image = _stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                    b"/BitsPerComponent 8 /Filter /FlateDecode "
                    b"/DecodeParms << /Predictor 15 /Colors 1 /BitsPerComponent 8 /Columns %d >>"
                    % (width, height, width), data)
    return _pdf([b"<< /Type /Catalog /Pages 2 0 R >>",
                 b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                 b"/Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>",
                 _stream(b"", content),
                 image])


_XML = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
_REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def _relationships(targets: dict[str, str]) -> str:
    entries = "".join(f'<Relationship Id="{rid}" Type="{_REL_NS}/part" Target="{target}"/>'
                      for rid, target in targets.items())
    return (_XML + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            + entries + "</Relationships>")


def write_package(path: Path, parts: dict[str, str]) -> Path:
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, text in parts.items():
            archive.writestr(name, text)
    return path


def docx(path: Path, paragraphs: list[str], core: dict[str, str] | None = None) -> Path:
    """core: Dublin Core properties of docProps/core.xml ("title", "creator")."""
    body = "".join(f"<w:p><w:r><w:t>{text}</w:t></w:r></w:p>" for text in paragraphs)
    parts = {
        "_rels/.rels": _relationships({"rId1": "word/document.xml"}),
        "word/document.xml": _XML + '<w:document xmlns:w="http://schemas.openxmlformats.org/'
                             'wordprocessingml/2006/main"><w:body>' + body + "</w:body></w:document>",
    }
    if core:
        parts["docProps/core.xml"] = (
            _XML + '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/'
            'core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/">'
            + "".join(f"<dc:{key}>{value}</dc:{key}>" for key, value in core.items()) + "</cp:coreProperties>")
    return write_package(path, parts)


def xlsx(path: Path, rows: list[list[str]]) -> Path:
    """One sheet named "Data"; every cell a shared string."""
    strings = sorted({cell for row in rows for cell in row})
    index = {text: i for i, text in enumerate(strings)}
    sheet_rows = "".join(
        f'<row r="{r}">' + "".join(f'<c t="s"><v>{index[cell]}</v></c>' for cell in row) + "</row>"
        for r, row in enumerate(rows, start=1))
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    return write_package(path, {
        "xl/workbook.xml": _XML + f'<workbook xmlns="{main}" xmlns:r="{_REL_NS}"><sheets>'
                           '<sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": _relationships({"rId1": "worksheets/sheet1.xml"}),
        "xl/sharedStrings.xml": _XML + f'<sst xmlns="{main}">'
                                + "".join(f"<si><t>{text}</t></si>" for text in strings) + "</sst>",
        "xl/worksheets/sheet1.xml": _XML + f'<worksheet xmlns="{main}"><sheetData>{sheet_rows}'
                                    "</sheetData></worksheet>",
    })


def pptx(path: Path, slides: list[str]) -> Path:
    parts = {}
    targets = {}
    for number, text in enumerate(slides, start=1):
        targets[f"rId{number}"] = f"slides/slide{number}.xml"
        parts[f"ppt/slides/slide{number}.xml"] = (
            _XML + '<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
            'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><p:cSld><p:spTree><p:sp>'
            f"<p:txBody><a:p><a:r><a:t>{text}</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>")
    ids = "".join(f'<p:sldId id="{255 + n}" r:id="rId{n}"/>' for n in range(1, len(slides) + 1))
    parts["ppt/presentation.xml"] = (
        _XML + '<p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
        f'xmlns:r="{_REL_NS}"><p:sldIdLst>{ids}</p:sldIdLst></p:presentation>')
    parts["ppt/_rels/presentation.xml.rels"] = _relationships(targets)
    return write_package(path, parts)


def jpeg_with_exif(original: str | None, ifd0_date: str | None = None) -> bytes:
    """A JPEG header whose EXIF block holds DateTime and/or DateTimeOriginal (big-endian)."""
    def ascii_entry(tag: int, offset: int) -> bytes:
        return struct.pack(">HHII", tag, 2, 20, offset)

    # Layout: TIFF header (8), IFD0 with 2 entries (2 + 24 + 4), Exif IFD with 1 entry
    # (2 + 12 + 4), then the 20-byte date texts.
    ifd0_offset, exif_offset = 8, 8 + 30
    data_offset = exif_offset + 18
    ifd0_entries = []
    values = b""
    if ifd0_date:
        ifd0_entries.append(ascii_entry(0x0132, data_offset))
        values += ifd0_date.encode("ascii") + b"\0"
    ifd0_entries.append(struct.pack(">HHII", 0x8769, 4, 1, exif_offset))
    ifd0 = struct.pack(">H", len(ifd0_entries)) + b"".join(ifd0_entries)
    ifd0 = ifd0.ljust(26, b"\0") + b"\0\0\0\0"
    exif_entries = []
    if original:
        exif_entries.append(ascii_entry(0x9003, data_offset + len(values)))
        values += original.encode("ascii") + b"\0"
    exif = struct.pack(">H", len(exif_entries)) + b"".join(exif_entries)
    exif = exif.ljust(14, b"\0") + b"\0\0\0\0"
    tiff = b"MM\0\x2a" + struct.pack(">I", ifd0_offset) + ifd0 + exif + values
    app1 = b"Exif\0\0" + tiff
    return b"\xff\xd8" + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + b"\xff\xd9"


def app_segment(marker: int, payload: bytes) -> bytes:
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


XMP_SEGMENT = app_segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0<x:xmpmeta>" + b" " * 3000 + b"</x:xmpmeta>")
JFIF_SEGMENT = app_segment(0xE0, b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0")


def with_segments_first(jpeg: bytes, *segments: bytes) -> bytes:
    """The JPEG with the given segments placed right after its start marker."""
    return jpeg[:2] + b"".join(segments) + jpeg[2:]


def white_png(width: int, height: int) -> bytes:
    """An all-white 8-bit grey PNG, compressed row by row (large sizes stay small)."""
    import zlib

    compressor = zlib.compressobj(9)
    row = b"\x00" + b"\xff" * width
    data = b"".join(compressor.compress(row) for _ in range(height)) + compressor.flush()

    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", data) + chunk(b"IEND", b""))


def _rc4(key: bytes, data: bytes) -> bytes:
    state = list(range(256))
    j = 0
    for i in range(256):
        j = (j + state[i] + key[i % len(key)]) % 256
        state[i], state[j] = state[j], state[i]
    out, i, j = bytearray(), 0, 0
    for byte in data:
        i = (i + 1) % 256
        j = (j + state[i]) % 256
        state[i], state[j] = state[j], state[i]
        out.append(byte ^ state[(state[i] + state[j]) % 256])
    return bytes(out)


def password_pdf(user_password: bytes = b"secret") -> bytes:
    """A one-page PDF locked with a user password (standard security handler, RC4 40-bit)."""
    import hashlib

    padding = bytes.fromhex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A")
    padded = (user_password + padding)[:32]
    owner = _rc4(hashlib.md5(b"owner" + padding[:27]).digest()[:5], padded)
    file_id = hashlib.md5(b"file-tidy test").digest()
    permissions = -4
    key = hashlib.md5(padded + owner + struct.pack("<i", permissions) + file_id).digest()[:5]
    user = _rc4(key, padding)
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
               b"<< /Filter /Standard /V 1 /R 2 /O <%s> /U <%s> /P %d >>"
               % (owner.hex().encode(), user.hex().encode(), permissions)]
    return _pdf(objects, b"/Encrypt 4 0 R /ID [<%s> <%s>] " % (file_id.hex().encode(), file_id.hex().encode()))
