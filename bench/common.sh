# Set-up and the one way of timing shared by the benchmark scripts, sourced by
# them with their own arguments: $1 is the build folder (default: build).
# Gives root, build, cli, floor (bench/floor.c built into the scratch folder),
# a scratch folder removed on exit, and compare.
#
# compare_sides LABEL CHECK SIDE...
#   Times two or more sides against each other over $ROUNDS rounds (default
#   9). A side is a shell function; an optional function SIDE_prep runs
#   untimed before it (to remove its previous output). Odd rounds run the
#   sides in the order given, even rounds in the reverse order, so no side
#   always meets another's write-back; `sync` runs before every timed run.
#   After the last round CHECK (a function) must succeed: it compares what the
#   sides produced. Prints per side min / median / max of the wall time and
#   the median CPU time (user + system of the side's processes), the load
#   average, and the ratio of the first side's median to each other's, which
#   goals judge. Leaves the medians in median[SIDE], the CPU medians in
#   cpu[SIDE], each round's times in wall_times[SIDE], and the ratio of the first
#   side to SIDE in ratio_to[SIDE]. With SHOW_TIMES=1 it also prints every
#   round's time, in the order of the rounds.
# compare LABEL SIDE_A SIDE_B CHECK
#   compare_sides for two sides; also sets $ratio (A / B), $median_a,
#   $median_b, $last_times_a and $last_times_b.
# goal NAME VALUE OP LIMIT   prints and records one goal (OP is <= or >=).
# finish                     prints the goals' verdict; exits 1 if one missed.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
build=$(cd "$build" 2>/dev/null && pwd || echo "$build")
cli=$build/sorvane-cli
rounds=${ROUNDS:-9}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
goals_missed=0
declare -A median cpu wall_times ratio_to

need() {
    for tool in "$@"; do
        [ -x "$tool" ] || { echo "build $(basename "$tool") first (cmake --build $build --target $(basename "$tool"))"; exit 1; }
    done
}

# The floor reference: the fewest system calls that do a side's work.
floor=$scratch/floor
cc -O2 -o "$floor" "$root/bench/floor.c" || { echo "bench/floor.c does not compile (is cc installed?)"; exit 1; }

load() { cut -d' ' -f1-3 /proc/loadavg; }

# One line of statistics for a list of seconds: min median max.
stats() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END{m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%.4f %.4f %.4f\n", v[1], m, v[NR]}'; }

# Sets $children_s to the CPU seconds (user + system) of every finished
# child of this shell so far. `times` must run in this shell: a subshell,
# $(...) included, starts its count of children from zero.
children_cpu() {
    builtin times >"$scratch/.times"
    children_s=$(awk 'NR==2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.6f", u[1]*60+u[2]+s[1]*60+s[2] }' "$scratch/.times")
}

# Runs one side once: untimed preparation, sync, the timed run. Sets $took
# (wall seconds) and $took_cpu (CPU seconds of its processes).
run_side() {
    local side=$1
    if declare -F "${side}_prep" >/dev/null; then "${side}_prep"; fi
    sync
    local c0 c1
    children_cpu
    c0=$children_s
    local t0=$EPOCHREALTIME
    "$side"
    local t1=$EPOCHREALTIME
    children_cpu
    c1=$children_s
    took=$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.6f", b-a}')
    took_cpu=$(awk -v a="$c0" -v b="$c1" 'BEGIN{printf "%.6f", b-a}')
}

# Prints the summary of two lists of times (strings of seconds) and sets
# $ratio, $median_a, $median_b. For benchmarks that time inside a program and
# only hand their per-round times over; their CPU time is not known here.
summarize() {
    local label=$1 name_a=$2 name_b=$3 times_a=$4 times_b=$5
    read -r min_a median_a max_a <<<"$(stats $times_a)"
    read -r min_b median_b max_b <<<"$(stats $times_b)"
    ratio=$(awk -v a="$median_a" -v b="$median_b" 'BEGIN{printf "%.3f", (b>0)?a/b:0}')
    printf '%s (%d rounds, order alternating; load average %s)\n' "$label" "$(wc -w <<<"$times_a")" "$(load)"
    printf '  %-22s min %9.4f  median %9.4f  max %9.4f s\n' "$name_a" "$min_a" "$median_a" "$max_a"
    printf '  %-22s min %9.4f  median %9.4f  max %9.4f s\n' "$name_b" "$min_b" "$median_b" "$max_b"
    printf '  ratio of medians %s / %s: %s\n' "$name_a" "$name_b" "$ratio"
}

compare_sides() {
    local label=$1 check=$2
    shift 2
    local sides=("$@") order r s
    local -A wall=() used=()
    local load_before
    load_before=$(load)
    for r in $(seq 1 "$rounds"); do
        if ((r % 2)); then order=("${sides[@]}"); else order=(); for s in "${sides[@]}"; do order=("$s" "${order[@]}"); done; fi
        for s in "${order[@]}"; do
            run_side "$s"
            wall[$s]+=" $took"
            used[$s]+=" $took_cpu"
        done
    done
    "$check" || { echo "FAIL: $label: the sides produced different output"; exit 1; }
    printf '%s (%d rounds, order alternating; load average before %s, after %s)\n' "$label" "$rounds" "$load_before" "$(load)"
    local first=${sides[0]} min mid max cmin cmid cmax
    for s in "${sides[@]}"; do
        read -r min mid max <<<"$(stats ${wall[$s]})"
        read -r cmin cmid cmax <<<"$(stats ${used[$s]})"
        median[$s]=$mid cpu[$s]=$cmid wall_times[$s]=${wall[$s]}
        printf '  %-22s min %9.4f  median %9.4f  max %9.4f s   CPU (user+sys) median %8.4f s\n' "$s" "$min" "$mid" "$max" "$cmid"
    done
    for s in "${sides[@]:1}"; do
        ratio_to[$s]=$(awk -v a="${median[$first]}" -v b="${median[$s]}" 'BEGIN{printf "%.3f", (b>0)?a/b:0}')
        printf '  ratio of medians %s / %s: %s\n' "$first" "$s" "${ratio_to[$s]}"
    done
    if [ -n "${SHOW_TIMES:-}" ]; then
        for s in "${sides[@]}"; do printf '  times %s:%s\n' "$s" "${wall[$s]}"; done
    fi
}

compare() {
    local label=$1 side_a=$2 side_b=$3 check=$4
    compare_sides "$label" "$check" "$side_a" "$side_b"
    ratio=${ratio_to[$side_b]} median_a=${median[$side_a]} median_b=${median[$side_b]}
    last_times_a=${wall_times[$side_a]} last_times_b=${wall_times[$side_b]}
}

# Peak resident memory (KiB) and CPU seconds of one run of a command, printed
# with the load: "peak resident memory: N KiB (CPU S s; load average L)".
peak_memory() {
    local out
    out=$( { /usr/bin/time -f '%M %U %S' "$@" >/dev/null; } 2>&1 | tail -1)
    read -r peak_kib user_s sys_s <<<"$out"
    printf '  peak resident memory: %s KiB (CPU %.2f s; load average %s)\n' "$peak_kib" \
        "$(awk -v u="$user_s" -v s="$sys_s" 'BEGIN{print u+s}')" "$(load)"
}

# System calls of one run of a command per item (strace -c -f): the calls
# made at least half a time per item, then all of them. Sets $calls_per_item.
syscalls_per() {
    local items=$1
    shift
    calls_per_item=""
    command -v strace >/dev/null || { echo "  (strace is not installed: no system call count)"; return; }
    strace -f -c -o "$scratch/strace.txt" "$@" >/dev/null
    printf '  system calls per item (%s items):' "$items"
    calls_per_item=$(awk '$NF=="total" {print $4}' "$scratch/strace.txt" | awk -v n="$items" '{printf "%.2f", $1/n}')
    awk -v n="$items" 'NR>2 && $NF!="total" && $1!~/^-/ {calls=($4 ~ /^[0-9]+$/)?$4:0; if (calls/n >= 0.05) printf " %s %.2f", $NF, calls/n}' "$scratch/strace.txt"
    printf '; all %s (load average %s)\n' "$calls_per_item" "$(load)"
}

goal() {
    local name=$1 value=$2 op=$3 limit=$4 ok
    ok=$(awk -v v="$value" -v l="$limit" -v op="$op" 'BEGIN{print (op=="<=") ? (v<=l) : (v>=l)}')
    if [ "$ok" = 1 ]; then
        printf '  goal %s: %s %s %s  met (load average %s)\n' "$name" "$value" "$op" "$limit" "$(load)"
    else
        printf '  goal %s: %s %s %s  MISSED (load average %s)\n' "$name" "$value" "$op" "$limit" "$(load)"
        goals_missed=$((goals_missed + 1))
    fi
}

finish() {
    printf 'load average at the end: %s\n' "$(load)"
    if [ "$goals_missed" = 0 ]; then echo "goals met"; else echo "GOALS MISSED: $goals_missed"; exit 1; fi
}
