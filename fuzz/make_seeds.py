"""Writes the seed corpus of every fuzz target: python3 fuzz/make_seeds.py OUT_DIR

Each target gets OUT_DIR/<target>/ with a few small, valid inputs of its kind, made with
the extraction tests' builders. Office packages are stored uncompressed so that
mutations reach the XML inside.
"""

import io
import struct
import sys
import zipfile
import zlib
from pathlib import Path

# The extraction tests' own builders of real PDFs and Office packages.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "host_extraction"))
import kind_samples  # noqa: E402
import sample_files  # noqa: E402


def stored(package: Path) -> bytes:
    """The Office package rewritten without compression."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(package) as source, zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as copy:
        for name in source.namelist():
            copy.writestr(name, source.read(name))
    return buffer.getvalue()


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes((x * 255 // max(1, width - 1)) for x in range(width)) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def seeds(scratch: Path):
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
        "extractor_docx_fuzzer": [stored(sample_files.docx(scratch / "a.docx", ["Contract", "合同 & more"]))],
        "extractor_xlsx_fuzzer": [stored(sample_files.xlsx(scratch / "a.xlsx", [["Invoice", "42.5"], ["总计", ""]]))],
        "extractor_pptx_fuzzer": [stored(sample_files.pptx(scratch / "a.pptx", ["Roadmap 2024", "Next"]))],
        "extractor_pdf_fuzzer": [sample_files.text_pdf([["Annual report 2023"], ["page two"]]),
                                 sample_files.text_pdf([[]])],
        "extractor_image_fuzzer": [png(8, 8), png(33, 3)],
        "extractor_rtf_fuzzer": [
            rb"{\rtf1\ansi\ansicpg1251{\fonttbl{\f0 Arial;}}{\info{\title T}}\'cf\'f0 caf\u233?s\par x\tab y}",
            rb"{\rtf1\uc2\u-10179\'3f\'3f\u-8704\'3f\'3f{\*\generator g}{\pict 0a0b}}",
        ],
        "extractor_email_fuzzer": [kind_samples.email_bytes(), kind_samples.email_bytes(html_only=True)],
        "extractor_archive_fuzzer": [
            kind_samples.tar_bytes({"a/PKG-INFO": "Name: a\n", "a/b.py": ""}, mode="w"),
            kind_samples.tar_bytes({"x.txt": "x"}),
            kind_samples.deb_bytes(),
            stored(kind_samples.zip_of(scratch / "a.zip", {"holiday/IMG_1.jpg": b"x", "p/METADATA": "Name: p"})),
        ],
        "extractor_notebook_fuzzer": [kind_samples.notebook_bytes()],
        "extractor_opendocument_fuzzer": [stored(kind_samples.odf(
            scratch / "a.odt", "application/vnd.oasis.opendocument.text",
            "<office:text><text:h>H</text:h><text:p>a<text:s/>b<text:tab/>c</text:p></office:text>", "T", "A"))],
        "extractor_epub_fuzzer": [stored(kind_samples.epub(scratch / "a.epub", ["one", "two"], "T", "A"))],
    }


def main():
    out = Path(sys.argv[1])
    scratch = out / ".packages"
    scratch.mkdir(parents=True, exist_ok=True)
    for target, inputs in seeds(scratch).items():
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        for number, data in enumerate(inputs):
            (folder / f"seed-{number}").write_bytes(data)


if __name__ == "__main__":
    main()
