#!/usr/bin/env bash
# Bytes a package rebuild reads from its source package, counted by strace
# over every read of the source's file: a generated package (default 64 MiB:
# 256 members of 256 KiB) rebuilt from its result.log twice,
#   files   every member from its extracted file: the source gives only its
#           member count, header, directory and the 28-byte record heads
#           (names, sizes);
#   source  no member file: the source is read once, in order.
# Goals: files reads at most the count, header, directory and 28 bytes per
# member; source at most the package's size plus 64 KiB. Outputs compared
# with the package (no member changed).
#
# usage: bench/rebuild_reads.sh [BUILD_DIR]   (COUNT=n members of 256 KiB)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need "$cli"
command -v strace >/dev/null || { echo "strace is needed (apt-get install strace)"; exit 1; }

count=${COUNT:-256}
pkg=$scratch/game/big.tbv
mkdir -p "$scratch/game"
python3 "$root/bench/make_tbv.py" "$pkg" "$count" 262144
size=$(stat -c %s "$pkg")
work=$scratch/work
"$cli" extract --workdir "$work" "$pkg" >/dev/null

# Sum of the bytes that read calls on the source's file returned.
source_reads() {
    rm -f "$work/big.tbv"
    strace -f -y -e trace=read,pread64,readv,preadv,preadv2 -o "$scratch/trace" \
        "$cli" insert --workdir "$work" "$work/result.log" >/dev/null
    cmp -s "$work/big.tbv" "$pkg" || { echo "rebuilt package differs"; exit 1; }
    grep -F "<$pkg>" "$scratch/trace" | awk -F'= ' '{n=$NF+0; if (n>0) s+=n} END{print s+0}'
}

files=$(source_reads)
heads=$((2 + 41 + 8 * count + 28 * count))
echo "package of $size bytes, $count members"
echo "  every member from its file: $files bytes read from the source (count, header, directory, heads: $heads)"
goal "files: source bytes read" "$files" "<=" "$heads"
mv "$work/DAT" "$scratch/DAT.kept"
mkdir "$work/DAT"  # an empty folder: files deleted, not a moved working folder
src=$(source_reads)
echo "  every member from the source: $src bytes read from the source"
goal "source: source bytes read" "$src" "<=" $((size + 65536))
finish
