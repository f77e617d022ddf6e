#!/usr/bin/env bash
# Package rebuild against cat + sync and the floor: a generated package is
# extracted once, then rebuilt by sorvane-cli insert from its result.log; in
# the same rounds cat writes the same member bytes into one file and
# `sync FILE` makes it durable, as the rebuild does (fsync) before it replaces
# the old package, and the floor (bench/floor.c cat: per file open, read,
# close; 1 MiB writes; fsync) does the same. Cases:
#   files   about 1 GiB (4,096 members of 256 KiB), every member from its
#           extracted file; cat joins those files
#   source  the same package, no member file: every member comes from the
#           source package; cat copies the package
#   small   10,000 members of 4 KiB, every member from its file
# With OLD_CLI=path/to/an/earlier/sorvane-cli that build rebuilds in the same
# rounds too (the small case's goal: this build <= 0.85 x the earlier one).
# Timing as in common.sh; also the system calls per member of the small
# case. Checks: the rebuild reproduces the package byte for byte (no member
# changed), and cat's and the floor's outputs hold the same member bytes.
#
# usage: bench/rebuild.sh [BUILD_DIR]   (default: build; ROUNDS=n, default 9;
#        COUNT=n members of 256 KiB, default 4096; SMALL_COUNT=n members of
#        4 KiB, default 10000; SMALL_ONLY=1 skips the big cases)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need "$cli"
old=${OLD_CLI:-}
[ -z "$old" ] || need "$old"

sorvane_prep() { rm -f "$work/$name.tbv"; }
sorvane() { "$cli" insert --workdir "$work" "$work/result.log" >/dev/null; }
earlier_prep() { rm -f "$work/$name.tbv"; }
earlier() { "$old" insert --workdir "$work" "$work/result.log" >/dev/null; }
cat_sync_prep() { rm -f "$scratch/cat.out"; }
cat_sync() { "${cat_command[@]}" >"$scratch/cat.out"; sync "$scratch/cat.out"; }
floor_prep() { rm -f "$scratch/floor.out"; }
floor() { "$floor" cat "$floor_list" "$scratch/floor.out"; }

# The member data of a rebuilt package (records back to back after the
# directory, as make_tbv.py lays them out) against a joined file.
same_members() {
    python3 - "$work/$name.tbv" "$1" "$count" "$member_data_only" <<'PY'
import struct, sys
pkg, cat, count, data_only = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
with open(pkg, "rb") as p, open(cat, "rb") as c:
    if not data_only:
        sys.exit(0 if p.read() == c.read() else 1)
    p.seek(41 + 8 * count)
    for _ in range(count):
        head = p.read(28)
        n = struct.unpack_from("<I", head, 24)[0]
        if p.read(n) != c.read(n):
            sys.exit(1)
    sys.exit(0 if c.read(1) == b"" else 1)
PY
}
same_output() {
    if [ -n "$old" ]; then rm -f "$work/$name.tbv"; earlier; cmp -s "$work/$name.tbv" "$pkg" || return 1; sorvane; fi
    cmp -s "$work/$name.tbv" "$pkg" && same_members "$scratch/cat.out" && same_members "$scratch/floor.out"
}

# Makes the package NAME of COUNT members of SIZE bytes and extracts it.
setup() {
    name=$1 count=$2
    pkg=$scratch/game/$name.tbv
    work=$scratch/work-$name
    mkdir -p "$scratch/game"
    python3 "$root/bench/make_tbv.py" "$pkg" "$count" "$3"
    "$cli" extract --workdir "$work" "$pkg" >/dev/null
    # The member files in directory order, as the log names them.
    sed -n 's/^#Target: //p' "$work/result.log" | tr -d '\r' >"$scratch/members-$name.txt"
    mib=$(awk -v b="$(stat -c %s "$pkg")" 'BEGIN{printf "%.0f", b/1048576}')
}

sides=(sorvane floor cat_sync)
[ -z "$old" ] || sides+=(earlier)

if [ -z "${SMALL_ONLY:-}" ]; then
    setup big "${COUNT:-4096}" 262144
    cat_command=(xargs -d '\n' -a "$scratch/members-big.txt" cat)
    floor_list=$scratch/members-big.txt
    member_data_only=1
    compare_sides "files: rebuild of $mib MiB from $count member files" same_output "${sides[@]}"
    goal "rebuild (files) / cat + sync" "${ratio_to[cat_sync]}" "<=" 1.0

    # Without member files every member is read back from the source package.
    mkdir "$scratch/kept"
    mv "$work"/DAT "$scratch/kept/"
    mkdir "$work/DAT"  # an empty folder: files deleted, not a moved working folder
    cat_command=(cat "$pkg")
    echo "$pkg" >"$scratch/package.txt"
    floor_list=$scratch/package.txt
    member_data_only=0
    compare_sides "source: rebuild of $mib MiB from the source package" same_output "${sides[@]}"
    goal "rebuild (source) / cat + sync" "${ratio_to[cat_sync]}" "<=" 1.0
    rm -f "$work/$name.tbv"
    peak_memory "$cli" insert --workdir "$work" "$work/result.log"
    rm -rf "$work" "$scratch/kept" "$pkg" "$scratch/cat.out" "$scratch/floor.out"
fi

setup small "${SMALL_COUNT:-10000}" 4096
cat_command=(xargs -d '\n' -a "$scratch/members-small.txt" cat)
floor_list=$scratch/members-small.txt
member_data_only=1
compare_sides "small: rebuild of $mib MiB from $count member files of 4 KiB" same_output "${sides[@]}"
goal "rebuild (small) / cat + sync" "${ratio_to[cat_sync]}" "<=" 1.0
[ -z "$old" ] || goal "rebuild (small) / the earlier build" "${ratio_to[earlier]}" "<=" 0.85
rm -f "$work/$name.tbv"
syscalls_per "$count" "$cli" insert --workdir "$work" "$work/result.log"
goal "rebuild (small): system calls per member" "$calls_per_item" "<=" 4
if [ -n "$old" ]; then
    rm -f "$work/$name.tbv"
    printf '  earlier build:'
    syscalls_per "$count" "$old" insert --workdir "$work" "$work/result.log"
fi
rm -f "$work/$name.tbv"
printf '  floor:'
syscalls_per "$count" "$floor" cat "$floor_list" "$scratch/floor.out.2"
finish
