#!/usr/bin/env bash
# Package extraction against tar: two generated packages (about 1 GiB in 4,096
# members; 10,000 members of 4 KiB) extracted by sorvane-cli and, side by side,
# a tar of the same member files extracted by tar -xf. Reports the best of
# three runs each, the ratio, the system calls per member and the peak memory.
#
# usage: bench/extract.sh [BUILD_DIR]   (default: build; SMALL_ONLY=1 skips the 1 GiB package)
set -euo pipefail
source "$(dirname "$0")/common.sh"

bench_one() {
    local label=$1 count=$2 size=$3
    local pkg=$scratch/$label.tbv
    python3 "$root/bench/make_tbv.py" "$pkg" "$count" "$size"
    # The same member files, in the same folders, as a tar.
    "$cli" extract --workdir "$scratch/stage" "$pkg" >/dev/null
    rm "$scratch/stage/result.log"
    tar -cf "$scratch/$label.tar" -C "$scratch/stage" .
    rm -rf "$scratch/stage"
    sync

    local best_s=999999 best_t=999999
    for run in 1 2 3; do
        rm -rf "$scratch/out-s" "$scratch/out-t"; mkdir "$scratch/out-t"; sync
        local t0=$(now); "$cli" extract --workdir "$scratch/out-s" "$pkg" >/dev/null; local t1=$(now)
        tar -xf "$scratch/$label.tar" -C "$scratch/out-t"; local t2=$(now)
        best_s=$(awk -v a="$best_s" -v b="$(awk -v x="$t0" -v y="$t1" 'BEGIN{print y-x}')" 'BEGIN{print (b<a)?b:a}')
        best_t=$(awk -v a="$best_t" -v b="$(awk -v x="$t1" -v y="$t2" 'BEGIN{print y-x}')" 'BEGIN{print (b<a)?b:a}')
    done
    local mb=$(awk -v c="$count" -v s="$size" 'BEGIN{printf "%.0f", c*s/1048576}')
    printf '%-6s %6d members x %8d B (%5s MiB): sorvane %7.3f s   tar -xf %7.3f s   ratio %.2f\n' \
        "$label" "$count" "$size" "$mb" "$best_s" "$best_t" "$(awk -v a="$best_s" -v b="$best_t" 'BEGIN{print a/b}')"

    rm -rf "$scratch/out-s"
    local rss=$( { /usr/bin/time -f '%M' "$cli" extract --workdir "$scratch/out-s" "$pkg" >/dev/null; } 2>&1 | tail -1)
    printf '       peak resident memory: %s KiB\n' "$rss"
    if command -v strace >/dev/null; then
        rm -rf "$scratch/out-s"
        strace -f -c -o "$scratch/strace.txt" "$cli" extract --workdir "$scratch/out-s" "$pkg" >/dev/null
        printf '       system calls per member:'
        awk -v n="$count" 'NR>2 && $NF!="total" && $1!~/^-/ {calls=($4 ~ /^[0-9]+$/)?$4:0; if (calls/n >= 0.5) printf " %s %.2f", $NF, calls/n} END{print ""}' "$scratch/strace.txt"
    fi
    rm -rf "$scratch/out-s" "$scratch/out-t" "$pkg" "$scratch/$label.tar"
}

[ "${SMALL_ONLY:-}" ] || bench_one big 4096 262144
bench_one small 10000 4096
