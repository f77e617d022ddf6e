#!/usr/bin/env python3
"""A level file of COUNT texts as an extraction leaves it, for bench/big_log.sh.

  make_big_log.py DIR COUNT

writes into DIR: big.lev (COUNT texts of 80 bytes, each after a zero byte),
big.lev.original (its copy as extracted), big.lev.sorvane (the record of
every range) and edit.log (one txh line per text, each text changed to one
8 bytes longer): about 108 bytes of log per text, so 10,000,000 texts give
a log of 1 GiB.
"""
import hashlib
import os
import sys

TEXT = b"Text %08d of a level with very many lines to translate, and some words more"


def main(folder, count):
    os.makedirs(folder, exist_ok=True)
    level = os.path.join(folder, "big.lev")
    sha = hashlib.sha256()
    size = 0
    offsets = []
    with open(level, "wb", buffering=1 << 20) as f:
        chunk = []
        for i in range(count):
            text = TEXT % i
            piece = b"\x00" + text.ljust(80, b".")
            chunk.append(piece)
            if len(chunk) == 4096:
                data = b"".join(chunk)
                f.write(data)
                sha.update(data)
                size += len(data)
                chunk = []
        data = b"".join(chunk) + b"\x00"
        f.write(data)
        sha.update(data)
        size += len(data)
    os.system("cp '%s' '%s.original'" % (level, level))
    with open(level + ".sorvane", "wb", buffering=1 << 20) as rec:
        rec.write(b"SORVANE LEVEL TEXTS 1\n")
        rec.write(b"".join(b"r %X 50\n" % (i * 81 + 1) for i in range(count)))
        rec.write(b"file %d %s\nlines %s\n" % (size, sha.hexdigest().encode(), b"0" * 64))
    with open(os.path.join(folder, "edit.log"), "wb", buffering=1 << 20) as log:
        log.write(b"#Format: LEV\r\n#Source: %s\r\n" % level.encode())
        step = 4096
        for start in range(0, count, step):
            log.write(b"".join(b"txh %08X 0050 %s again!!\r\n" % (i * 81 + 1, (TEXT % i).ljust(80, b".").upper())
                               for i in range(start, min(count, start + step))))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], int(sys.argv[2]))
