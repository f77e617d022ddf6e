#!/usr/bin/env bash
# Level text extraction against `strings -n 4`: a generated level file of
# 64 MiB of random bytes holding 100,000 texts is read by
# `sorvane-cli extract` (the texts as txh lines in result.log) and, in the
# same rounds, by `strings -n 4` (its printable runs to a file). Timing as in
# common.sh. The check: every text placed is a txh line of result.log, every
# ASCII-only one is a line of the strings output, and inserting the unedited
# result.log leaves the level file byte for byte as it was. Peak memory of
# both sides comes from /usr/bin/time -v, for this file and for one a quarter
# its size with a quarter of the texts.
#
# usage: bench/lev_texts.sh [BUILD_DIR]   (default: build; ROUNDS=n, default 9;
#        MIB=n and TEXTS=n set the file, default 64 and 100000)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need "$cli"

mib=${MIB:-64}
texts=${TEXTS:-100000}
python3 "$root/bench/make_lev_texts.py" "$scratch/game.lev" "$scratch/placed.txt" "$mib" "$texts"
cp "$scratch/game.lev" "$scratch/original.lev"
mkdir -p "$scratch/work"

sorvane_prep() { rm -f "$scratch/work/result.log"; }
sorvane() { "$cli" extract --workdir "$scratch/work" "$scratch/game.lev" >/dev/null; }
strings_prep() { rm -f "$scratch/strings.txt"; }
strings() { command strings -n 4 "$scratch/game.lev" >"$scratch/strings.txt"; }
both_found() {
    python3 - "$scratch" <<'PY' || return 1
import sys
folder = sys.argv[1]
log = set(open(folder + "/work/result.log", "rb").read().split(b"\r\n"))
found = set(open(folder + "/strings.txt", "rb").read().split(b"\n"))
missing_log = missing_strings = ascii_texts = 0
for row in open(folder + "/placed.txt"):
    offset, text = row.split("\t")
    text = bytes.fromhex(text.strip())
    if b"txh %08X %04X " % (int(offset), len(text)) + text not in log:
        missing_log += 1
    if max(text) < 0x80:
        ascii_texts += 1
        missing_strings += text not in found
txh = sum(1 for line in log if line.startswith(b"txh "))
print("  txh lines in result.log: %d; lines of strings: %d; texts placed missing: %d of result.log, %d of %d "
      "ASCII-only from strings" % (txh, len(found) - 1, missing_log, missing_strings, ascii_texts))
sys.exit(1 if missing_log or missing_strings else 0)
PY
    "$cli" insert --workdir "$scratch/work" "$scratch/work/result.log" >/dev/null 2>"$scratch/insert.err"
    echo "  insert of the unedited log: $(grep -c 'looks like UTF-8' "$scratch/insert.err" || true) noise texts warned about as UTF-8"
    cmp -s "$scratch/game.lev" "$scratch/original.lev" && echo "  unedited round trip: byte-identical"
}

compare "text extraction of a $mib MiB level file with $texts texts" sorvane strings both_found
goal "text extraction / strings -n 4" "$ratio" "<=" 1.0

peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/{print $2}'; }
echo "peak memory (maximum resident set, KiB):"
printf '  %-28s sorvane %8s   strings %8s\n' "$mib MiB, $texts texts" \
    "$(peak "$cli" extract --workdir "$scratch/work" "$scratch/game.lev")" "$(peak /usr/bin/strings -n 4 "$scratch/game.lev")"
quarter=$((mib / 4))
python3 "$root/bench/make_lev_texts.py" "$scratch/small.lev" "$scratch/small.txt" "$quarter" "$((texts / 4))"
printf '  %-28s sorvane %8s   strings %8s\n' "$quarter MiB, $((texts / 4)) texts" \
    "$(peak "$cli" extract --workdir "$scratch/work" "$scratch/small.lev")" "$(peak /usr/bin/strings -n 4 "$scratch/small.lev")"
finish
