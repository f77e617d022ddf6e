#!/usr/bin/env bash
# A long fuzz campaign (not part of the test command): builds every fuzz target
# in fuzz/ (fuzz_<name>.cpp) with clang, then runs them, each until it has
# made RUNS executions or spent SECONDS, whichever comes first, and prints
# executions, executions per second and findings per target.
#
#   scripts/fuzz-campaign.sh [RUNS [SECONDS [TARGET...]]]
#
# RUNS defaults to $FUZZ_RUNS or 10000000, SECONDS to $FUZZ_SECONDS or 3600;
# FUZZ_JOBS (default 1) targets run at once, each on one core, so a machine
# with a core per target runs the whole campaign in SECONDS;
# TARGET names (bmp, log, ...) pick some targets instead of all. The corpora
# grow in build-fuzz/corpus/<name>; every input that fails is kept in
# build-fuzz/campaign/artifacts and counted as a finding. A target stops at
# its first finding. The exit status is 1 when anything was found.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-${FUZZ_RUNS:-10000000}}
seconds=${2:-${FUZZ_SECONDS:-3600}}
shift $(($# > 2 ? 2 : $#))
jobs=${FUZZ_JOBS:-1}
case "$runs$seconds$jobs" in *[!0-9]*) echo "usage: $0 [RUNS [SECONDS [TARGET...]]]" >&2; exit 2 ;; esac

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/fuzz_*.cpp; do
    name=${source#fuzz/fuzz_}
    targets+=("${name%.cpp}")
  done
fi
for t in "${targets[@]}"; do
  [ -f "fuzz/fuzz_$t.cpp" ] || { echo "no fuzz target fuzz/fuzz_$t.cpp" >&2; exit 2; }
done

echo "== build (clang, build-fuzz)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_FUZZ=ON \
  -DSORVANE_GUI=OFF -DSORVANE_TESTS=OFF -DSORVANE_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
rm -rf build-fuzz/seeds
/usr/bin/python3 fuzz/make_seeds.py build-fuzz/seeds
out=build-fuzz/campaign
mkdir -p "$out/artifacts"

# A value of libFuzzer's final statistics (-print_final_stats=1), 0 when absent.
stat() { sed -n "s/^stat::$1: *\([0-9]*\).*/\1/p" "$2" | tail -n 1 | grep . || echo 0; }

echo "== run: each target up to $runs executions or $seconds s, $jobs at once"
# One target's run; its report line goes to $out/<target>.line.
fuzz_one() {
  local t=$1 seeds=() status=0 start elapsed execs rate findings
  mkdir -p "build-fuzz/corpus/$t"
  [ -d "build-fuzz/seeds/$t" ] && seeds=("build-fuzz/seeds/$t")
  rm -f "$out/artifacts/$t-"*
  local log="$out/$t.log"
  # A target may ask for flags of its own in a line "// campaign flags: ..."
  # (a target over a library that leaks on malformed input runs in fork
  # mode, whose short-lived workers keep the leaks from adding up).
  local flags
  read -r -a flags <<<"$(sed -n 's|^// campaign flags: ||p' "fuzz/fuzz_$t.cpp")"
  start=$(date +%s)
  "build-fuzz/fuzz_$t" -runs="$runs" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
    -rss_limit_mb=2048 "${flags[@]}" -artifact_prefix="$out/artifacts/$t-" "build-fuzz/corpus/$t" "${seeds[@]}" \
    2>"$log" || status=$?
  elapsed=$(($(date +%s) - start))
  execs=$(stat number_of_executed_units "$log")
  rate=$(stat average_exec_per_sec "$log")
  if [ "$execs" = 0 ]; then
    # Fork mode prints no final statistics; its progress lines count the runs.
    execs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -n 1 | grep . || echo 0)
    rate=$((execs / (elapsed > 0 ? elapsed : 1)))
  fi
  findings=$(find "$out/artifacts" -name "$t-*" -type f | wc -l)
  # A failure that left no input (e.g. a failing seed directory) still counts.
  [ "$status" -ne 0 ] && [ "$findings" -eq 0 ] && findings=1
  printf '%-18s %12s executions %9s/s %6ss  %s finding(s)\n' "fuzz_$t" "$execs" "$rate" "$elapsed" "$findings" \
    | tee "$out/$t.line"
}
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
  fuzz_one "$t" &
  running=$((running + 1))
done
wait
report=()
found=0
for t in "${targets[@]}"; do
  line=$(cat "$out/$t.line")
  report+=("$line")
  found=$((found + $(sed -n 's/.*  \([0-9]*\) finding(s)$/\1/p' <<<"$line")))
done

echo "== summary ($runs executions or $seconds s per target)"
printf '%s\n' "${report[@]}"
if [ "$found" -gt 0 ]; then
  echo "findings kept in $out/artifacts; logs in $out/<target>.log" >&2
  exit 1
fi
