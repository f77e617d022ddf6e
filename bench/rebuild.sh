#!/usr/bin/env bash
# Package rebuild against cat + sync: a generated package of about 1 GiB
# (4,096 members of 256 KiB) is extracted once, then rebuilt by sorvane-cli
# insert from its result.log; in the same rounds cat writes the same member
# bytes into one file and `sync FILE` makes it durable, as the rebuild does
# (fsync) before it replaces the old package. Two cases:
#   files   every member comes from its extracted file; cat joins those files
#   source  no member file exists, every member comes from the source package;
#           cat copies the package
# Timing as in common.sh. Checks: the rebuild reproduces the package byte for
# byte (no member changed), and cat's output holds the same member bytes.
#
# usage: bench/rebuild.sh [BUILD_DIR]   (default: build; ROUNDS=n, default 5;
#        COUNT=n members of 256 KiB, default 4096)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need "$cli"

count=${COUNT:-4096}
size=262144
pkg=$scratch/game/big.tbv
mkdir -p "$scratch/game"
python3 "$root/bench/make_tbv.py" "$pkg" "$count" "$size"
work=$scratch/work
"$cli" extract --workdir "$work" "$pkg" >/dev/null
# The member files in directory order, as the log names them.
sed -n 's/^#Target: //p' "$work/result.log" | tr -d '\r' >"$scratch/members.txt"

sorvane_prep() { rm -f "$work/big.tbv"; }
sorvane() { "$cli" insert --workdir "$work" "$work/result.log" >/dev/null; }
cat_sync_prep() { rm -f "$scratch/cat.out"; }
cat_sync() { "${cat_command[@]}" >"$scratch/cat.out"; sync "$scratch/cat.out"; }

# The member data of the rebuilt package (records back to back after the
# directory, as make_tbv.py lays them out) against cat's output.
same_members() {
    python3 - "$work/big.tbv" "$scratch/cat.out" "$count" "$member_data_only" <<'PY'
import struct, sys
pkg, cat, count, data_only = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
with open(pkg, "rb") as p, open(cat, "rb") as c:
    if not data_only:
        sys.exit(0 if p.read() == c.read() else 1)
    p.seek(41 + 8 * count)
    for _ in range(count):
        head = p.read(28)
        n = struct.unpack_from("<I", head, 24)[0]
        if p.read(n) != c.read(n):
            sys.exit(1)
    sys.exit(0 if c.read(1) == b"" else 1)
PY
}
same_output() { cmp -s "$work/big.tbv" "$pkg" && same_members; }

mib=$(awk -v b="$(stat -c %s "$pkg")" 'BEGIN{printf "%.0f", b/1048576}')
cat_command=(xargs -d '\n' -a "$scratch/members.txt" cat)
member_data_only=1
compare "files: rebuild of $mib MiB from $count member files" sorvane cat_sync same_output
goal "rebuild (files) / cat + sync" "$ratio" "<=" 1.0

# Without member files every member is read back from the source package.
mkdir "$scratch/kept"
mv "$work"/DAT "$scratch/kept/"
cat_command=(cat "$pkg")
member_data_only=0
compare "source: rebuild of $mib MiB from the source package" sorvane cat_sync same_output
goal "rebuild (source) / cat + sync" "$ratio" "<=" 1.0
rm -f "$work/big.tbv"
rss=$( { /usr/bin/time -f '%M' "$cli" insert --workdir "$work" "$work/result.log" >/dev/null; } 2>&1 | tail -1)
printf '  peak resident memory of the rebuild: %s KiB\n' "$rss"
finish
