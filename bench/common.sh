# Set-up and the one way of timing shared by the benchmark scripts, sourced by
# them with their own arguments: $1 is the build folder (default: build).
# Gives root, build, cli, a scratch folder removed on exit, and compare.
#
# compare LABEL SIDE_A SIDE_B CHECK
#   Times two sides against each other over $ROUNDS rounds (default 5). A side
#   is a shell function; an optional function SIDE_prep runs untimed before it
#   (to remove its previous output). Odd rounds run A first, even rounds B
#   first, so neither side always meets the other's write-back; `sync` runs
#   before every timed run. After the last round CHECK (a function) must
#   succeed: it compares what the two sides produced. Prints min / median /
#   max per side and the ratio of the medians (A / B), which goals judge, and
#   leaves it in $ratio (the medians in $median_a, $median_b, the times in
#   $last_times_a, $last_times_b). With SHOW_TIMES=1 it also prints every
#   round's time, in the order of the rounds.
# goal NAME VALUE OP LIMIT   prints and records one goal (OP is <= or >=).
# finish                     prints the goals' verdict; exits 1 if one missed.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
build=$(cd "$build" 2>/dev/null && pwd || echo "$build")
cli=$build/sorvane-cli
rounds=${ROUNDS:-5}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
goals_missed=0

need() {
    for tool in "$@"; do
        [ -x "$tool" ] || { echo "build $(basename "$tool") first (cmake --build $build --target $(basename "$tool"))"; exit 1; }
    done
}

# One line of statistics for a list of seconds: min median max.
stats() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END{m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%.4f %.4f %.4f\n", v[1], m, v[NR]}'; }

# Runs one side once: untimed preparation, sync, the timed run. Sets $took.
run_side() {
    local side=$1
    if declare -F "${side}_prep" >/dev/null; then "${side}_prep"; fi
    sync
    local t0=$EPOCHREALTIME
    "$side"
    local t1=$EPOCHREALTIME
    took=$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.6f", b-a}')
}

# Prints the summary of two lists of times (strings of seconds) and sets
# $ratio, $median_a, $median_b. Also used by benchmarks that time inside a
# program and only hand their per-round times over.
summarize() {
    local label=$1 name_a=$2 name_b=$3 times_a=$4 times_b=$5
    read -r min_a median_a max_a <<<"$(stats $times_a)"
    read -r min_b median_b max_b <<<"$(stats $times_b)"
    ratio=$(awk -v a="$median_a" -v b="$median_b" 'BEGIN{printf "%.3f", (b>0)?a/b:0}')
    printf '%s (%d rounds, order alternating)\n' "$label" "$(wc -w <<<"$times_a")"
    printf '  %-22s min %9.4f  median %9.4f  max %9.4f s\n' "$name_a" "$min_a" "$median_a" "$max_a"
    printf '  %-22s min %9.4f  median %9.4f  max %9.4f s\n' "$name_b" "$min_b" "$median_b" "$max_b"
    printf '  ratio of medians %s / %s: %s\n' "$name_a" "$name_b" "$ratio"
}

compare() {
    local label=$1 side_a=$2 side_b=$3 check=$4
    local times_a="" times_b="" r
    for r in $(seq 1 "$rounds"); do
        if ((r % 2)); then
            run_side "$side_a"; times_a+=" $took"
            run_side "$side_b"; times_b+=" $took"
        else
            run_side "$side_b"; times_b+=" $took"
            run_side "$side_a"; times_a+=" $took"
        fi
    done
    "$check" || { echo "FAIL: $label: the two sides produced different output"; exit 1; }
    last_times_a=$times_a last_times_b=$times_b
    summarize "$label" "$side_a" "$side_b" "$times_a" "$times_b"
    if [ -n "${SHOW_TIMES:-}" ]; then printf '  times %s:%s\n  times %s:%s\n' "$side_a" "$times_a" "$side_b" "$times_b"; fi
}

goal() {
    local name=$1 value=$2 op=$3 limit=$4 ok
    ok=$(awk -v v="$value" -v l="$limit" -v op="$op" 'BEGIN{print (op=="<=") ? (v<=l) : (v>=l)}')
    if [ "$ok" = 1 ]; then
        printf '  goal %s: %s %s %s  met\n' "$name" "$value" "$op" "$limit"
    else
        printf '  goal %s: %s %s %s  MISSED\n' "$name" "$value" "$op" "$limit"
        goals_missed=$((goals_missed + 1))
    fi
}

finish() {
    printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
    if [ "$goals_missed" = 0 ]; then echo "goals met"; else echo "GOALS MISSED: $goals_missed"; exit 1; fi
}
