#!/usr/bin/env bash
# Peak memory of extracting one 4096 x 4096 8-bit frame (16 MiB unpacked), in
# two forms: all literals (the compressed record is 18 MiB) and a pattern
# repeated by back-references (a record of about 0.5 MiB). Goal for each:
# peak resident memory <= 1.3 x the unpacked size + 8 MiB.
# With OLD_CLI=path/to/an/earlier/sorvane-cli the same is measured for that
# build ("before"), and the two are timed against each other with compare
# (outputs compared); without it sorvane-cli is timed against cp of the BMP.
#
# usage: [OLD_CLI=...] bench/big_frame_memory.sh [BUILD_DIR]   (ROUNDS=n, default 9)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need "$cli"
old=${OLD_CLI:-}
[ -z "$old" ] || need "$old"
side=4096
unpacked_kib=$((side * side / 1024))
limit_kib=$((unpacked_kib * 13 / 10 + 8192))

# Median of the peak resident memory (KiB) of three extractions.
peak_kib() {
    local tool=$1 tbb=$2 k values=""
    for k in 1 2 3; do
        rm -rf "$scratch/out-p"
        values+=" $( { /usr/bin/time -v "$tool" extract --workdir "$scratch/out-p" "$tbb" >/dev/null; } 2>&1 |
            awk -F': ' '/Maximum resident set size/{print $2}')"
    done
    printf '%s\n' $values | sort -n | sed -n 2p
}

for mode in literal refs; do
    tbb=$scratch/$mode/big.tbb
    mkdir -p "$scratch/$mode"
    /usr/bin/python3 "$root/bench/make_frame_files.py" big "$side" "$side" "$mode" "$tbb"
    echo "== one ${side} x ${side} 8-bit frame, $mode ($(stat -c %s "$tbb") bytes of TBB)"
    new_prep() { rm -rf "$scratch/out-n"; }
    new() { "$cli" extract --workdir "$scratch/out-n" "$tbb" >/dev/null; }
    if [ -n "$old" ]; then
        old_side_prep() { rm -rf "$scratch/out-o"; }
        old_side() { "$old" extract --workdir "$scratch/out-o" "$tbb" >/dev/null; }
        same() { cmp -s "$scratch/out-n/big.tbb/Frame_0.bmp" "$scratch/out-o/big.tbb/Frame_0.bmp"; }
        compare "extraction time, this build vs OLD_CLI" new old_side same
        printf '  peak resident memory: before %s KiB, after %s KiB\n' "$(peak_kib "$old" "$tbb")" "$(peak_kib "$cli" "$tbb")"
    else
        rm -rf "$scratch/stage" && "$cli" extract --workdir "$scratch/stage" "$tbb" >/dev/null
        cp_bmp_prep() { rm -rf "$scratch/out-c"; mkdir -p "$scratch/out-c"; }
        cp_bmp() { cp "$scratch/stage/big.tbb/Frame_0.bmp" "$scratch/out-c/"; }
        same() { cmp -s "$scratch/out-n/big.tbb/Frame_0.bmp" "$scratch/out-c/Frame_0.bmp"; }
        compare "extraction time vs cp of the BMP" new cp_bmp same
    fi
    after=$(peak_kib "$cli" "$tbb")
    goal "peak memory, $mode (KiB; 1.3 x $unpacked_kib + 8192)" "$after" "<=" "$limit_kib"
done
finish
