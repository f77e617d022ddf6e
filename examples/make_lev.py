#!/usr/bin/env python3
"""Writes sample.lev, a small made-up level file, and sample_lev.log, a
hand-written log whose txh lines replace its English texts.

Run from this folder; sorvane-cli rewrites sample.lev in place, so run this
script again for a fresh copy:

    python3 make_lev.py
    ../build/sorvane-cli insert --workdir . sample_lev.log

A txh line is "txh", the offset (8 hex digits) and the length (4 hex digits)
of the old bytes in the file as it was, then the text from the 19th character.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# (English text in the level file, its replacement in the log)
TEXTS = [
    (b"Welcome to the village.", b"Bienvenue au village."),
    (b"The gate is locked.", b"La porte du ch\xe2teau est ferm\xe9e \xe0 cl\xe9."),  # Windows-1252
    (b"You need a key.", b"Il vous faut une cl\xe9."),
    (b"(debug) unused text", b""),  # removed: nothing takes its place
    (b"Good bye!", b"Au revoir !"),
]


def filler(n, seed):
    """Deterministic binary bytes standing in for the level's other data."""
    out = bytearray()
    x = seed
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((x >> 16) & 0xFF)
    return bytes(out)


def main():
    level = bytearray(b"LEV1" + struct.pack("<II", 3, len(TEXTS)))
    level += filler(52, 1)
    lines = [
        "; Run from this folder: ../build/sorvane-cli insert --workdir . sample_lev.log",
        "#Format: LEV",
        "#Source: sample.lev",
    ]
    for i, (english, replacement) in enumerate(TEXTS):
        offset = len(level)
        level += english + b"\0" + filler(24 + 8 * i, i + 2)
        lines.append(b"txh %08X %04X " % (offset, len(english)) + replacement)
        if i == 0:
            # Length 0: the text goes in before the byte at the offset.
            lines.append(b"txh %08X %04X " % (offset + len(english) + 1, 0) + b"[new]")
    with open(os.path.join(HERE, "sample.lev"), "wb") as f:
        f.write(level)
    with open(os.path.join(HERE, "sample_lev.log"), "wb") as f:
        for line in lines:
            f.write((line.encode("ascii") if isinstance(line, str) else line) + b"\r\n")


if __name__ == "__main__":
    main()
