#!/usr/bin/env bash
# Frame records that claim far more unpacked data than their compressed bytes
# make: a CPL file of N frames (default 65,535), each a small span image whose
# record claims 256 MiB, against the same frames with honest sizes. Both must
# give the same BMP files; the claiming file should cost about what its real
# pixels cost (goals: ratio of medians <= 1.2, peak memory <= 64 MiB).
#
# usage: bench/tbb_claims.sh [BUILD_DIR] [FRAMES]   (ROUNDS=n, default 9)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need "$cli"
frames=${2:-65535}

mkdir -p "$scratch/claiming" "$scratch/honest"
/usr/bin/python3 "$root/bench/make_frame_files.py" claims "$frames" $((256 << 20)) "$scratch/claiming/anim.tbb"
/usr/bin/python3 "$root/bench/make_frame_files.py" claims "$frames" 0 "$scratch/honest/anim.tbb"

claiming_prep() { rm -rf "$scratch/out-c"; }
claiming() { "$cli" extract --workdir "$scratch/out-c" "$scratch/claiming/anim.tbb" >/dev/null; }
honest_prep() { rm -rf "$scratch/out-h"; }
honest() { "$cli" extract --workdir "$scratch/out-h" "$scratch/honest/anim.tbb" >/dev/null; }
same_frames() { diff -r "$scratch/out-c/anim.tbb" "$scratch/out-h/anim.tbb" >/dev/null; }

compare "$frames frames claiming 256 MiB each vs the same frames with honest sizes" claiming honest same_frames
goal "time, claiming / honest (median ratio)" "$ratio" "<=" 1.2

peak_kib() {
    rm -rf "$scratch/out-p"
    { /usr/bin/time -f '%M' "$cli" extract --workdir "$scratch/out-p" "$1" >/dev/null; } 2>&1 | tail -1
}
rss_claiming=$(peak_kib "$scratch/claiming/anim.tbb")
rss_honest=$(peak_kib "$scratch/honest/anim.tbb")
printf '  peak resident memory: claiming %s KiB, honest %s KiB\n' "$rss_claiming" "$rss_honest"
goal "peak memory of the claiming file (KiB)" "$rss_claiming" "<=" 65536
finish
