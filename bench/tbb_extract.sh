#!/usr/bin/env bash
# Frame-bitmap extraction against cp and the floor: a generated INF file of
# 10,000 frames (64 x 64, 8-bit, a 256-colour palette) is extracted by
# sorvane-cli, and in the same rounds the BMP files of one earlier extraction
# are copied with cp -r and with the floor (bench/floor.c copy: per file
# open, read, close, openat(O_EXCL), write, close). Timing and the comparison
# of all outputs as in common.sh; also the frames per second, the system
# calls per frame and the peak memory. With OLD_CLI=path/to/an/earlier/
# sorvane-cli that build extracts in the same rounds too, and both then
# extract again (--overwrite) into a folder that holds every second frame:
# frame files already there are replaced.
#
# usage: bench/tbb_extract.sh [BUILD_DIR] [FRAMES]   (defaults: build, 10000;
#        ROUNDS=n, default 9)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need "$cli"
old=${OLD_CLI:-}
[ -z "$old" ] || need "$old"
frames=${2:-10000}

tbb=$scratch/bench.tbb
/usr/bin/python3 "$root/examples/make_tbb.py" --bench "$frames" "$tbb"
# The BMP files to copy: one extraction, kept aside.
"$cli" extract --workdir "$scratch/stage" "$tbb" >/dev/null

sorvane_prep() { rm -rf "$scratch/out-s"; }
sorvane() { "$cli" extract --workdir "$scratch/out-s" "$tbb" >/dev/null; }
earlier_prep() { rm -rf "$scratch/out-e"; }
earlier() { "$old" extract --workdir "$scratch/out-e" "$tbb" >/dev/null; }
cp_r_prep() { rm -rf "$scratch/out-c"; }
cp_r() { cp -r "$scratch/stage/bench.tbb" "$scratch/out-c"; }
floor_copy_prep() { rm -rf "$scratch/out-f"; }
floor_copy() { "$floor" copy "$scratch/stage/bench.tbb" "$scratch/out-f"; }
same_files() {
    diff -r "$scratch/out-s/bench.tbb" "$scratch/out-c" >/dev/null && diff -r "$scratch/out-f" "$scratch/out-c" >/dev/null &&
        { [ -z "$old" ] || diff -r "$scratch/out-e/bench.tbb" "$scratch/out-c" >/dev/null; }
}

bytes=$(du -sb "$scratch/stage/bench.tbb" | cut -f1)
sides=(sorvane cp_r floor_copy)
[ -z "$old" ] || sides+=(earlier)
compare_sides "$frames frames ($(stat -c %s "$tbb") bytes of TBB, $bytes bytes of BMP files)" same_files "${sides[@]}"
printf '  sorvane %.0f frames/s, cp -r %.0f files/s\n' \
    "$(awk -v n="$frames" -v t="${median[sorvane]}" 'BEGIN{print n/t}')" "$(awk -v n="$frames" -v t="${median[cp_r]}" 'BEGIN{print n/t}')"
goal "frames / cp -r" "${ratio_to[cp_r]}" "<=" 0.8

rm -rf "$scratch/out-s"
peak_memory "$cli" extract --workdir "$scratch/out-s" "$tbb"
rm -rf "$scratch/out-s"
syscalls_per "$frames" "$cli" extract --workdir "$scratch/out-s" "$tbb"
goal "system calls per frame" "$calls_per_item" "<=" 3.3

if [ -n "$old" ]; then
    # A folder of every second frame, as a stopped or thinned-out earlier run leaves it.
    half_folder() {
        rm -rf "$1"
        mkdir -p "$1"
        cp -r "$scratch/stage/bench.tbb" "$1/"
        find "$1/bench.tbb" -name 'Frame_*[13579].bmp' -delete
    }
    again_prep() { half_folder "$scratch/again-s"; }
    again() { "$cli" extract --overwrite --workdir "$scratch/again-s" "$tbb" >/dev/null; }
    again_earlier_prep() { half_folder "$scratch/again-e"; }
    again_earlier() { "$old" extract --overwrite --workdir "$scratch/again-e" "$tbb" >/dev/null; }
    same_again() {
        diff -r "$scratch/again-s/bench.tbb" "$scratch/out-c" >/dev/null &&
            diff -r "$scratch/again-e/bench.tbb" "$scratch/out-c" >/dev/null
    }
    compare_sides "extracting again into a folder of every second frame" same_again again again_earlier
fi
finish
