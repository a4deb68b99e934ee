"""Content extraction against the tools a user would pick instead, side by side in one run:
PDF text layers (our extractor, `pdftotext` per file, PyMuPDF) and OCR of page images
(our extractor, the `tesseract` command per file, pytesseract), each with one thread and
with eight; also eight 20000x20000 PNG bombs read at once.

Set-up (the comparison tools are for this benchmark only, not the project's requirements):

    apt-get install -y poppler-utils tesseract-ocr     # pdftotext, tesseract
    .venv-3.12/bin/python -m pip install pymupdf==2.2 pytesseract==0.3.13
    .venv-3.12/bin/python -P bench/extraction_bench.py [--pdfs 400] [--pages 32] [--threads 8]

Each measurement of our extractor runs in a fresh process, so its time includes starting
the OCR engines and its peak memory (VmHWM) is its own. Tesseract runs with the same
languages as the extractor (eng+chi_sim), with the environment as given (OpenMP on) and
once more with OMP_THREAD_LIMIT=1.
"""

from __future__ import annotations

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

LANGUAGES = "eng+chi_sim"
WORDS = ("invoice receipt total amount payment account balance meeting agenda budget project "
         "report summary quarter revenue expense travel hotel flight contract tenant rent").split()

# One measurement of our extractor in a process of its own: prints seconds and peak MB.
CHILD = r"""
import json, sys, time
from concurrent.futures import ThreadPoolExecutor
from lib.engine.content_extractor import ContentExtractor, ExtractorConfig
threads, paths = int(sys.argv[1]), sys.argv[2:]
extractor = ContentExtractor(ExtractorConfig())
start = time.perf_counter()
with ThreadPoolExecutor(threads) as pool:
    results = list(pool.map(lambda path: extractor.extract(path, max_chars=5000), paths))
seconds = time.perf_counter() - start
peak = int(next(line.split()[1] for line in open("/proc/self/status") if line.startswith("VmHWM"))) // 1024
print(json.dumps({"seconds": seconds, "peak_mb": peak, "errors": sum(1 for r in results if r.error),
                  "chars": sum(len(r.text) for r in results), "first_error": next((r.error for r in results if r.error), "")}))
"""


def sentence(index: int, length: int = 12) -> str:
    return " ".join(WORDS[(index * 7 + i * 3) % len(WORDS)] for i in range(length)).capitalize() + f" {index}."


def make_pdfs(folder: Path, count: int) -> list[str]:
    import pymupdf

    paths = []
    for number in range(count):
        document = pymupdf.open()
        for page_number in range(1 + number % 2):
            page = document.new_page()
            for line in range(30):
                page.insert_text((56, 60 + line * 24), sentence(number * 100 + page_number * 30 + line), fontsize=11)
        path = folder / f"doc{number:04d}.pdf"
        document.save(path)
        paths.append(str(path))
    return paths


def make_page_images(folder: Path, count: int) -> list[str]:
    """Half pages of printed text rendered at 150 dpi, like a phone scan of a letter."""
    import pymupdf

    paths = []
    for number in range(count):
        document = pymupdf.open()
        page = document.new_page(width=595, height=420)
        for line in range(12):
            page.insert_text((40, 50 + line * 28), sentence(number * 50 + line, 9), fontsize=13)
        pixmap = page.get_pixmap(dpi=150, colorspace=pymupdf.csGRAY)
        path = folder / f"page{number:03d}.png"
        pixmap.save(path)
        paths.append(str(path))
    return paths


def white_png(width: int, height: int) -> bytes:
    import struct
    import zlib

    compressor = zlib.compressobj(9)
    row = b"\x00" + b"\xff" * (width * 3)
    data = b"".join(compressor.compress(row) for _ in range(height)) + compressor.flush()

    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", data) + chunk(b"IEND", b""))


def ours(paths: list[str], threads: int) -> dict:
    completed = subprocess.run([sys.executable, "-P", "-c", CHILD, str(threads), *paths],
                               capture_output=True, text=True, check=True)
    return json.loads(completed.stdout)


def timed(work, paths: list[str], threads: int) -> float:
    start = time.perf_counter()
    if threads == 1:
        for path in paths:
            work(path)
    else:
        with ThreadPoolExecutor(threads) as pool:
            list(pool.map(work, paths))
    return time.perf_counter() - start


def run_command(*command: str, environ=None) -> None:
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, env=environ)


def pymupdf_text(path: str) -> str:
    import pymupdf

    with pymupdf.open(path) as document:
        return "".join(page.get_text() for page in document)


def pytesseract_text(path: str) -> str:
    import pytesseract
    from PIL import Image

    with Image.open(path) as image:
        return pytesseract.image_to_string(image, lang=LANGUAGES)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pdfs", type=int, default=400)
    parser.add_argument("--pages", type=int, default=32)
    parser.add_argument("--threads", type=int, default=8)
    args = parser.parse_args()
    n = args.threads
    folder = Path(tempfile.mkdtemp(prefix="extraction-bench-"))
    try:
        pdfs = make_pdfs(folder, args.pdfs)
        pages = make_page_images(folder, args.pages)
        rows = []

        def row(task, tool, threads, seconds, peak="", note=""):
            rows.append((task, tool, threads, seconds, peak, note))
            print(f"{task:10} {tool:34} {threads:>2} threads {seconds:8.2f} s  {peak:>8}  {note}", flush=True)

        # PDF text layers
        for threads in (1, n):
            result = ours(pdfs, threads)
            row("pdf text", "file-tidy extractor", threads, result["seconds"], f"{result['peak_mb']} MB",
                f"{result['errors']} errors")
        for threads in (1, n):
            row("pdf text", "pdftotext per file", threads,
                timed(lambda p: run_command("pdftotext", "-q", p, "-"), pdfs, threads))
        row("pdf text", "PyMuPDF in process", 1, timed(pymupdf_text, pdfs, 1))

        # OCR of page images
        for threads in (1, n):
            result = ours(pages, threads)
            row("ocr", "file-tidy extractor", threads, result["seconds"], f"{result['peak_mb']} MB",
                f"{result['errors']} errors")
        for threads in (1, n):
            row("ocr", f"tesseract per file (-l {LANGUAGES})", threads,
                timed(lambda p: run_command("tesseract", p, "-", "-l", LANGUAGES), pages, threads))
        quiet_openmp = dict(os.environ, OMP_THREAD_LIMIT="1")
        row("ocr", "tesseract per file, OMP_THREAD_LIMIT=1", n,
            timed(lambda p: run_command("tesseract", p, "-", "-l", LANGUAGES, environ=quiet_openmp), pages, n))
        for threads in (1, n):
            row("ocr", "pytesseract", threads, timed(pytesseract_text, pages, threads))

        # Picture bombs: eight 20000x20000 RGB PNGs of about 1.2 MB each, read at once.
        bomb = white_png(20000, 20000)
        bombs = []
        for number in range(8):
            path = folder / f"bomb{number}.png"
            path.write_bytes(bomb)
            bombs.append(str(path))
        result = ours(bombs, n)
        row("bombs", "file-tidy extractor", n, result["seconds"], f"{result['peak_mb']} MB", result["first_error"])

        seconds = {(task, tool, threads): value for task, tool, threads, value, _, _ in rows}
        tess = f"tesseract per file (-l {LANGUAGES})"
        print("\nRatios (higher is better for us):")
        print(f"  OCR, {n} threads vs {n} parallel tesseract processes: "
              f"{seconds[('ocr', tess, n)] / seconds[('ocr', 'file-tidy extractor', n)]:.2f}x")
        print(f"  OCR, {n} threads vs {n} parallel tesseract, OMP_THREAD_LIMIT=1: "
              f"{seconds[('ocr', 'tesseract per file, OMP_THREAD_LIMIT=1', n)] / seconds[('ocr', 'file-tidy extractor', n)]:.2f}x")
        print(f"  OCR, {n} threads vs tesseract per file in sequence:   "
              f"{seconds[('ocr', tess, 1)] / seconds[('ocr', 'file-tidy extractor', n)]:.2f}x")
        print(f"  OCR, 1 thread vs tesseract per file in sequence:      "
              f"{seconds[('ocr', tess, 1)] / seconds[('ocr', 'file-tidy extractor', 1)]:.2f}x")
        print(f"  PDF text, 1 thread vs PyMuPDF:                        "
              f"{seconds[('pdf text', 'PyMuPDF in process', 1)] / seconds[('pdf text', 'file-tidy extractor', 1)]:.2f}x")
        print(f"  PDF text, 1 thread vs pdftotext per file:             "
              f"{seconds[('pdf text', 'pdftotext per file', 1)] / seconds[('pdf text', 'file-tidy extractor', 1)]:.2f}x")
        print(f"  machine: {os.cpu_count()} cores")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
