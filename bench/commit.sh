#!/usr/bin/env bash
# Cost of one commit of a rewritten file (the link and rename made in a child
# process that outlives a kill of the run) against the same calls made in the
# run's own process, as before. Commits are one per rewritten file, so a few
# tens of microseconds more per commit are the budget. Runs in a folder on
# tmpfs (where fsync costs nothing and the difference shows) and one on the
# disk of the build folder.
#
# usage: bench/commit.sh [BUILD_DIR]   (ROUNDS=n, default 9; COMMITS=n per
#        timed run, default 500)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench=$build/commit_bench
need "$bench"
for place in /dev/shm "$build"; do
    dir=$(mktemp -d "$place/sorvane-commit.XXXXXX")
    "$bench" "$dir" "$rounds" "${COMMITS:-500}" >"$scratch/times.txt"
    rm -rf "$dir"
    times() { awk -v s="$1" '$1==s {printf " %s", $2}' "$scratch/times.txt"; }
    echo "microseconds per commit, in $(df --output=fstype "$place" | tail -1) ($place)"
    summarize "commit" child direct "$(times child)" "$(times direct)"
    awk -v a="$median_a" -v b="$median_b" 'BEGIN{printf "  added per commit: %.1f us\n", a-b}'
    if [ "$place" = /dev/shm ]; then goal "added cost per commit on tmpfs (us)" "$(awk -v a="$median_a" -v b="$median_b" 'BEGIN{print a-b}')" "<=" 50; fi
done
finish
