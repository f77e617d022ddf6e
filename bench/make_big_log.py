#!/usr/bin/env python3
"""Files for bench/big_log.sh and the big-log tests.

  make_big_log.py level PATH COUNT
      A level file of COUNT texts, each between zero bytes:
      "Text 00000001 of a level with very many lines to translate".
  make_big_log.py edit LOG OUT
      LOG (an extraction's result.log) with every txh text changed (upper
      case and a word longer), written to OUT.
"""
import sys


def level(path, count):
    with open(path, "wb", buffering=1 << 20) as f:
        for i in range(count):
            f.write(b"\x00Text %08d of a level with very many lines to translate" % i)
        f.write(b"\x00")


def edit(log, out):
    column = 19  # the text starts at the 19th character of a txh line
    with open(log, "rb", buffering=1 << 20) as src, open(out, "wb", buffering=1 << 20) as dst:
        for line in src:
            if line.startswith(b"txh "):
                body = line.rstrip(b"\r\n")
                line = body[:column] + body[column:].upper() + b" again\r\n"
            dst.write(line)


if __name__ == "__main__":
    if sys.argv[1] == "level":
        level(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "edit":
        edit(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
