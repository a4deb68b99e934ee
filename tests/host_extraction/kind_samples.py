"""Small files of the common kinds beyond plain documents, written from scratch with the
standard library: archives and packages, OpenDocument, EPUB, e-mail, RTF, notebooks,
audio tags."""

from __future__ import annotations

import io
import json
import struct
import tarfile
import zipfile
from email.message import EmailMessage
from pathlib import Path


def zip_of(path: Path, members: dict[str, bytes | str], stored_first: str | None = None) -> Path:
    """A zip archive; stored_first is written first and uncompressed (OpenDocument's and
    EPUB's mimetype)."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        if stored_first:
            archive.writestr(stored_first, members[stored_first], compress_type=zipfile.ZIP_STORED)
        for name, data in members.items():
            if name != stored_first:
                archive.writestr(name, data)
    return path


def tar_bytes(members: dict[str, bytes | str], mode: str = "w:gz") -> bytes:
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode=mode) as archive:
        for name, data in members.items():
            data = data.encode() if isinstance(data, str) else data
            info = tarfile.TarInfo(name)
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))
    return buffer.getvalue()


def ar_bytes(members: dict[str, bytes]) -> bytes:
    """A Unix ar archive, the container of a Debian package."""
    out = bytearray(b"!<arch>\n")
    for name, data in members.items():
        out += b"%-16s%-12d%-6d%-6d%-8s%-10d`\n" % (name.encode(), 0, 0, 0, b"100644", len(data))
        out += data + (b"\n" if len(data) % 2 else b"")
    return bytes(out)


DEB_CONTROL = ("Package: holiday-photos\nVersion: 1.2-1\nArchitecture: all\nMaintainer: A. Person <a@example.org>\n"
               "Description: organises holiday photographs\n")


def deb_bytes() -> bytes:
    control = tar_bytes({"./control": DEB_CONTROL, "./md5sums": "0 usr/bin/holiday-photos\n"})
    data = tar_bytes({"./usr/bin/holiday-photos": "#!/bin/sh\n", "./usr/share/doc/holiday-photos/copyright": "x"},
                     mode="w:xz")
    return ar_bytes({"debian-binary": b"2.0\n", "control.tar.gz": control, "data.tar.xz": data})


ODF_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
          'xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" '
          'xmlns:dc="http://purl.org/dc/elements/1.1/"')


def odf(path: Path, mimetype: str, body: str, title: str = "", creator: str = "") -> Path:
    content = f'<?xml version="1.0" encoding="UTF-8"?><office:document-content {ODF_NS}><office:body>{body}' \
              f'</office:body></office:document-content>'
    meta = (f'<?xml version="1.0" encoding="UTF-8"?><office:document-meta {ODF_NS}><office:meta>'
            f'<dc:title>{title}</dc:title><meta:initial-creator>{creator}</meta:initial-creator>'
            f'<meta:creation-date>2019-03-04T10:00:00</meta:creation-date></office:meta></office:document-meta>')
    return zip_of(path, {"mimetype": mimetype, "content.xml": content, "meta.xml": meta}, stored_first="mimetype")


def epub(path: Path, chapters: list[str], title: str, creator: str) -> Path:
    container = ('<?xml version="1.0"?><container version="1.0" '
                 'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
                 '<rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
                 '</rootfiles></container>')
    items = "".join(f'<item id="c{i}" href="text/chapter%20{i}.xhtml" media-type="application/xhtml+xml"/>'
                    for i in range(len(chapters)))
    # The spine, not the manifest, gives the reading order: it lists the chapters backwards
    # here, and the manifest forwards.
    spine = "".join(f'<itemref idref="c{i}"/>' for i in reversed(range(len(chapters))))
    opf = ('<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0">'
           '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
           f'<dc:title>{title}</dc:title><dc:creator>{creator}</dc:creator></metadata>'
           f'<manifest>{items}</manifest><spine>{spine}</spine></package>')
    members = {"mimetype": "application/epub+zip", "META-INF/container.xml": container, "OEBPS/content.opf": opf}
    for i, text in enumerate(chapters):
        members[f"OEBPS/text/chapter {i}.xhtml"] = (
            '<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head>'
            f'<title>t</title><style>p {{ color: red }}</style></head><body><p>{text}</p></body></html>')
    return zip_of(path, members, stored_first="mimetype")


def email_bytes(html_only: bool = False) -> bytes:
    message = EmailMessage()
    message["Subject"] = "Rechnung für März – Übersicht"
    message["From"] = "Jürgen Müller <juergen@example.org>"
    message["To"] = "someone@example.org"
    message["Date"] = "Tue, 05 Mar 2024 09:30:00 +0100"
    if html_only:
        message.set_content("<html><body><p>Die Rechnung über 42,50 € liegt bei.</p>"
                            "<script>ignored()</script></body></html>", subtype="html")
    else:
        message.set_content("Die Rechnung über 42,50 € liegt bei.\nViele Grüße")
        message.add_alternative("<p>HTML copy that the plain part wins over</p>", subtype="html")
    message.add_attachment(b"%PDF-1.4 fake", maintype="application", subtype="pdf",
                           filename="Rechnung März 2024.pdf")
    return message.as_bytes()


def notebook_bytes() -> bytes:
    cells = [
        {"cell_type": "markdown", "metadata": {}, "source": ["# Rainfall in Lisbon\n", "Monthly totals."]},
        {"cell_type": "code", "metadata": {}, "execution_count": 1, "source": "import pandas as pd\nrain = pd.read_csv('rain.csv')",
         "outputs": [{"output_type": "display_data", "data": {"image/png": "iVBORw0KGgo" * 500}}]},
    ]
    return json.dumps({"cells": cells, "metadata": {}, "nbformat": 4, "nbformat_minor": 5}).encode()


def mp3_with_tags(tags: dict[bytes, str], frames: int = 40) -> bytes:
    """An MPEG audio stream of silent-looking frames behind an ID3v2.4 tag of text frames
    (TIT2 title, TPE1 artist, TALB album, TDRC date)."""

    def synchsafe(number: int) -> bytes:
        return bytes([(number >> 21) & 127, (number >> 14) & 127, (number >> 7) & 127, number & 127])

    body = b""
    for frame_id, text in tags.items():
        payload = b"\3" + text.encode("utf-8")  # encoding 3: UTF-8
        body += frame_id + synchsafe(len(payload)) + b"\0\0" + payload
    header = b"ID3\4\0\0" + synchsafe(len(body))
    # MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417-byte frames.
    return header + body + (b"\xff\xfb\x90\x64" + b"\0" * 413) * frames
