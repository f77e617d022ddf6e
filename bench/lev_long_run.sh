#!/usr/bin/env bash
# Peak memory of extracting a level file of 1 GiB of one printable byte ('A'):
# one run far longer than any text. Goal: peak resident memory <= 64 MiB, no
# txh line listed, the run named in the results. The log is then checked and
# inserted (it lists no text); goal <= 64 MiB for each.
#
# usage: bench/lev_long_run.sh [BUILD_DIR]
set -euo pipefail
source "$(dirname "$0")/common.sh"
need "$cli"

level=$scratch/big.lev
head -c $((1 << 30)) /dev/zero | tr '\0' 'A' >"$level"

# Peak resident memory (KiB) of one sorvane-cli run; its output in $scratch/out.
peak_kib() {
    /usr/bin/time -f %M -o "$scratch/rss" "$cli" "$@" >"$scratch/out" 2>&1
    tail -1 "$scratch/rss"
}

extract_kib=$(peak_kib extract --workdir "$scratch/w" "$level")
grep -q "runs of printable bytes longer than 4 MiB are not listed" "$scratch/out" ||
    { echo "extraction did not name the run:"; cat "$scratch/out"; exit 1; }
lines=$(grep -c '^txh ' "$scratch/w/result.log" || true)
check_kib=$(peak_kib check --workdir "$scratch/w" "$scratch/w/result.log")
insert_kib=$(peak_kib insert --workdir "$scratch/w" "$scratch/w/result.log")
echo "txh lines listed: $lines"
goal "extract peak KiB" "$extract_kib" "<=" 65536
goal "check peak KiB" "$check_kib" "<=" 65536
goal "insert peak KiB" "$insert_kib" "<=" 65536
goal "txh lines" "$lines" "<=" 0
finish
