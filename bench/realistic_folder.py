"""Folders of mixed content that reaches the embedding model, for the speed benchmarks.

Every file is different: notes in English and Chinese made of sentences drawn at random
from public text on this machine (English from /usr/share/doc and the Python
documentation, Chinese from the zh_CN message catalogues under /usr/share/locale), small
CSVs, PDFs with a text layer, office documents, pictures, code. Names are words of those
texts too, so neither the name nor a fixed template lets the certain rules decide most of
them. The same seed gives the same folder.

    python bench/realistic_folder.py FOLDER COUNT [--seed N]
"""

from __future__ import annotations

import argparse
import gettext
import gzip
import random
import re
import struct
import sys
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "host_extraction"))
import sample_files  # noqa: E402  (the PDF and office writers of the extraction tests)

_WORD = re.compile(r"[A-Za-z]{4,12}")
_HAN = re.compile(r"[\u4e00-\u9fff]")


def _english_sentences(limit: int = 20000) -> list[str]:
    sentences: list[str] = []
    roots = [Path("/usr/share/doc")] + sorted(Path("/usr/lib").glob("python3*/"))[:1]
    for root in roots:
        for path in sorted(root.rglob("*")):
            if len(sentences) >= limit:
                return sentences
            name = path.name.lower()
            if not path.is_file() or not (name.startswith(("readme", "news", "changelog")) or name.endswith(".txt")
                                          or name.endswith((".txt.gz", ".md", ".rst"))):
                continue
            try:
                raw = gzip.decompress(path.read_bytes()) if name.endswith(".gz") else path.read_bytes()
                text = raw[:200_000].decode("utf-8")
            except (OSError, UnicodeDecodeError, EOFError, gzip.BadGzipFile):
                continue
            for sentence in re.split(r"(?<=[.!?])\s+", " ".join(text.split())):
                if 40 <= len(sentence) <= 220 and sum(c.isalpha() for c in sentence) > 0.7 * len(sentence):
                    sentences.append(sentence)
    return sentences


def _chinese_sentences(limit: int = 20000) -> list[str]:
    sentences: list[str] = []
    for path in sorted(Path("/usr/share/locale/zh_CN/LC_MESSAGES").glob("*.mo")):
        try:
            with path.open("rb") as handle:
                catalogue = gettext.GNUTranslations(handle)._catalog  # type: ignore[attr-defined]
        except (OSError, ValueError, struct.error, UnicodeDecodeError):
            continue
        for text in catalogue.values():
            if isinstance(text, str) and len(_HAN.findall(text)) >= 6 and "%" not in text:
                sentences.append(" ".join(text.split()))
        if len(sentences) >= limit:
            break
    return sentences


class _Text:
    def __init__(self, seed: int) -> None:
        self.random = random.Random(seed)
        self.english = _english_sentences()
        self.chinese = _chinese_sentences()
        if len(self.english) < 100 or len(self.chinese) < 100:
            raise SystemExit("too little public text on this machine for realistic folders")
        self.words = sorted({word.lower() for sentence in self.english[:5000] for word in _WORD.findall(sentence)})

    def paragraph(self, chinese: bool, sentences: int) -> str:
        pool = self.chinese if chinese else self.english
        return ("" if chinese else " ").join(self.random.choice(pool) for _ in range(sentences))

    def name(self, words: int = 3) -> str:
        return "_".join(self.random.choice(self.words) for _ in range(words))

    def chinese_name(self) -> str:
        sentence = self.random.choice(self.chinese)
        return "".join(_HAN.findall(sentence))[:8] or self.name()


def _png_noise(rng: random.Random, width: int = 48, height: int = 32) -> bytes:
    rows = b"".join(b"\x00" + bytes(rng.randrange(256) for _ in range(width * 3)) for _ in range(height))

    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def _write_file(folder: Path, number: int, text: _Text) -> None:
    rng = text.random
    kind = rng.choices(
        ["en_note", "zh_note", "csv", "pdf", "docx", "xlsx", "pptx", "picture", "code", "html"],
        weights=[30, 20, 8, 10, 7, 4, 3, 6, 8, 4])[0]
    stem = f"{text.name(rng.randint(1, 3))}_{number}"
    if kind == "en_note":
        (folder / f"{stem}{rng.choice(['.txt', '.md', '.txt'])}").write_text(
            text.paragraph(False, rng.randint(2, 8)), encoding="utf-8")
    elif kind == "zh_note":
        (folder / f"{text.chinese_name()}_{number}.txt").write_text(text.paragraph(True, rng.randint(3, 10)),
                                                                  encoding="utf-8")
    elif kind == "csv":
        columns = [rng.choice(text.words) for _ in range(rng.randint(2, 5))]
        rows = [",".join(columns)] + [",".join(str(rng.randint(0, 9999)) if rng.random() < 0.6
                                               else rng.choice(text.words) for _ in columns)
                                      for _ in range(rng.randint(3, 30))]
        (folder / f"{stem}.csv").write_text("\n".join(rows) + "\n", encoding="utf-8")
    elif kind == "pdf":
        lines = [sentence[:70].encode("ascii", "ignore").decode().replace("(", "").replace(")", "").replace("\\", "")
                 for sentence in (rng.choice(text.english) for _ in range(rng.randint(3, 12)))]
        (folder / f"{stem}.pdf").write_bytes(sample_files.text_pdf([lines]))
    elif kind == "docx":
        sample_files.docx(folder / f"{stem}.docx", [_xml_text(text.paragraph(rng.random() < 0.4, 2))
                                                    for _ in range(rng.randint(1, 4))])
    elif kind == "xlsx":
        sample_files.xlsx(folder / f"{stem}.xlsx", [[rng.choice(text.words) for _ in range(3)]
                                                    for _ in range(rng.randint(2, 8))])
    elif kind == "pptx":
        sample_files.pptx(folder / f"{stem}.pptx", [_xml_text(rng.choice(text.english)) for _ in range(rng.randint(1, 4))])
    elif kind == "picture":
        prefix = rng.choice(["IMG_2023", "photo", "scan", text.name(1)])
        (folder / f"{prefix}_{number}.png").write_bytes(_png_noise(rng))
    elif kind == "code":
        function, variable = text.name(2), rng.choice(text.words)
        (folder / f"{stem}.py").write_text(
            f'"""{rng.choice(text.english)}"""\n\n\ndef {function}({variable}):\n    return {variable} * {number}\n',
            encoding="utf-8")
    else:
        body = "".join(f"<p>{_xml_text(text.paragraph(False, 2))}</p>" for _ in range(rng.randint(1, 4)))
        (folder / f"{stem}.html").write_text(f"<html><head><title>{text.name(2)}</title></head><body>{body}</body></html>",
                                             encoding="utf-8")


def _xml_text(text: str) -> str:
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def make_realistic_folder(folder: Path, count: int, seed: int = 23) -> Path:
    folder.mkdir(parents=True, exist_ok=True)
    text = _Text(seed)
    for number in range(count):
        _write_file(folder, number, text)
    return folder


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", type=Path)
    parser.add_argument("count", type=int)
    parser.add_argument("--seed", type=int, default=23)
    arguments = parser.parse_args()
    make_realistic_folder(arguments.folder, arguments.count, arguments.seed)
