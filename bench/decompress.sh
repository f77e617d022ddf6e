#!/usr/bin/env bash
# The frame stream decoder against the byte-at-a-time reference decoder and
# against memcpy of the same output, on three streams (stored form; distances
# 1 to 7 of length 66; a random mix). bench/decompress_bench times the sides
# in alternating order each round and checks that all of them leave the same
# output; the statistics are those of common.sh. Goals, on the ratio of
# medians: short distances at least 3 times the reference, the mix at least
# 4 times, the stored form at least 0.8 of memcpy.
#
# usage: bench/decompress.sh [BUILD_DIR]   (default: build, a RelWithDebInfo
#        or Release build; ROUNDS=n, default 9; REPS=n decodes of 1 MiB per
#        timed run, default 64)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench=$build/decompress_bench
need "$bench"
"$bench" "$rounds" "${REPS:-64}" >"$scratch/times.txt"
times() { awk -v s="$1" -v d="$2" '$1==s && $2==d {printf " %s", $3}' "$scratch/times.txt"; }
echo "seconds per GiB of output"
summarize "short distances (1-7, length 66)" reference decoder "$(times short reference)" "$(times short decoder)"
goal "decoder speed-up, short distances" "$ratio" ">=" 3
summarize "random mix" reference decoder "$(times mix reference)" "$(times mix decoder)"
goal "decoder speed-up, random mix" "$ratio" ">=" 4
summarize "stored form" memcpy decoder "$(times stored memcpy)" "$(times stored decoder)"
goal "stored form, share of memcpy speed" "$ratio" ">=" 0.8
finish
