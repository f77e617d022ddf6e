#!/usr/bin/python3
"""Writes small seed inputs for the fuzz targets into DIR/bmp, DIR/decompress,
DIR/spans, DIR/tbb, DIR/log, DIR/tbv, DIR/tbf, DIR/lev_txh, DIR/lev_texts and DIR/po: BMP
files written
by Pillow and by hand in several header and pixel variants, example frame
streams, example span images, small frame bitmaps of both kinds, logs with
every line form, small packages and fonts, txh runs, and level data with
texts for the text finder, and translations."""
import base64
import io
import os
import struct
import sys

from PIL import Image


def bmp_seeds():
    seeds = {}
    for mode in ("1", "L", "P", "RGB", "RGBA"):
        img = Image.new(mode, (5, 3))
        for x in range(5):
            for y in range(3):
                img.putpixel((x, y), (x * 50 + y * 20) % 256 if mode in ("L", "P") else
                             (x + y) % 2 if mode == "1" else
                             tuple(((x * 40 + y * 60 + c * 30) % 256) for c in range(len(mode))))
        out = io.BytesIO()
        img.save(out, "BMP")
        seeds["pil_" + mode] = out.getvalue()

    def file_of(info, table, pixels):
        offset = 14 + len(info) + len(table)
        return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + table + pixels

    # The old 12-byte header, 8 bits, 2x2, two colours.
    core = struct.pack("<IHHHH", 12, 2, 2, 1, 8)
    seeds["core_8"] = file_of(core, b"\x00\x00\xff" + b"\xff\x00\x00", b"\x00\x01\x00\x00" * 2)
    # 16 bits 5-6-5 through bit fields, top-down, 2x2.
    info = struct.pack("<IiiHHIIiiII", 40, 2, -2, 1, 16, 3, 8, 0, 0, 0, 0)
    masks = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    seeds["bitfields_565"] = file_of(info, masks, struct.pack("<HHHH", 0xF800, 0x07E0, 0x001F, 0xFFFF))
    # RLE8: a run, an absolute run, end of line, end of bitmap; 4x2.
    info = struct.pack("<IiiHHIIiiII", 40, 4, 2, 1, 8, 1, 0, 0, 0, 2, 0)
    rle = bytes([4, 1, 0, 4, 0, 1, 0, 1, 0, 0, 0, 1])
    seeds["rle8"] = file_of(info, b"\x00\x00\x00\x00\xff\xff\xff\x00", rle)
    # RLE4 with a delta.
    info = struct.pack("<IiiHHIIiiII", 40, 4, 2, 1, 4, 2, 0, 0, 0, 2, 0)
    rle = bytes([4, 0x10, 0, 2, 1, 1, 2, 0x01, 0, 1])
    seeds["rle4"] = file_of(info, b"\x00\x00\x00\x00\xff\xff\xff\x00", rle)
    # A 124-byte header, 32 bits with bit fields.
    info = struct.pack("<IiiHHIIiiII", 124, 1, 1, 1, 32, 3, 4, 0, 0, 0, 0)
    info += struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000) + bytes(124 - 56)
    seeds["v5_32"] = file_of(info, b"", b"\x11\x22\x33\x44")
    seeds.update(imagemagick_seeds(seeds["pil_P"]))
    return seeds


def imagemagick_seeds(palette_bmp):
    """What ImageMagick writes when a user re-saves a frame or a glyph sheet:
    RLE8, a 4-bit file of few colours, a plain 32-bit re-save. None when it is
    not installed."""
    import os
    import subprocess
    import tempfile
    if not os.access("/usr/bin/convert", os.X_OK):
        return {}
    forms = {"im_rle8": ["-type", "Palette", "-compress", "RLE", "BMP3:"],
             "im_4bit": ["-type", "Palette", "-colors", "8", "BMP3:"],
             "im_rle4": ["-type", "Palette", "-colors", "8", "-compress", "RLE", "BMP3:"],
             "im_plain": [""]}
    seeds = {}
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.bmp")
        with open(src, "wb") as f:
            f.write(palette_bmp)
        for name, args in forms.items():
            out = os.path.join(tmp, name + ".bmp")
            cmd = ["/usr/bin/convert", src] + args[:-1] + [args[-1] + out]
            if subprocess.run(cmd, capture_output=True).returncode == 0:
                with open(out, "rb") as f:
                    seeds[name] = f.read()
    return seeds


def stored(payload):
    f = (len(payload) + 7) // 8 * 8
    return bytes([2]) + struct.pack(">I", 8 * f) + bytes(f) + payload


def encode(tokens):
    """tokens: ints (literal bytes) or (distance, length) pairs."""
    n = len(tokens)
    head = bytes([0, n]) if n < 256 else bytes([1]) + struct.pack(">H", n) if n < 65536 else \
        bytes([2]) + struct.pack(">I", n)
    flags = bytearray((n + 7) // 8)
    data = bytearray()
    for i, t in enumerate(tokens):
        if isinstance(t, tuple):
            flags[i // 8] |= 0x80 >> (i % 8)
            data += struct.pack(">H", (t[0] - 1) << 6 | (t[1] - 3))
        else:
            data.append(t)
    return head + bytes(flags) + bytes(data)


def long_stream():
    tokens = [i % 251 for i in range(1100)]
    for i in range(1500):
        tokens.append(((i * 37) % 1024 + 1, (i * 7) % 64 + 3) if i % 3 else (i * 13) % 256)
    return encode(tokens)


def decompress_seeds():
    def seed(out_size, stream):
        return struct.pack("<H", out_size) + stream
    return {
        "abc": seed(9, bytes([0, 4, 0x10]) + b"abc" + bytes([0x00, 0x83])),
        "xxx": seed(6, bytes([0, 2, 0x40]) + b"x" + bytes([0x00, 0x02])),
        "stored": seed(100, stored(bytes(range(100)))),
        "header1": seed(12, bytes([1, 0, 9, 0x00, 0x80]) + b"abcdefgh" + bytes([0x00, 0x41])),
        "long": seed(60000, long_stream()),
    }


def span_image(w, h, spans, gap=0):
    head = bytearray(b"\x5a" * (32 + gap))
    struct.pack_into("<III", head, 12, w, h, 0)
    struct.pack_into("<I", head, 28, 32 + gap)
    body = struct.pack("<I", len(spans))
    for row, first, last in spans:
        body += struct.pack("<HHH", row, first, last)
        body += b"".join(struct.pack("<H", (row * 31 + c) & 0xFFFF) for c in range(first, last + 1))
    return bytes(head) + body


def span_seeds():
    return {
        "example": span_image(4, 2, [(1, 1, 2)]),
        "rows": span_image(8, 4, [(0, 0, 7), (1, 2, 5), (3, 7, 7), (2, 0, 0)], gap=4),
        "empty": span_image(3, 3, []),
    }


def tbb_file(tag, code, frames, palette=b"", info_extra=3):
    """frames: (width, height, unpacked bytes, stream) tuples; the stream is
    the record's compressed data."""
    n = len(frames)
    info_length = 6 + 4 * n + info_extra
    first = 16 + info_length + len(palette) + 4
    table, records = b"", b""
    for width, height, unpacked, stream in frames:
        table += struct.pack("<I", first + len(records))
        records += struct.pack("<HHBII", width, height, 0x5A, 4 + len(stream), len(unpacked)) + stream
    head = tag + struct.pack("<I", info_length) + b"\x00\x00" + struct.pack("<HH", n, code) + table
    head += bytes(info_extra) + b"\x00" * 4 + struct.pack("<I", len(palette)) + palette
    return head + struct.pack("<I", len(records)) + records


def rows(row_length, height, seed):
    return bytes(((x // 3) * 7 + y * 13 + seed) & 0x7F for y in range(height) for x in range(row_length))


def tbb_seeds():
    palette16 = b"".join(bytes([i * 16, 255 - i * 16, i * 8, 0]) for i in range(16))
    palette256 = b"".join(bytes([i, 255 - i, (i * 3) & 255, 0]) for i in range(256))

    def packed(data):
        return encode(list(data))

    seeds = {}
    for code, row_length, width, pal in ((1, 1, 8, b""), (4, 4, 8, palette16), (8, 8, 8, palette256),
                                         (15, 12, 6, b""), (16, 12, 6, b""), (24, 15, 5, b""),
                                         (32, 20, 5, b"")):
        a, b = rows(row_length, 3, code), rows(row_length, 2, code + 1)
        seeds["inf_%d" % code] = tbb_file(b"INF:", code, [(width, 3, a, packed(a)), (0, 0, b"", b""),
                                                           (width, 2, b, stored(b))], pal)
    # A stream with back-references, a frame whose stream stops short and a
    # stored frame longer than its rows.
    long_rows = bytes((x * 5) % 11 for x in range(16 * 6))
    refs = encode([1, 2, 3, 4, (4, 20), 9, (1, 30), (10, 40)])
    seeds["inf_refs"] = tbb_file(b"INF:", 8, [(16, 6, long_rows, packed(long_rows)), (16, 6, bytes(96), refs),
                                               (4, 1, bytes(10), stored(bytes(range(10))))], palette256[:64])
    spans_a = span_image(6, 3, [(0, 1, 3), (2, 0, 0), (2, 4, 5)])
    spans_b = span_image(2, 1, [(0, 0, 1)])
    seeds["cpl_15"] = tbb_file(b"CPL:", 15, [(6, 3, spans_a, packed(spans_a)), (1, 1, b"", b""),
                                              (2, 1, spans_b, stored(spans_b))])
    overlap = span_image(4, 4, [(1, 0, 3), (1, 1, 2), (3, 3, 3)], gap=2)
    seeds["cpl_16"] = tbb_file(b"ANIM", 16, [(4, 4, overlap, stored(overlap)), (0, 3, span_image(0, 3, []),
                                                                                  stored(span_image(0, 3, [])))])
    seeds["empty"] = tbb_file(b"INF:", 8, [], palette16)
    # Inputs the fuzzer once failed on, kept so every run tries them again.
    seeds["found_zero_width_rows"] = base64.b64decode(
        "SU5GOhUAAAAAAAMAAQApAAAAPABJTmlpAABJAAAA////////AGIAAAACAAMAWlEAAABCLQAAAABORjoVJAAAAAADAAEAKQAAADwASU5p"
        "aQAASQD////MzMzMzMzMzMzM/////////////////wQAAAAAAAAA/////wBaWi5aWlpaWlpaWlpaAAMAAAIP")
    return seeds


def log_seeds():
    crlf = lambda lines: "".join(line + "\r\n" for line in lines).encode("latin-1")
    return {
        "packages": crlf(["#Format: TBV", "#Source: C:\\game\\intro.tbv",
                          "#Target: C:\\work\\WAV\\intro_SOUND1.WAV", "#Format: TBV",
                          "#Source: C:\\game\\music.tbv", "#Target: C:\\work\\MID\\music_THEME.MID"]),
        "frames": crlf(["#Format: TBB", "#Source: C:\\game\\hero.tbb", "#Target BMP:C:\\work\\hero.tbb\\Frame_0.bmp",
                        "#Target BMP: NULL", "#Format: TBB", "#Source: C:\\game\\fire.tbb",
                        "#Target CPL:C:\\work\\fire.tbb\\Frame_0.bmp", "#Target CPL: NULL"]),
        "font": crlf(["#Format: TBF", "#Source: C:\\game\\menu.tbf", "#Target: C:\\work\\MENUFONT.bmp"]),
        "level": b"#Format: LEV\n  #Source: /g/a b.lev\ntxh 00000010 0004 Hello  \n"
                 b"txh 0000abCD 00ff\ttab\ntxh 100000000 1\ntxh 0x10 2\n#format: tbv\r#Format:\n",
        "list": crlf(["C:\\work\\result.log", "", "rel.log"]),
        "odd": b"\t\v\f#Source:\x00after zero\n" + bytes(range(1, 256)),
    }


def package(members, order=None, gap=b""):
    """members: (name bytes, data) pairs; records written in `order` (default
    directory order) after the directory, `gap` before each record."""
    n = len(members)
    header = bytearray(b"TBVHEADER\x01\x02" + struct.pack("<H", n) + bytes(range(28)))
    offsets, body = [0] * n, bytearray()
    start = 41 + 8 * n
    for i in (order or range(n)):
        name, data = members[i]
        body += gap
        offsets[i] = start + len(body)
        body += name[:24].ljust(24, b"\0") + struct.pack("<I", len(data)) + data
    directory = b"".join(struct.pack("<II", 0x1000 + i, offsets[i]) for i in range(n))
    return bytes(header) + directory + bytes(body)


def tbv_seeds():
    return {
        "empty": package([]),
        "three": package([(b"speech.txt", b"hello"), (b"a.b.wav", bytes(range(40))), (b"readme", b"")]),
        "full_name": package([(b"ABCDEFGHIJKLMNOPQRSTU.XY", b"\x07" * 9)]),
        "reordered": package([(b"x.dat", b"1"), (b"y.dat", b"22"), (b"z.dat", b"333")], order=[2, 0, 1], gap=b"\xee" * 3),
        "same_name": package([(b"a.txt", b"a"), (b"a.txt", b"b")]),
    }


def font(name, glyphs, tail=b""):
    """glyphs: 256 (x, y, w, h, cw, ch) tuples; images are pattern bytes."""
    table, data = bytearray(), bytearray()
    for code, (x, y, w, h, cw, ch) in enumerate(glyphs):
        data += bytes((code + i) % 256 for i in range(w * h))
        table += struct.pack("<HHHHHHI", x, y, w, h, cw, ch, len(data))
    body = bytes(name) + b"\0" + b"\x5a" * 8 + bytes(table) + bytes(data) + tail
    head = b"TBF\x01" + struct.pack("<I", 2 + len(body)) + b"\x00\x01"
    return head + body


def tbf_seeds():
    uniform = [(1, 0, 2, 3, 3, 4)] * 256
    varied = [(c % 3, c % 2, c % 4, (c // 4) % 3, 4, 3 + c % 2) for c in range(256)]
    return {
        "uniform": font(b"Menu", uniform),
        "varied": font(b"Big Font", varied, tail=b"\x99" * 5),
        "empty_glyphs": font(b"", [(0, 0, 0, 0, 2, 2)] * 256),
    }


def lev_txh_seeds():
    def seed(size, text):
        return struct.pack("<I", size) + text
    return {
        "two": seed(0x100, b"txh 00000010 0004 Hello world  \r\ntxh 00000020 0002 Hi\r\n#Format: TBV\r\n"),
        "touching": seed(0x40, b"txh 00000000 0010 A\r\ntxh 00000010 0030 B\r\n"),
        "empty_text": seed(0x20, b"txh 00000004 0000\ntxh 0000000A 0002      \n"),
        "bad": seed(0x20, b"txh 0000000G 0001 x\r\ntxh 00000001 0001 y\r\n"),
        "not_first": seed(0x20, b"#Source: a.lev\r\ntxh 1 2 z\r\n"),
    }


def lev_texts_seeds():
    """First byte: minimum length (low 4 bits) and piece size (high 4 bits)."""
    return {
        "texts": b"\x33\x01\x02Hello world\0\x05Short\x08Goodbye!\0Gr\xf6\xdfe \xfcber  \0End",
        "noise": b"\x70" + bytes((i * 151 + 7) % 256 for i in range(600)),
        "blanks": b"\x03" + b"x" + b" " * 300 + b"y\x81\x93Quoted\x94\x7fLeft\tRight",
        "high": b"\x13\xc0\xc1\xc2\xc3ab\0Price \xa4" + b"5 each\0\x9dLast",
    }


def po_seeds():
    """Translations of the fuzz target's town.lev."""
    head = (b'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n'
            b'"Plural-Forms: nplurals=2; plural=n != 1;\\n"\n\n')
    return {
        "translated": head + b'#. max-width: 90\nmsgctxt "town.lev"\nmsgid "Welcome to the village."\n'
                             b'msgstr ""\n"Bienvenue au "\n"village."\n\n'
                             b'# no-text\nmsgctxt "town.lev"\nmsgid "The gate is locked."\nmsgstr ""\n',
        "fuzzy_obsolete": head + b'#, fuzzy\n#| msgid "Welcome"\nmsgctxt "town.lev"\n'
                                 b'msgid "Welcome to the village."\nmsgstr "Salut"\n\n'
                                 b'#~ msgid "old"\n#~ msgstr "vieux"\n',
        "quoted": head + b'msgctxt "town.lev"\nmsgid "Caf\xc3\xa9 \\"bar\\""\nmsgstr "Bar \\"\xc3\xa0\\" \xe2\x82\xac"\n',
        "again": head + b'msgctxt "town.lev#2"\nmsgid "Good bye!"\nmsgstr "Adieu"\n\nmsgctxt "town.lev"\nmsgid "Good bye!"\nmsgstr "Salut"\n',
        "plural": head + b'msgid "a"\nmsgid_plural "b"\nmsgstr[0] "x"\nmsgstr[1] "y"\n',
        "broken": head + b'msgctxt "town.lev"\nmsgid "Welcome\nmsgstr "x"\n',
        "latin1": b'msgid ""\nmsgstr "Content-Type: text/plain; charset=ISO-8859-1\\n"\n\nmsgid "\xe9"\nmsgstr "\xe8"\n',
    }


def main():
    root = sys.argv[1]
    for kind, seeds in (("bmp", bmp_seeds()), ("decompress", decompress_seeds()), ("spans", span_seeds()),
                        ("tbb", tbb_seeds()), ("log", log_seeds()), ("tbv", tbv_seeds()),
                        ("tbf", tbf_seeds()), ("lev_txh", lev_txh_seeds()),
                        ("lev_texts", lev_texts_seeds()), ("po", po_seeds())):
        os.makedirs(os.path.join(root, kind), exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(root, kind, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
