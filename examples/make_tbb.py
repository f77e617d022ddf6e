#!/usr/bin/env python3
"""Writes small sample frame bitmaps (.tbb) for trying Sorvane out.

    make_tbb.py                    sample_inf.tbb and sample_cpl.tbb beside this script
    make_tbb.py --bench N OUT.tbb  an INF file of N 64 x 64 8-bit frames, for benchmarks

The layout: "INF:" (rows) or another tag (span images), the info-block
length, the frame count at 10, the pixel code at 12, the frame table at 14,
the palette block after the info block, the frame data length, then one
record per frame: width, height, one spare byte, record size, unpacked size
and a compressed frame stream of literals and back-references.

Standard library only; every value is little-endian except the stream's
big-endian token count.
"""
import os
import struct
import sys


def encode_tokens(tokens):
    """tokens: ints (literal bytes) or (distance, length) back-references."""
    n = len(tokens)
    if n < 256:
        out = bytearray([0, n])
    elif n < 65536:
        out = bytearray([1]) + struct.pack(">H", n)
    else:
        out = bytearray([2]) + struct.pack(">I", n)
    flags = bytearray((n + 7) // 8)
    data = bytearray()
    for i, t in enumerate(tokens):
        if isinstance(t, tuple):
            distance, length = t
            flags[i // 8] |= 0x80 >> (i % 8)
            data += struct.pack(">H", ((distance - 1) << 6) | (length - 3))
        else:
            data.append(t)
    return bytes(out + flags + data)


def compress(data):
    """Greedy matches of 3 to 66 bytes within 1024 bytes back."""
    last = {}
    tokens = []
    p = 0
    while p < len(data):
        best_len = best_dist = 0
        key = data[p:p + 3]
        c = last.get(key) if len(key) == 3 else None
        if c is not None and p - c <= 1024:
            length = 0
            while length < 66 and p + length < len(data) and data[c + length] == data[p + length]:
                length += 1
            best_len, best_dist = length, p - c
        if best_len >= 3:
            tokens.append((best_dist, best_len))
            for k in range(best_len):
                if p + k + 3 <= len(data):
                    last[data[p + k:p + k + 3]] = p + k
            p += best_len
        else:
            tokens.append(data[p])
            if len(key) == 3:
                last[key] = p
            p += 1
    return encode_tokens(tokens)


def record(width, height, unpacked, stream):
    return struct.pack("<HHBII", width, height, 0, len(stream) + 4, unpacked) + stream


def write_tbb(path, inf, code, palette, records):
    n = len(records)
    table_end = 14 + 4 * n
    info_length = table_end - 8 + 2  # two spare info bytes after the table
    head = bytearray(8 + info_length)
    head[0:4] = b"INF:" if inf else b"CPL:"
    struct.pack_into("<IHHH", head, 4, info_length, 0, n, code)
    head += struct.pack("<II", 0, len(palette)) + palette
    head += b"\0\0\0\0"  # frame data length
    e = len(head)
    pos = e
    for i, r in enumerate(records):
        struct.pack_into("<I", head, 14 + 4 * i, pos)
        pos += len(r)
    struct.pack_into("<I", head, e - 4, pos - e)
    with open(path, "wb") as f:
        f.write(head)
        for r in records:
            f.write(r)


def palette_block():
    """256 entries of red, green, blue and a spare byte: a colour ramp."""
    out = bytearray()
    for i in range(256):
        out += bytes([(i * 4) & 255, (i * 2) & 255, 255 - i, 0])
    return bytes(out)


def inf_frame(width, height, seed):
    """8-bit rows of a ring on a gradient; the width is padded to 4."""
    padded = (width + 3) // 4 * 4
    rows = bytearray()
    cx, cy = width / 2, height / 2
    for y in range(height):
        for x in range(padded):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            rows.append(200 if abs(d - min(cx, cy) * 0.7) < 1.2 else (seed + x + y) & 255)
    return record(width, height, len(rows), compress(bytes(rows)))


def span_image(width, height, spans):
    """Header (width at 12, height at 16, table position at 28), the table."""
    out = bytearray(32)
    struct.pack_into("<II", out, 12, width, height)
    struct.pack_into("<I", out, 28, 32)
    out += struct.pack("<I", len(spans))
    for row, first, pixels in spans:
        out += struct.pack("<HHH", row, first, first + len(pixels) - 1)
        out += b"".join(struct.pack("<H", v) for v in pixels)
    return bytes(out)


def cpl_frame(width, height, colour):
    """A filled diamond of 15-bit pixels; the corners hold no spans."""
    spans = []
    for y in range(height):
        half = min(y, height - 1 - y) * width // height
        first = max(0, width // 2 - half - 1)
        last = min(width - 1, width // 2 + half)
        spans.append((y, first, [colour ^ (x & 3) for x in range(first, last + 1)]))
    data = span_image(width, height, spans)
    return record(width, height, len(data), compress(data))


def bench_file(path, count):
    """count 64 x 64 8-bit frames; each row is 8 literals repeated."""
    records = []
    for i in range(count):
        tokens = []
        for y in range(64):
            tokens += [(i + y + k * 16) & 255 for k in range(8)]
            tokens.append((8, 56))
        records.append(record(64, 64, 64 * 64, encode_tokens(tokens)))
    write_tbb(path, True, 8, palette_block(), records)


def main(argv):
    if len(argv) == 3 and argv[0] == "--bench":
        bench_file(argv[2], int(argv[1]))
        return 0
    if argv:
        sys.stderr.write(__doc__)
        return 2
    here = os.path.dirname(os.path.abspath(__file__))
    empty = record(8, 8, 0, encode_tokens([]))
    write_tbb(os.path.join(here, "sample_inf.tbb"), True, 8, palette_block(),
              [inf_frame(24, 16, 10), empty, inf_frame(13, 9, 90)])
    write_tbb(os.path.join(here, "sample_cpl.tbb"), False, 16, b"",
              [cpl_frame(20, 14, 0x7C00), cpl_frame(11, 11, 0x03E0)])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
