"""Legacy text encodings: how many samples of the set come out exactly as written.

The set (tests/host_extraction/charset_samples.py) is published prose, the gettext
translations Debian installs, encoded in 29 legacy code pages. Scored side by side:

- extractor: the installed package's ContentExtractor on a file of each sample;
- uchardet: libuchardet's guess alone (through ctypes), decoded with Python's codec of
  that name; a sample counts when the decoded text equals the original.

    .venv-3.12/bin/python -P bench/charset_bench.py [--length 600] [--show-misses]
"""

from __future__ import annotations

import argparse
import codecs
import ctypes
import ctypes.util
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "host_extraction"))

import charset_samples  # noqa: E402


def uchardet_guess():
    library = ctypes.CDLL(ctypes.util.find_library("uchardet") or "libuchardet.so.0")
    library.uchardet_new.restype = ctypes.c_void_p
    library.uchardet_handle_data.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
    library.uchardet_data_end.argtypes = [ctypes.c_void_p]
    library.uchardet_get_charset.argtypes = [ctypes.c_void_p]
    library.uchardet_get_charset.restype = ctypes.c_char_p
    library.uchardet_delete.argtypes = [ctypes.c_void_p]

    def guess(data: bytes) -> str:
        handle = library.uchardet_new()
        try:
            library.uchardet_handle_data(handle, data, len(data))
            library.uchardet_data_end(handle)
            return library.uchardet_get_charset(handle).decode()
        finally:
            library.uchardet_delete(handle)

    return guess


def decode_by_name(data: bytes, name: str) -> str | None:
    try:
        codecs.lookup(name)
    except LookupError:
        name = name.replace("ISO-8859-8-I", "ISO-8859-8").replace("MAC-CYRILLIC", "mac_cyrillic")
    try:
        return data.decode(name)
    except (LookupError, UnicodeDecodeError):
        return None


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--length", type=int, default=600, help="characters per sample")
    parser.add_argument("--show-misses", action="store_true")
    args = parser.parse_args()

    from lib.engine.content_extractor import ContentExtractor, ExtractorConfig

    extractor = ContentExtractor(ExtractorConfig())
    guess = uchardet_guess()
    samples = list(charset_samples.samples(args.length))
    scores = {"extractor": 0, "uchardet": 0}
    with tempfile.TemporaryDirectory() as folder:
        for label, text, data in samples:
            path = Path(folder) / f"{label}.txt"
            path.write_bytes(data)
            result = extractor.extract(str(path), max_chars=10 * len(text))
            extractor_ok = result.text == text
            name = guess(data)
            uchardet_ok = decode_by_name(data, name) == text
            scores["extractor"] += extractor_ok
            scores["uchardet"] += uchardet_ok
            if args.show_misses and not (extractor_ok and uchardet_ok):
                print(f"{label:22} extractor={'ok' if extractor_ok else 'MISS'} ({result.error or 'read'})"
                      f"  uchardet={'ok' if uchardet_ok else 'MISS'} ({name or 'no guess'})")
    for name, score in scores.items():
        print(f"{name:10} {score}/{len(samples)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
