#!/usr/bin/env bash
# Package rebuild against cat: a generated package of about 1 GiB (4,096
# members of 256 KiB) is extracted once, then rebuilt by sorvane-cli insert
# from its result.log, side by side with cat writing the same bytes into one
# file. Two cases:
#   files   every member comes from its extracted file; cat joins those files
#   source  no member file exists, every member comes from the source package;
#           cat copies the package
# The rebuild makes its output durable (fsync) before it replaces the old
# package, so cat followed by sync of its output is shown as well.
# Reports the best of five runs each, the ratios and the peak memory.
#
# usage: bench/rebuild.sh [BUILD_DIR]   (default: build)
set -euo pipefail
source "$(dirname "$0")/common.sh"

count=4096
size=262144
pkg=$scratch/game/big.tbv
mkdir -p "$scratch/game"
python3 "$root/bench/make_tbv.py" "$pkg" "$count" "$size"
work=$scratch/work
"$cli" extract --workdir "$work" "$pkg" >/dev/null
# The member files in directory order, as the log names them.
sed -n 's/^#Target: //p' "$work/result.log" | tr -d '\r' >"$scratch/members.txt"
sync

# run_case LABEL CAT_COMMAND...
run_case() {
    local label=$1
    shift
    local best_s=999999 best_c=999999 best_cs=999999
    # Runs alternate which side goes first, so neither always meets the
    # other's write-back.
    for run in 1 2 3 4 5; do
        local ts=0 tc=0 tcs=0
        for side in $( ((run % 2)) && echo "s c" || echo "c s"); do
            if [ "$side" = s ]; then rm -f "$work/big.tbv"; else rm -f "$scratch/cat.out"; fi
            sync
            local t0=$(now)
            if [ "$side" = s ]; then
                "$cli" insert --workdir "$work" "$work/result.log" >/dev/null
                ts=$(elapsed "$t0" "$(now)")
            else
                "$@" >"$scratch/cat.out"
                tc=$(elapsed "$t0" "$(now)")
                sync "$scratch/cat.out"
                tcs=$(elapsed "$t0" "$(now)")
            fi
        done
        best_s=$(least "$best_s" "$ts")
        best_c=$(least "$best_c" "$tc")
        best_cs=$(least "$best_cs" "$tcs")
    done
    local bytes=$(stat -c %s "$work/big.tbv")
    local mib=$(awk -v b="$bytes" 'BEGIN{printf "%.0f", b/1048576}')
    printf '%-7s %5s MiB: sorvane insert %6.3f s (%4.0f MiB/s)   cat %6.3f s (%4.0f MiB/s)   cat+sync %6.3f s\n' \
        "$label" "$mib" "$best_s" "$(awk -v m="$mib" -v t="$best_s" 'BEGIN{print m/t}')" \
        "$best_c" "$(awk -v m="$mib" -v t="$best_c" 'BEGIN{print m/t}')" "$best_cs"
    printf '        ratio sorvane/cat %.2f   sorvane/(cat+sync) %.2f\n' \
        "$(awk -v a="$best_s" -v b="$best_c" 'BEGIN{print a/b}')" \
        "$(awk -v a="$best_s" -v b="$best_cs" 'BEGIN{print a/b}')"
    rm -f "$work/big.tbv"
    local rss=$( { /usr/bin/time -f '%M' "$cli" insert --workdir "$work" "$work/result.log" >/dev/null; } 2>&1 | tail -1)
    printf '        peak resident memory of the rebuild: %s KiB\n' "$rss"
}

run_case files xargs -d '\n' -a "$scratch/members.txt" cat
# Without member files every member is read back from the source package.
mkdir "$scratch/kept"
mv "$work"/DAT "$scratch/kept/"
run_case source cat "$pkg"
