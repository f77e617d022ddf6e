#!/usr/bin/env python3
"""Frame bitmaps for the frame-memory benchmarks.

    make_frame_files.py claims N CLAIM OUT.tbb
        a CPL file of N frames, each a small span image (an 8 x 6 diamond)
        whose record claims CLAIM unpacked bytes (0: the span image's size)
    make_frame_files.py big W H literal|refs OUT.tbb
        an INF file of one W x H 8-bit frame: all literals (the compressed
        record is a little larger than the frame) or a 1024-byte pattern
        repeated by back-references (the record is a few hundred KiB)

The compressed streams hold exactly as many tokens as they have data for, so
a claim larger than what they make leaves a zero tail, not a cut stream.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
from make_tbb import compress, palette_block, record, span_image, write_tbb  # noqa: E402


def diamond(width, height):
    spans = []
    for y in range(height):
        half = min(y, height - 1 - y) * width // height
        first = max(0, width // 2 - half - 1)
        last = min(width - 1, width // 2 + half)
        spans.append((y, first, [0x7C00 ^ (x * 0x21) for x in range(first, last + 1)]))
    return span_image(width, height, spans)


def claims(count, claim, out):
    data = diamond(8, 6)
    one = record(8, 6, claim or len(data), compress(data))
    write_tbb(out, False, 16, b"", [one] * count)


def literal_stream(data):
    n = len(data)
    return bytes([2]) + struct.pack(">I", n) + bytes((n + 7) // 8) + data


def refs_stream(size):
    """1024 literals, then back-references of distance 1024 and length 64."""
    pattern = bytes((i * 7 + i // 64) & 255 for i in range(1024))
    refs = (size - 1024) // 64
    assert refs * 64 + 1024 == size, "size - 1024 must be a multiple of 64"
    tokens = 1024 + refs
    flags = bytearray((tokens + 7) // 8)
    for i in range(1024, tokens):
        flags[i // 8] |= 0x80 >> (i % 8)
    ref = struct.pack(">H", (1023 << 6) | (64 - 3))
    return bytes([2]) + struct.pack(">I", tokens) + bytes(flags) + pattern + ref * refs


def big(width, height, mode, out):
    size = width * height
    if mode == "literal":
        rows = bytes((x * 13 + y * 7 + (x * y >> 5)) & 255 for y in range(height) for x in range(width))
        stream = literal_stream(rows)
    else:
        stream = refs_stream(size)
    write_tbb(out, True, 8, palette_block(), [record(width, height, size, stream)])


def main(argv):
    if len(argv) == 4 and argv[0] == "claims":
        claims(int(argv[1]), int(argv[2]), argv[3])
    elif len(argv) == 5 and argv[0] == "big" and argv[3] in ("literal", "refs"):
        big(int(argv[1]), int(argv[2]), argv[3], argv[4])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
