#!/usr/bin/env python3
"""Writes a package (.tbv) of COUNT members of SIZE bytes each, for benchmarks.

usage: make_tbv.py OUT COUNT SIZE
Members are named M00000.DAT, M00001.DAT, ... and filled with pseudo-random
bytes; records lie back to back after the directory.
"""
import os
import struct
import sys


def main():
    out, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    block = os.urandom(1 << 20)
    header = bytearray(41)
    struct.pack_into("<H", header, 11, count)
    offset = 41 + 8 * count
    directory = bytearray()
    for i in range(count):
        directory += struct.pack("<II", i, offset + i * (28 + size))
    with open(out, "wb") as f:
        f.write(header)
        f.write(directory)
        for i in range(count):
            name = b"M%05d.DAT" % i
            f.write(name.ljust(24, b"\0"))
            f.write(struct.pack("<I", size))
            left, start = size, (i * 7919) % len(block)
            while left:
                chunk = block[start:start + left]
                f.write(chunk)
                left -= len(chunk)
                start = 0


if __name__ == "__main__":
    main()
