#!/usr/bin/env bash
# Package extraction against tar and the floor: two generated packages (about
# 1 GiB in 4,096 members; 10,000 members of 4 KiB) extracted by sorvane-cli,
# by the floor (bench/floor.c: held-open folders, openat(O_CREAT|O_EXCL), one
# write, close) and, in the same rounds, from a tar of the same member files
# by tar -xf as this user runs it (as root it also restores owners and times)
# and by tar -xf --no-same-owner --no-same-permissions -m. Timing and the
# comparison of all outputs as in common.sh; also the system calls per member
# and the peak memory, and the peak memory of one run over 100,000 members
# (two packages of 50,000: a package holds at most 65,535). With
# OLD_CLI=path/to/an/earlier/sorvane-cli that build extracts in the same
# rounds too, and both then extract the small package again into a folder
# that holds its files (every member goes to a REP name).
#
# usage: bench/extract.sh [BUILD_DIR]   (default: build; ROUNDS=n, default 9;
#        SMALL_ONLY=1 skips the big package, BIG_COUNT=n sets its member count
#        of 256 KiB each, default 4096). The big package needs about 5 GiB
#        free in TMPDIR (package, tar, and three outputs).
set -euo pipefail
source "$(dirname "$0")/common.sh"
need "$cli"
old=${OLD_CLI:-}
[ -z "$old" ] || need "$old"
if [ -z "${SMALL_ONLY:-}" ]; then
    need_kib=$(( ${BIG_COUNT:-4096} * 256 * 5 + 262144 ))
    free_kib=$(df -Pk "$scratch" | awk 'NR==2{print $4}')
    if [ "$free_kib" -lt "$need_kib" ]; then
        echo "the big package needs $((need_kib / 1024)) MiB free in ${TMPDIR:-/tmp}, it has $((free_kib / 1024)) MiB;"
        echo "set TMPDIR to a roomier folder, BIG_COUNT to a smaller count, or SMALL_ONLY=1"
        exit 1
    fi
fi

sorvane_prep() { rm -rf "$scratch/out-s"; }
sorvane() { "$cli" extract --workdir "$scratch/out-s" "$pkg" >/dev/null; }
earlier_prep() { rm -rf "$scratch/out-e"; }
earlier() { "$old" extract --workdir "$scratch/out-e" "$pkg" >/dev/null; }
floor_prep() { rm -rf "$scratch/out-f"; }
floor() { "$floor" extract "$pkg" "$scratch/out-f"; }
tar_xf_prep() { rm -rf "$scratch/out-t"; mkdir "$scratch/out-t"; }
tar_xf() { tar -xf "$tarball" -C "$scratch/out-t"; }
tar_plain_prep() { rm -rf "$scratch/out-p"; mkdir "$scratch/out-p"; }
tar_plain() { tar -xf "$tarball" --no-same-owner --no-same-permissions -m -C "$scratch/out-p"; }
same_files() {
    diff -r -x result.log "$scratch/out-s" "$scratch/out-t" >/dev/null &&
        diff -r "$scratch/out-f" "$scratch/out-t" >/dev/null &&
        diff -r "$scratch/out-p" "$scratch/out-t" >/dev/null &&
        { [ -z "$old" ] || diff -r -x result.log "$scratch/out-s" "$scratch/out-e" >/dev/null; }
}

bench_one() {
    local label=$1 count=$2 size=$3 tar_limit=$4 floor_limit=$5
    pkg=$scratch/$label.tbv
    tarball=$scratch/$label.tar
    python3 "$root/bench/make_tbv.py" "$pkg" "$count" "$size"
    # The same member files, in the same folders, as a tar.
    "$cli" extract --workdir "$scratch/stage" "$pkg" >/dev/null
    rm "$scratch/stage/result.log"
    tar -cf "$tarball" -C "$scratch/stage" .
    rm -rf "$scratch/stage"

    local mib=$(awk -v c="$count" -v s="$size" 'BEGIN{printf "%.0f", c*s/1048576}')
    local sides=(sorvane floor tar_plain tar_xf)
    [ -z "$old" ] || sides+=(earlier)
    compare_sides "$label: $count members x $size B ($mib MiB)" same_files "${sides[@]}"
    goal "extract $label / tar -xf --no-same-owner --no-same-permissions -m" "${ratio_to[tar_plain]}" "<=" "$tar_limit"
    goal "extract $label / floor" "${ratio_to[floor]}" "<=" "$floor_limit"

    rm -rf "$scratch/out-s" "$scratch/out-f" "$scratch/out-t" "$scratch/out-p" "$scratch/out-e"
    peak_memory "$cli" extract --workdir "$scratch/out-s" "$pkg"
    rm -rf "$scratch/out-s"
    syscalls_per "$count" "$cli" extract --workdir "$scratch/out-s" "$pkg"
    rm -rf "$scratch/out-f"
    printf '  floor:'
    syscalls_per "$count" "$floor" extract "$pkg" "$scratch/out-f"
    rm -rf "$scratch/out-s" "$scratch/out-f" "$pkg" "$tarball"
}

[ "${SMALL_ONLY:-}" ] || bench_one big "${BIG_COUNT:-4096}" 262144 0.6 1.1
bench_one small 10000 4096 0.8 1.1

if [ -n "$old" ]; then
    pkg=$scratch/again.tbv
    python3 "$root/bench/make_tbv.py" "$pkg" 10000 4096
    # The folder of a first extraction, its log set aside.
    filled_folder() {
        rm -rf "$1"
        "$cli" extract --workdir "$1" "$pkg" >/dev/null
        rm "$1/result.log"
    }
    again_prep() { filled_folder "$scratch/again-s"; }
    again() { "$cli" extract --overwrite --workdir "$scratch/again-s" "$pkg" >/dev/null; }
    again_earlier_prep() { filled_folder "$scratch/again-e"; }
    again_earlier() { "$old" extract --overwrite --workdir "$scratch/again-e" "$pkg" >/dev/null; }
    same_again() {
        diff -r -x result.log "$scratch/again-s" "$scratch/again-e" >/dev/null &&
            diff <(sed "s|$scratch/again-s|W|" "$scratch/again-s/result.log") \
                <(sed "s|$scratch/again-e|W|" "$scratch/again-e/result.log") >/dev/null
    }
    compare_sides "extracting the small package again into the folder of its files" same_again again again_earlier
    rm -rf "$scratch/again-s" "$scratch/again-e" "$pkg"
fi

# Peak memory of one run over 100,000 members of 64 bytes in two packages.
python3 "$root/bench/make_tbv.py" "$scratch/many1.tbv" 50000 64
python3 "$root/bench/make_tbv.py" "$scratch/many2.tbv" 50000 64
echo "100,000 members of 64 B in two packages, one run:"
peak_memory "$cli" extract --workdir "$scratch/out-m" "$scratch/many1.tbv" "$scratch/many2.tbv"
goal "peak memory at 100,000 members (KiB)" "$peak_kib" "<=" 16384
finish
