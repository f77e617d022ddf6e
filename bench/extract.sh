#!/usr/bin/env bash
# Package extraction against tar: two generated packages (about 1 GiB in 4,096
# members; 10,000 members of 4 KiB) extracted by sorvane-cli and, in the same
# rounds, a tar of the same member files extracted by tar -xf. Timing and the
# comparison of both outputs as in common.sh; also the system calls per
# member and the peak memory.
#
# usage: bench/extract.sh [BUILD_DIR]   (default: build; ROUNDS=n, default 5;
#        SMALL_ONLY=1 skips the big package, BIG_COUNT=n sets its member count
#        of 256 KiB each, default 4096). The big package needs about 4 GiB
#        free in TMPDIR (package, tar, and both outputs).
set -euo pipefail
source "$(dirname "$0")/common.sh"
need "$cli"
if [ -z "${SMALL_ONLY:-}" ]; then
    need_kib=$(( ${BIG_COUNT:-4096} * 256 * 4 + 262144 ))
    free_kib=$(df -Pk "$scratch" | awk 'NR==2{print $4}')
    if [ "$free_kib" -lt "$need_kib" ]; then
        echo "the big package needs $((need_kib / 1024)) MiB free in ${TMPDIR:-/tmp}, it has $((free_kib / 1024)) MiB;"
        echo "set TMPDIR to a roomier folder, BIG_COUNT to a smaller count, or SMALL_ONLY=1"
        exit 1
    fi
fi

sorvane_prep() { rm -rf "$scratch/out-s"; }
sorvane() { "$cli" extract --workdir "$scratch/out-s" "$pkg" >/dev/null; }
tar_xf_prep() { rm -rf "$scratch/out-t"; mkdir "$scratch/out-t"; }
tar_xf() { tar -xf "$tarball" -C "$scratch/out-t"; }
same_files() { diff -r -x result.log "$scratch/out-s" "$scratch/out-t" >/dev/null; }

bench_one() {
    local label=$1 count=$2 size=$3 limit=$4
    pkg=$scratch/$label.tbv
    tarball=$scratch/$label.tar
    python3 "$root/bench/make_tbv.py" "$pkg" "$count" "$size"
    # The same member files, in the same folders, as a tar.
    "$cli" extract --workdir "$scratch/stage" "$pkg" >/dev/null
    rm "$scratch/stage/result.log"
    tar -cf "$tarball" -C "$scratch/stage" .
    rm -rf "$scratch/stage"

    local mib=$(awk -v c="$count" -v s="$size" 'BEGIN{printf "%.0f", c*s/1048576}')
    compare "$label: $count members x $size B ($mib MiB)" sorvane tar_xf same_files
    goal "extract $label / tar -xf" "$ratio" "<=" "$limit"

    rm -rf "$scratch/out-s" "$scratch/out-t"
    local rss=$( { /usr/bin/time -f '%M' "$cli" extract --workdir "$scratch/out-s" "$pkg" >/dev/null; } 2>&1 | tail -1)
    printf '  peak resident memory: %s KiB\n' "$rss"
    if command -v strace >/dev/null; then
        rm -rf "$scratch/out-s"
        strace -f -c -o "$scratch/strace.txt" "$cli" extract --workdir "$scratch/out-s" "$pkg" >/dev/null
        printf '  system calls per member:'
        awk -v n="$count" '$NF=="total" {total=$4} NR>2 && $NF!="total" && $1!~/^-/ {calls=($4 ~ /^[0-9]+$/)?$4:0; if (calls/n >= 0.5) printf " %s %.2f", $NF, calls/n} END{printf "; all %.2f\n", total/n}' "$scratch/strace.txt"
    fi
    rm -rf "$scratch/out-s" "$scratch/out-t" "$pkg" "$tarball"
}

[ "${SMALL_ONLY:-}" ] || bench_one big "${BIG_COUNT:-4096}" 262144 0.6
bench_one small 10000 4096 0.85
finish
