#!/usr/bin/env bash
# Frame-bitmap extraction against cp: a generated INF file of 10,000 frames
# (64 x 64, 8-bit, a 256-colour palette) is extracted by sorvane-cli, and in
# the same rounds the BMP files of one earlier extraction are copied with
# cp -r. Timing and the comparison of both outputs as in common.sh; also the
# frames per second and the peak memory.
#
# usage: bench/tbb_extract.sh [BUILD_DIR] [FRAMES]   (defaults: build, 10000;
#        ROUNDS=n, default 5)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need "$cli"
frames=${2:-10000}

tbb=$scratch/bench.tbb
/usr/bin/python3 "$root/examples/make_tbb.py" --bench "$frames" "$tbb"
# The BMP files to copy: one extraction, kept aside.
"$cli" extract --workdir "$scratch/stage" "$tbb" >/dev/null

sorvane_prep() { rm -rf "$scratch/out-s"; }
sorvane() { "$cli" extract --workdir "$scratch/out-s" "$tbb" >/dev/null; }
cp_r_prep() { rm -rf "$scratch/out-c"; }
cp_r() { cp -r "$scratch/stage/bench.tbb" "$scratch/out-c"; }
same_files() { diff -r "$scratch/out-s/bench.tbb" "$scratch/out-c" >/dev/null; }

bytes=$(du -sb "$scratch/stage/bench.tbb" | cut -f1)
compare "$frames frames ($(stat -c %s "$tbb") bytes of TBB, $bytes bytes of BMP files)" sorvane cp_r same_files
printf '  sorvane %.0f frames/s, cp -r %.0f files/s\n' \
    "$(awk -v n="$frames" -v t="$median_a" 'BEGIN{print n/t}')" "$(awk -v n="$frames" -v t="$median_b" 'BEGIN{print n/t}')"

rm -rf "$scratch/out-s"
rss=$( { /usr/bin/time -f '%M' "$cli" extract --workdir "$scratch/out-s" "$tbb" >/dev/null; } 2>&1 | tail -1)
printf '  peak resident memory: %s KiB\n' "$rss"
finish
