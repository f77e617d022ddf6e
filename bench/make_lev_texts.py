#!/usr/bin/env python3
"""Writes a level file of MIB MiB of random bytes holding COUNT texts, each
with a zero byte before and after it, spread evenly, and a list of the texts
placed (offset<TAB>hex of the text bytes) for checking.

usage: make_lev_texts.py OUT.lev OUT.texts MIB COUNT"""
import os
import random
import sys

WORDS = [b"the", b"gate", b"is", b"locked", b"key", b"village", b"Gr\xf6\xdfe", b"\xfcber", b"ch\xe2teau",
         b"ferm\xe9e", b"door", b"Welcome", b"to", b"a", b"quest", b"Stra\xdfe", b"cl\xe9", b"You", b"need"]


def main():
    out, listing, mib, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    rng = random.Random(15)
    data = bytearray(os.urandom(mib << 20))
    step = len(data) // count
    with open(listing, "w") as texts:
        for i in range(count):
            words = [b"Text%d" % i] + [rng.choice(WORDS) for _ in range(rng.randint(1, 8))]
            text = b" ".join(words)[: step - 2]
            offset = i * step + 1
            data[offset - 1] = 0
            data[offset:offset + len(text)] = text
            data[offset + len(text)] = 0
            texts.write("%d\t%s\n" % (offset, text.hex()))
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
