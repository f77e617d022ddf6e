#!/usr/bin/env bash
# A run through the window against the command-line run of the same job: one
# generated package of 50,000 members extracted by sorvane-cli and by the real
# window (bench/gui_run: TMainForm shown, its dialogs answered, Process pressed).
# Rounds alternate the order; the best of the rounds counts for each side,
# which is the figure least disturbed by other work on the machine.
#
# usage: bench/gui_vs_cli.sh [BUILD_DIR] [ROUNDS]   (default: build, 5)
# Set XVFB=1 to run the window under a real X server (xvfb-run) instead of
# the offscreen platform.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${2:-5}
members=${MEMBERS:-50000}
cli=$build/sorvane-cli
gui=$build/gui_run
for t in "$cli" "$gui"; do
    [ -x "$t" ] || { echo "build $(basename "$t") first (cmake --build $build --target sorvane-cli gui_run)"; exit 1; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-gui-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

if [ "${XVFB:-0}" = 1 ]; then
    window() { xvfb-run -a -s "-screen 0 1024x768x24" "$gui" "$@"; }
    platform="xcb under Xvfb"
else
    window() { QT_QPA_PLATFORM=offscreen "$gui" "$@"; }
    platform="offscreen"
fi

pkg=$scratch/big.tbv
"$gui" make-package "$members" "$pkg"
echo "package: $members members, $(stat -c %s "$pkg") bytes; window platform: $platform; $rounds rounds"

best_cli=999999 best_run=999999 best_proc=999999
run_cli() {
    rm -rf "$scratch/out-cli"; sync
    local t0 t1
    t0=$(now)
    "$cli" extract --workdir "$scratch/out-cli" "$pkg" >/dev/null
    t1=$(now)
    t_cli=$(calc "$t1 - $t0")
}
run_gui() {
    rm -rf "$scratch/out-gui"; sync
    local t0 t1
    t0=$(now)
    t_run=$(window run "$scratch/out-gui" "$pkg" 2>/dev/null)
    t1=$(now)
    t_proc=$(calc "$t1 - $t0")
}
for r in $(seq 1 "$rounds"); do
    if [ $((r % 2)) = 1 ]; then run_cli; run_gui; else run_gui; run_cli; fi
    printf 'round %d: cli %.3f s   window run %.3f s (whole program %.3f s)\n' "$r" "$t_cli" "$t_run" "$t_proc"
    best_cli=$(calc "($t_cli < $best_cli) ? $t_cli : $best_cli")
    best_run=$(calc "($t_run < $best_run) ? $t_run : $best_run")
    best_proc=$(calc "($t_proc < $best_proc) ? $t_proc : $best_proc")
done

# Both sides must have done the same job.
sed "s|$scratch/out-cli|WORK|" "$scratch/out-cli/result.log" >"$scratch/cli.log"
sed "s|$scratch/out-gui|WORK|" "$scratch/out-gui/result.log" >"$scratch/gui.log"
cmp -s "$scratch/cli.log" "$scratch/gui.log" || { echo "FAIL: the two result.log files differ"; exit 1; }
files_cli=$(find "$scratch/out-cli" -type f | wc -l)
files_gui=$(find "$scratch/out-gui" -type f | wc -l)
[ "$files_cli" = "$files_gui" ] || { echo "FAIL: $files_cli files against $files_gui"; exit 1; }

ratio=$(calc "sprintf(\"%.3f\", $best_run / $best_cli)")
ratio_proc=$(calc "sprintf(\"%.3f\", $best_proc / $best_cli)")
printf 'best: cli %.3f s, window run %.3f s, window program %.3f s\n' "$best_cli" "$best_run" "$best_proc"
echo "ratio window run / cli: $ratio (whole window program / cli: $ratio_proc); goal: at most 1.2"
if [ "$(calc "($ratio <= 1.2) ? 1 : 0")" = 1 ]; then echo "PASS"; else echo "FAIL"; exit 1; fi
