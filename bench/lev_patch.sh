#!/usr/bin/env bash
# Level patching against cp + sync and the floor: a generated level file of
# 64 MiB is patched in place by sorvane-cli insert from a log of 64 txh
# lines; in the same rounds cp writes the expected patched file over an
# existing copy and `sync FILE` makes it durable, as the patch does (fsync)
# before it replaces the old file, and the floor (bench/floor.c cat) writes it
# as a new file with 1 MiB writes and an fsync. Timing as in common.sh; all
# results must equal the expected file, which Python computes once. With
# OLD_CLI=path/to/an/earlier/sorvane-cli that build patches in the same
# rounds too.
#
# usage: bench/lev_patch.sh [BUILD_DIR]   (default: build; ROUNDS=n, default 9;
#        MIB=n sets the file size, default 64)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need "$cli"
old=${OLD_CLI:-}
[ -z "$old" ] || need "$old"

mib=${MIB:-64}
python3 - "$scratch" "$mib" <<'PY'
import os, sys
folder, mib = sys.argv[1], int(sys.argv[2])
data = bytearray(os.urandom(mib << 20))
lines = ["#Format: LEV", "#Source: " + os.path.join(folder, "game.lev")]
expected = bytearray()
at = 0
for k in range(64):
    offset, length = k * (len(data) // 64) + 100, 16
    text = b"patched text %02d" % k
    expected += data[at:offset] + text
    at = offset + length
    lines.append("txh %08X %04X %s" % (offset, length, text.decode()))
expected += data[at:]
open(os.path.join(folder, "original.lev"), "wb").write(data)
open(os.path.join(folder, "expected.lev"), "wb").write(expected)
open(os.path.join(folder, "patch.log"), "w", newline="\r\n").write("\n".join(lines) + "\n")
PY
cp "$scratch/expected.lev" "$scratch/copy.lev"
mkdir "$scratch/work"

# The level file is put back to its unpatched bytes before each patch.
sorvane_prep() { cp "$scratch/original.lev" "$scratch/game.lev"; }
sorvane() { "$cli" insert --workdir "$scratch/work" "$scratch/patch.log" >/dev/null; }
earlier_prep() { sorvane_prep; }
earlier() { "$old" insert --workdir "$scratch/work" "$scratch/patch.log" >/dev/null; }
cp_sync() { cp "$scratch/expected.lev" "$scratch/copy.lev"; sync "$scratch/copy.lev"; }
echo "$scratch/expected.lev" >"$scratch/expected.txt"
floor_prep() { rm -f "$scratch/floor.lev"; }
floor() { "$floor" cat "$scratch/expected.txt" "$scratch/floor.lev"; }
both_expected() {
    # The earlier build patches the same file: its result is looked at first.
    if [ -n "$old" ]; then earlier_prep; earlier; cmp -s "$scratch/game.lev" "$scratch/expected.lev" || return 1; sorvane_prep; sorvane; fi
    cmp -s "$scratch/game.lev" "$scratch/expected.lev" && cmp -s "$scratch/copy.lev" "$scratch/expected.lev" &&
        cmp -s "$scratch/floor.lev" "$scratch/expected.lev"
}

sides=(sorvane cp_sync floor)
[ -z "$old" ] || sides+=(earlier)
compare_sides "level patch of $mib MiB, 64 txh lines" both_expected "${sides[@]}"
goal "level patch / cp + sync" "${ratio_to[cp_sync]}" "<=" 1.0
finish
