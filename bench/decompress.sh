#!/usr/bin/env bash
# Runs the decoder benchmark (five repetitions, medians of CPU time) and
# checks its goals: the stored form decodes at least half as fast as memcpy
# of the same output, and every stream at least 3 times as fast as the
# byte-at-a-time reference decoder.
#
# usage: bench/decompress.sh [BUILD_DIR]   (default: build; a RelWithDebInfo
# or Release build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bench=$build/decompress_bench
[ -x "$bench" ] || { echo "build decompress_bench first (cmake --build $build --target decompress_bench)"; exit 1; }
json=$(mktemp "${TMPDIR:-/tmp}/sorvane-decompress.XXXXXX")
trap 'rm -f "$json" "$json.ctx"' EXIT
"$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json >/dev/null 2>"$json.ctx"
grep -E "^Run on|^Load Average" "$json.ctx" || true
/usr/bin/python3 - "$json" <<'PY'
import json, sys
rates = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        rates[b["run_name"]] = b["bytes_per_second"] / 1e9
names = {0: "stored form", 1: "distances 1-7, length 66", 2: "random mix"}
ok = True
print(f"{'stream':28} {'decoder':>9} {'reference':>10} {'memcpy':>8} {'x ref':>7} {'of memcpy':>10}  (GB/s)")
for i, name in names.items():
    fast, ref, mem = (rates[f"{k}/stream:{i}"] for k in ("Fast", "Reference", "Memcpy"))
    print(f"{name:28} {fast:9.2f} {ref:10.2f} {mem:8.2f} {fast / ref:7.1f} {fast / mem:10.0%}")
    ok &= fast >= 3 * ref and (i != 0 or fast >= mem / 2)
print("goals met" if ok else "GOALS MISSED")
sys.exit(0 if ok else 1)
PY
