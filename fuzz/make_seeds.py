"""Writes the seed corpus of every fuzz target: python3 fuzz/make_seeds.py OUT_DIR

Each target gets OUT_DIR/<target>/ with a few small, valid inputs of its kind. Office
packages are stored uncompressed so that mutations reach the XML inside.
"""

import io
import struct
import sys
import zipfile
import zlib
from pathlib import Path

XML = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
RELS_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
OFFICE_REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def relationships(targets):
    rows = "".join(f'<Relationship Id="{rid}" Type="{OFFICE_REL_NS}/part" Target="{target}"/>'
                   for rid, target in targets)
    return f'{XML}<Relationships xmlns="{RELS_NS}">{rows}</Relationships>'


def zipped(parts):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
        for name, text in parts.items():
            archive.writestr(name, text)
    return buffer.getvalue()


def docx(body):
    return zipped({
        "[Content_Types].xml": XML + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
        "_rels/.rels": relationships([("rId1", "word/document.xml")]),
        "word/document.xml": XML + '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
                             f"<w:body>{body}</w:body></w:document>",
    })


def xlsx():
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    return zipped({
        "xl/sharedStrings.xml": f'{XML}<sst xmlns="{main}"><si><t>Invoice</t></si><si><t>总计</t></si></sst>',
        "xl/workbook.xml": f'{XML}<workbook xmlns="{main}" xmlns:r="{OFFICE_REL_NS}"><sheets>'
                           '<sheet name="Q1" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": relationships([("rId1", "worksheets/sheet1.xml")]),
        "xl/worksheets/sheet1.xml": f'{XML}<worksheet xmlns="{main}"><sheetData><row r="1">'
                                    '<c r="A1" t="s"><v>0</v></c><c r="B1"><v>42.5</v></c>'
                                    '<c r="C1" t="inlineStr"><is><t>inline</t></is></c></row></sheetData></worksheet>',
    })


def pptx():
    p = "http://schemas.openxmlformats.org/presentationml/2006/main"
    a = "http://schemas.openxmlformats.org/drawingml/2006/main"
    return zipped({
        "ppt/presentation.xml": f'{XML}<p:presentation xmlns:p="{p}" xmlns:r="{OFFICE_REL_NS}"><p:sldIdLst>'
                                '<p:sldId id="256" r:id="rId10"/></p:sldIdLst></p:presentation>',
        "ppt/_rels/presentation.xml.rels": relationships([("rId10", "slides/slide1.xml")]),
        "ppt/slides/slide1.xml": f'{XML}<p:sld xmlns:p="{p}" xmlns:a="{a}"><p:cSld><p:spTree><p:sp><p:txBody>'
                                 "<a:p><a:r><a:t>Roadmap 2024</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>",
    })


def pdf(text):
    stream = f"BT /F1 18 Tf 72 720 Td ({text}) Tj ET".encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes((x * 255 // max(1, width - 1)) for x in range(width)) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def seeds():
    # FuzzedDataProvider strings end at a backslash followed by another character.
    return {
        "renamer_names_fuzzer": [
            b"/home/u/2023-05-01 scan.pdf\\\nFilename: Quarterly report.pdf\x01",
            b"C:\\docs\\IMG_20240102.JPG\\\n\xe6\x96\x87\xe4\xbb\xb6\xe5\x90\x8d\xef\xbc\x9a\xe5\x8f\x91\xe7\xa5\xa8.jpg\x00",
            b"notes\\\nno change",
            b".bashrc\\\n\"<a/b>:c|d?.tar.gz\"",
        ],
        "response_parser_fuzzer": [
            b'sk-test-1234\\\n{"choices":[{"message":{"role":"assistant","content":"<think>x</think>Invoices"}}]}',
            b'pw\\\n{"choices":[{"message":{"content":[{"type":"text","text":"a"},"b"]}}]}',
            b'\\\n{"error":{"message":"quota http://u:p@h/v1"}}',
            b'abcd\\\n{"choices":[{"text":"legacy abcd"}]}',
            b"x\\\nnot json at all",
        ],
        "extractor_text_fuzzer": [
            "Meeting notes\r\nBudget 2024: 1200 €\n".encode(),
            b"\xff\xfe" + "UTF-16 text 中文".encode("utf-16-le"),
            "关于年度预算的通知".encode("gb18030"),
            "Caf\u00e9 cr\u00e8me".encode("latin-1"),
        ],
        "extractor_html_fuzzer": [
            b"<!DOCTYPE html><html><head><title>T &amp; C</title><style>p{}</style><script>x<1</script></head>"
            b"<body><p>Caf&eacute; &#x4E2D;&#25991;</p><!-- c --><div>line<br>two</div></body></html>",
            b"<p>unclosed <b>bold <i>both</p></div>&bogus; &#99999999;",
        ],
        "extractor_docx_fuzzer": [docx("<w:p><w:r><w:t>Contract for services</w:t></w:r></w:p>"
                                       "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>")],
        "extractor_xlsx_fuzzer": [xlsx()],
        "extractor_pptx_fuzzer": [pptx()],
        "extractor_pdf_fuzzer": [pdf("Annual report 2023"), pdf("")],
        "extractor_image_fuzzer": [png(8, 8), png(33, 3)],
    }


def main():
    out = Path(sys.argv[1])
    for target, inputs in seeds().items():
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        for number, data in enumerate(inputs):
            (folder / f"seed-{number}").write_bytes(data)


if __name__ == "__main__":
    main()
