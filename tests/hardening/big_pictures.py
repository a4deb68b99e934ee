"""Large scans made of a small real one: the receipt of the extraction tests, enlarged by
whole pixels and repeated down a white page of any size, written as an 8-bit grey PNG
row by row (a 7000 x 7000 page costs a few seconds and a few MB of memory)."""

from __future__ import annotations

import struct
import zlib
from pathlib import Path

RECEIPT_PNG = Path(__file__).resolve().parent.parent / "host_extraction" / "data" / "receipt_scan.png"


def _chunks(png: bytes):
    position = 8
    while position < len(png):
        (length,) = struct.unpack_from(">I", png, position)
        yield png[position + 4:position + 8], png[position + 8:position + 8 + length]
        position += 12 + length


def grey_rows(png: bytes) -> tuple[int, list[bytes]]:
    """Width and the unfiltered rows of an 8-bit grey, non-interlaced PNG."""
    width = height = 0
    data = bytearray()
    for kind, body in _chunks(png):
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 0, 0):
                raise ValueError("the sample must be an 8-bit grey PNG")
        elif kind == b"IDAT":
            data += body
    raw = zlib.decompress(bytes(data))
    rows, previous = [], bytearray(width)
    for row_number in range(height):
        start = row_number * (width + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + width])
        for x in range(width):
            left = line[x - 1] if x else 0
            up, up_left = previous[x], previous[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - up_left
                distances = (abs(estimate - left), abs(estimate - up), abs(estimate - up_left))
                line[x] = (line[x] + (left, up, up_left)[distances.index(min(distances))]) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, rows


def _chunk(kind: bytes, body: bytes) -> bytes:
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def big_scan(side: int, sample: Path = RECEIPT_PNG) -> bytes:
    """A `side` x `side` grey PNG: the sample enlarged to about the page's width, repeated
    down the page with a white gap between the copies."""
    width, rows = grey_rows(sample.read_bytes())
    if side < width:
        raise ValueError(f"a page narrower than the sample ({width} pixels)")
    factor = max(1, (side * 9 // 10) // width)
    margin = (side - width * factor) // 2
    white = b"\xff" * side
    enlarged = [b"\x00" + white[:margin] + bytes(pixel for pixel in row for _ in range(factor))
                + white[:side - margin - width * factor] for row in rows]
    compressor = zlib.compressobj(6)
    parts = []
    period = len(rows) * factor * 3 // 2
    for y in range(side):
        offset = y % period
        line = enlarged[offset // factor] if offset < len(rows) * factor else b"\x00" + white
        parts.append(compressor.compress(line))
    parts.append(compressor.flush())
    header = struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", b"".join(parts)) + _chunk(b"IEND", b"")


def noise_photo(side: int, seed: int = 1) -> bytes:
    """A `side` x `side` 8-bit RGB PNG of coloured noise: the worst case for OCR, which finds
    marks that look like letters everywhere. Rows are shifts of one random row, so a large
    page is made in a second or two."""
    import random

    generator = random.Random(seed)
    row = bytes(generator.getrandbits(8) for _ in range(side * 3))
    compressor = zlib.compressobj(1)
    parts = []
    for y in range(side):
        offset = (y * 7919) % (side * 3)
        parts.append(compressor.compress(b"\x00" + row[offset:] + row[:offset]))
    parts.append(compressor.flush())
    header = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", b"".join(parts)) + _chunk(b"IEND", b"")
