"""Malformed, truncated, enormous and hostile files give an error or a bounded partial
text, never a crash or a hang. All cases run in one child process with a time limit, so
that a hang fails the test, and its peak memory shows that no bomb went off."""

import json
import subprocess
import sys
import textwrap
import zipfile
from pathlib import Path

import sample_files

CHILD = textwrap.dedent(r"""
    import json, sys
    from concurrent.futures import ThreadPoolExecutor
    from lib.engine.content_extractor import ContentExtractor, ExtractorConfig

    extractor = ContentExtractor(ExtractorConfig())
    paths = sys.argv[1:]
    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(lambda path: extractor.extract(path, max_chars=2000), paths))
    print(json.dumps({
        "results": {path.rsplit("/", 1)[-1]: [r.error, len(r.text), r.truncated] for path, r in zip(paths, results)},
        # VmHWM, not ru_maxrss: the latter keeps the parent's peak across exec.
        "peak_mb": int(next(line.split()[1] for line in open("/proc/self/status") if line.startswith("VmHWM"))) // 1024}))
""")

WORD_NS = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'


def word_package(path: Path, document_xml: str) -> None:
    parts = sample_files.docx(path, ["x"])  # the package's other parts, then the document replaced
    with zipfile.ZipFile(parts) as archive:
        others = {name: archive.read(name) for name in archive.namelist() if name != "word/document.xml"}
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in others.items():
            archive.writestr(name, data)
        archive.writestr("word/document.xml", document_xml)


def make_files(folder: Path) -> dict[str, str]:
    """Writes the hostile files; returns, per name, what must come out: "error", "text",
    "bounded" (a truncated text) or "any" (either an error or some text)."""
    expected = {}
    pdf = sample_files.text_pdf([["Invoice 2024-117"], ["Page two"]])
    cases = {
        "truncated.pdf": (pdf[: len(pdf) // 2], "any"),
        "garbage.pdf": (b"%PDF-1.7\n" + bytes(range(256)) * 400, "error"),
        "locked.pdf": (sample_files.password_pdf(), "error"),
        "truncated.png": (sample_files.RECEIPT_PNG.read_bytes()[:400], "any"),
        "bomb.png": (sample_files.white_png(20000, 20000), "error"),
        "truncated.jpg": (b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + bytes(20), "error"),
        "blank pages.pdf": (sample_files.text_pdf([[]] * 3000 + [["Last page"]]), "text"),
        "huge.txt": (b"word " * 4_000_000, "bounded"),
        "deep.xml": (b"<a>" * 500_000 + b"</a>" * 500_000, "bounded"),
        "long line.html": (b"<p>" + b"x" * 30_000_000 + b"</p>", "bounded"),
    }
    for name, (data, outcome) in cases.items():
        (folder / name).write_bytes(data)
        expected[name] = outcome
    word_package(folder / "zip bomb.docx",
                 f"<w:document {WORD_NS}><w:body><w:p><w:r><w:t>start</w:t></w:r></w:p>"
                 + "<w:p/>" * 30_000_000 + "</w:body></w:document>")
    expected["zip bomb.docx"] = "text"  # what comes before the part's size limit
    word_package(folder / "deep.docx", f"<w:document {WORD_NS}><w:body>" + "<w:p><w:r>" * 200_000
                 + "<w:t>deep</w:t>" + "</w:r></w:p>" * 200_000 + "</w:body></w:document>")
    expected["deep.docx"] = "text"
    return expected


def test_hostile_files_are_bounded(tmp_path):
    expected = make_files(tmp_path)
    completed = subprocess.run([sys.executable, "-c", CHILD, *(str(tmp_path / name) for name in expected)],
                               capture_output=True, text=True, timeout=240)
    assert completed.returncode == 0, completed.stderr[-3000:]
    report = json.loads(completed.stdout)
    for name, (error, chars, truncated) in report["results"].items():
        assert chars <= 2000, name
        if expected[name] == "error":
            assert error and chars == 0, name
        elif expected[name] == "bounded":
            assert not error and truncated, (name, error)
        elif expected[name] == "text":
            assert not error and chars > 0, (name, error)
    assert "password" in report["results"]["locked.pdf"][0]
    assert report["peak_mb"] < 800, report
