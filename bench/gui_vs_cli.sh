#!/usr/bin/env bash
# A run through the window against the command-line run of the same job: one
# generated package of 50,000 members extracted by sorvane-cli, by the window
# program (bench/gui_run: QApplication and the real TMainForm shown, started
# with its command line to run the job and quit: its dialogs answered, the
# package added, Process pressed) and by the floor (bench/floor.c). Timing
# and the comparison of the outputs as in common.sh. The goal is judged on
# the whole window program, Qt's start and end included, against the whole
# command-line program; the window's run alone (Process pressed until the run
# ends, as gui_run reports it) is shown as well.
#
# usage: bench/gui_vs_cli.sh [BUILD_DIR] [ROUNDS]   (default: build, 9;
#        MEMBERS=n, default 50000)
# Set XVFB=1 to run the window under a real X server (Xvfb on display
# $DISPLAY_NUMBER, default 96, started once for the whole run) instead of the
# offscreen platform.
set -euo pipefail
source "$(dirname "$0")/common.sh"
rounds=${2:-$rounds}
members=${MEMBERS:-50000}
gui=$build/gui_run
need "$cli" "$gui"

if [ "${XVFB:-0}" = 1 ]; then
    display=:${DISPLAY_NUMBER:-96}
    Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null; rm -rf "$scratch"' EXIT
    sleep 1
    window() { DISPLAY=$display QT_QPA_PLATFORM=xcb "$gui" "$@"; }
    platform="xcb under Xvfb $display"
else
    window() { QT_QPA_PLATFORM=offscreen "$gui" "$@"; }
    platform="offscreen"
fi

pkg=$scratch/big.tbv
"$gui" make-package "$members" "$pkg"
echo "package: $members members, $(stat -c %s "$pkg") bytes; window platform: $platform"

run_times=""
cli_prep() { rm -rf "$scratch/out-cli"; }
cli() { "$cli" extract --workdir "$scratch/out-cli" "$pkg" >/dev/null; }
window_program_prep() { rm -rf "$scratch/out-gui"; }
window_program() { run_times+=" $(window run "$scratch/out-gui" "$pkg" 2>/dev/null)"; }
floor_prep() { rm -rf "$scratch/out-floor"; }
floor() { "$floor" extract "$pkg" "$scratch/out-floor"; }
# The sides must have done the same job: the same log and the same files.
same_job() {
    sed "s|$scratch/out-cli|WORK|" "$scratch/out-cli/result.log" >"$scratch/cli.log"
    sed "s|$scratch/out-gui|WORK|" "$scratch/out-gui/result.log" >"$scratch/gui.log"
    cmp -s "$scratch/cli.log" "$scratch/gui.log" &&
        diff -r -x result.log "$scratch/out-cli" "$scratch/out-gui" >/dev/null &&
        diff -r -x result.log "$scratch/out-cli" "$scratch/out-floor" >/dev/null
}

compare_sides "extraction of $members members, whole programs" same_job window_program cli floor
summarize "the same rounds, the window's run alone" window_run cli "$run_times" "${wall_times[cli]}"
goal "whole window program / whole cli" "${ratio_to[cli]}" "<=" 1.1
finish
