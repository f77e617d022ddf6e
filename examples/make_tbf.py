#!/usr/bin/env python3
"""Writes a small sample bitmap font (.tbf) and an ACT palette for trying Sorvane out.

    make_tbf.py     sample.tbf and sample.act beside this script

The font layout: 4 spare bytes, BodySize (the file size - 8), 2 spare bytes,
the font name ended by a zero byte, 8 spare bytes, a table of 256 glyph
records of 16 bytes (XOffset, YOffset, Width, Height, CellWidth, CellHeight
as 16-bit values, then DataEnd as a 32-bit offset from the start of the data
area past the glyph's image), then the images, Width x Height bytes each, in
code order. An ACT palette is 256 red, green, blue triples.

Glyphs 192 to 255 show their own code in hexadecimal, drawn in palette entry
15 on entry 1, so the glyph sheet is easy to read. Glyphs 33 to 191 hold a
frame, and glyph 40 has the tallest cell, so the sheet's bands are taller
than the cells drawn in them.

Try it:
    sorvane-cli extract --workdir out --palette sample.act sample.tbf
    (edit out/SAMPLE.bmp: paint a glyph over with its cell red, draw the new one
    in the palette's colours)
    sorvane-cli insert --workdir out out/result.log

Standard library only; every value is little-endian.
"""
import os
import struct

NAME = b"SAMPLE"

# 3 x 5 hexadecimal digits, one string of 15 cells per digit, rows top first.
DIGITS = {
    "0": "111101101101111", "1": "010110010010111", "2": "111001111100111",
    "3": "111001111001111", "4": "101101111001001", "5": "111100111001111",
    "6": "111100111101111", "7": "111001010010010", "8": "111101111101111",
    "9": "111101111001111", "A": "010101111101101", "B": "110101110101110",
    "C": "111100100100111", "D": "110101101101110", "E": "111100111100111",
    "F": "111100111100100",
}


def code_glyph(code):
    """The code in two hexadecimal digits, 7 x 5 pixels."""
    text = "%02X" % code
    rows = []
    for y in range(5):
        row = []
        for i, ch in enumerate(text):
            if i:
                row.append(1)
            row += [15 if c == "1" else 1 for c in DIGITS[ch][3 * y:3 * y + 3]]
        rows.append(row)
    return 7, 5, bytes(v for row in rows for v in row)


def frame_glyph(code, width, height):
    """A frame in a colour that follows the code."""
    colour = 16 + code % 200
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            edge = x in (0, width - 1) or y in (0, height - 1)
            pixels.append(colour if edge else 0)
    return width, height, bytes(pixels)


def glyphs():
    """(XOffset, YOffset, Width, Height, CellWidth, CellHeight, pixels) per code."""
    out = []
    for code in range(256):
        if code < 33:
            out.append((0, 0, 0, 0, 4 if code == 32 else 0, 10 if code == 32 else 0, b""))
        elif code < 192:
            w, h, px = frame_glyph(code, 5, 7)
            cell_height = 12 if code == 40 else 10
            out.append((1, 2, w, h, 7, cell_height, px))
        else:
            w, h, px = code_glyph(code)
            out.append((1, 2, w, h, 9, 10, px))
    return out


def make_font():
    table = bytearray()
    data = bytearray()
    for x, y, w, h, cw, ch, px in glyphs():
        assert len(px) == w * h
        data += px
        table += struct.pack("<6HI", x, y, w, h, cw, ch, len(data))
    head = b"TBF\x01" + b"\0\0\0\0" + b"\x01\x00" + NAME + b"\0" + b"\0" * 8
    font = bytearray(head + table + data)
    # The name block is read as 256 bytes from offset 10.
    assert len(font) >= 266
    struct.pack_into("<I", font, 4, len(font) - 8)
    return bytes(font)


def make_act():
    act = bytearray()
    named = [(0, 0, 0), (24, 24, 64), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
             (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
             (0, 0, 255), (255, 0, 255), (255, 255, 255)]
    for r, g, b in named:
        act += bytes((r, g, b))
    # A 6 x 6 x 6 colour cube, then a grey ramp.
    for r in range(6):
        for g in range(6):
            for b in range(6):
                act += bytes((51 * r, 51 * g, 51 * b))
    for i in range(256 - 16 - 216):
        v = 8 + i * 6
        act += bytes((v, v, v))
    assert len(act) == 768
    return bytes(act)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "sample.tbf"), "wb") as f:
        f.write(make_font())
    with open(os.path.join(here, "sample.act"), "wb") as f:
        f.write(make_act())


if __name__ == "__main__":
    main()
