#!/usr/bin/env python3
"""Writes the sample package examples/sample.tbv: a few small text members.

usage: make_tbv.py [OUT]   (default: sample.tbv beside this script)

Package layout: 41 header bytes with the member count as a little-endian
16-bit value at offset 11, then one 8-byte directory entry per member (a
32-bit tag and the 32-bit offset of the member's record), then the records:
a 24-byte zero-padded name, a 32-bit size and the member's bytes.
"""
import os
import struct
import sys

MEMBERS = [
    ("GREETING.TXT", b"Welcome, traveller, to the town of Sorvane.\r\n"),
    ("FAREWELL.TXT", b"Safe roads, and come back soon.\r\n"),
    ("INN.TXT", b"The Blue Lantern: a bed for the night, two silver.\r\n"),
    ("credits", b"Sample package for the round-trip demo.\r\n"),
    ("EMPTY.DAT", b""),
]


def build(members):
    header = bytearray(b"SAMPLE-TBV\0" + bytes(30))
    struct.pack_into("<H", header, 11, len(members))
    directory = bytearray()
    records = bytearray()
    offset = len(header) + 8 * len(members)
    for tag, (name, data) in enumerate(members, start=1):
        directory += struct.pack("<II", tag * 0x01010101, offset + len(records))
        records += name.encode("ascii").ljust(24, b"\0")
        records += struct.pack("<I", len(data)) + data
    return bytes(header + directory + records)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "sample.tbv")
    with open(out, "wb") as f:
        f.write(build(MEMBERS))


if __name__ == "__main__":
    main()
