#!/usr/bin/env bash
# Frame-bitmap extraction against cp: a generated INF file of 10,000 frames
# (64 x 64, 8-bit, a 256-colour palette) is extracted by sorvane-cli, and the
# BMP files it wrote are copied with cp -r. Reports the best of three runs
# each, frames per second, the ratio and the peak memory.
#
# usage: bench/tbb_extract.sh [BUILD_DIR] [FRAMES]   (defaults: build, 10000)
set -euo pipefail
source "$(dirname "$0")/common.sh"
frames=${2:-10000}

tbb=$scratch/bench.tbb
/usr/bin/python3 "$root/examples/make_tbb.py" --bench "$frames" "$tbb"
# The BMP files to copy: one extraction, kept aside.
"$cli" extract --workdir "$scratch/stage" "$tbb" >/dev/null
sync

best_s=999999 best_c=999999
for run in 1 2 3; do
    rm -rf "$scratch/out-s" "$scratch/out-c"; sync
    t0=$(now); "$cli" extract --workdir "$scratch/out-s" "$tbb" >/dev/null; t1=$(now)
    cp -r "$scratch/stage/bench.tbb" "$scratch/out-c"; t2=$(now)
    best_s=$(least "$best_s" "$(elapsed "$t0" "$t1")")
    best_c=$(least "$best_c" "$(elapsed "$t1" "$t2")")
done
bytes=$(du -sb "$scratch/stage/bench.tbb" | cut -f1)
printf '%d frames (%s bytes of TBB, %s bytes of BMP files)\n' "$frames" "$(stat -c %s "$tbb")" "$bytes"
printf 'sorvane extract %7.3f s  (%.0f frames/s)\n' "$best_s" "$(awk -v n="$frames" -v t="$best_s" 'BEGIN{print n/t}')"
printf 'cp -r           %7.3f s  (%.0f files/s)\n' "$best_c" "$(awk -v n="$frames" -v t="$best_c" 'BEGIN{print n/t}')"
printf 'ratio           %7.2f\n' "$(awk -v a="$best_s" -v b="$best_c" 'BEGIN{print a/b}')"

rm -rf "$scratch/out-s"
rss=$( { /usr/bin/time -f '%M' "$cli" extract --workdir "$scratch/out-s" "$tbb" >/dev/null; } 2>&1 | tail -1)
printf 'peak resident memory: %s KiB\n' "$rss"
