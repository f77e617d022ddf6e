#!/usr/bin/env bash
# check against insert on the same logs: a package rebuild log (about 1 GiB,
# 4,096 members of 256 KiB, every member from its extracted file) and a frame
# bitmap log of 10,000 frames (64 x 64, every frame from its BMP file), first
# with the images as extracted (insertion keeps every frame and writes
# nothing), then with one pixel of every image edited (insertion rebuilds
# every frame and rewrites the file). Both sides replay the whole log; check
# puts nothing in place. (No floor here: the two sides are the same program
# doing more and less of one job.) Timing as in
# common.sh; the check: the check changed nothing (the source and the work
# folder's package as they were before the round) and the insertion gave the
# expected bytes.
#
# usage: bench/check.sh [BUILD_DIR]   (default: build; ROUNDS=n, default 9;
#        COUNT=n members of 256 KiB, default 4096; FRAMES=n, default 10000;
#        PACKAGE_ONLY=1 skips the frame bitmap logs)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need "$cli"

count=${COUNT:-4096}
frames=${FRAMES:-10000}

# ---- package rebuild ----
pkg=$scratch/game/big.tbv
mkdir -p "$scratch/game"
python3 "$root/bench/make_tbv.py" "$pkg" "$count" 262144
work=$scratch/work
"$cli" extract --workdir "$work" "$pkg" >/dev/null

insert_prep() { rm -f "$work/big.tbv"; }
insert() { "$cli" insert --workdir "$work" "$work/result.log" >/dev/null; }
check_prep() { rm -f "$work/big.tbv"; }
check() { "$cli" check --workdir "$work" "$work/result.log" >"$scratch/check.out"; }
# The rebuild reproduces the package; the check left no package behind.
package_ok() {
    insert_prep; insert; cmp -s "$work/big.tbv" "$pkg" || return 1
    check_prep; check; [ ! -e "$work/big.tbv" ] && grep -q "would succeed" "$scratch/check.out"
}
compare "package rebuild log, $count members ($(stat -c %s "$pkg") bytes)" check insert package_ok
goal "package: check / insert" "$ratio" "<=" 0.1
rm -rf "$work" "$scratch/game"
[ -z "${PACKAGE_ONLY:-}" ] || finish

# ---- frame bitmap ----
tbb=$scratch/frames/bench.tbb
mkdir -p "$scratch/frames"
/usr/bin/python3 "$root/examples/make_tbb.py" --bench "$frames" "$tbb"
fwork=$scratch/fwork
"$cli" extract --workdir "$fwork" "$tbb" >/dev/null
cp "$tbb" "$scratch/original.tbb"
"$cli" insert --workdir "$fwork" "$fwork/result.log" >/dev/null
cp "$tbb" "$scratch/expected.tbb"

finsert_prep() { cp "$scratch/original.tbb" "$tbb"; }
finsert() { "$cli" insert --workdir "$fwork" "$fwork/result.log" >/dev/null; }
fcheck_prep() { cp "$scratch/original.tbb" "$tbb"; }
fcheck() { "$cli" check --workdir "$fwork" "$fwork/result.log" >"$scratch/fcheck.out"; }
frames_ok() {
    finsert_prep; finsert; cmp -s "$tbb" "$scratch/expected.tbb" || return 1
    fcheck_prep; fcheck; cmp -s "$tbb" "$scratch/original.tbb" && grep -q "would succeed" "$scratch/fcheck.out"
}
compare "frame bitmap log, $frames frames as extracted ($(stat -c %s "$tbb") bytes)" fcheck finsert frames_ok
goal "frames as extracted: check / insert" "$ratio" "<=" 0.5

# One pixel index of every image flipped: every frame is rebuilt.
python3 - "$fwork" <<'PY'
import glob, struct, sys
for path in glob.glob(sys.argv[1] + "/*.tbb/Frame_*.bmp"):
    with open(path, "r+b") as f:
        pixels = struct.unpack_from("<I", f.read(14), 10)[0]
        f.seek(pixels)
        b = f.read(1)
        f.seek(pixels)
        f.write(bytes([b[0] ^ 1]))
PY
cp "$scratch/original.tbb" "$tbb"
"$cli" insert --workdir "$fwork" "$fwork/result.log" >/dev/null
cp "$tbb" "$scratch/expected.tbb"
cmp -s "$scratch/expected.tbb" "$scratch/original.tbb" && { echo "the edited images changed nothing"; exit 1; }
compare "frame bitmap log, $frames frames all edited" fcheck finsert frames_ok
goal "frames edited: check / insert" "$ratio" "<=" 0.5
finish
