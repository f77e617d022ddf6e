#!/usr/bin/env bash
# A run through the window against the command-line run of the same job: one
# generated package of 50,000 members extracted by sorvane-cli and by the real
# window (bench/gui_run: TMainForm shown, its dialogs answered, Process pressed).
# Timing and the comparison of both outputs as in common.sh. The goal is
# judged on the window's run (Process pressed until the run ends, as gui_run
# reports it) against the whole command-line program; the whole window
# program, Qt's start included, is shown as well.
#
# usage: bench/gui_vs_cli.sh [BUILD_DIR] [ROUNDS]   (default: build, 5;
#        MEMBERS=n, default 50000)
# Set XVFB=1 to run the window under a real X server (xvfb-run) instead of
# the offscreen platform.
set -euo pipefail
source "$(dirname "$0")/common.sh"
rounds=${2:-$rounds}
members=${MEMBERS:-50000}
gui=$build/gui_run
need "$cli" "$gui"

if [ "${XVFB:-0}" = 1 ]; then
    window() { xvfb-run -a -s "-screen 0 1024x768x24" "$gui" "$@"; }
    platform="xcb under Xvfb"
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
# Both sides must have done the same job: the same log and the same files.
same_job() {
    sed "s|$scratch/out-cli|WORK|" "$scratch/out-cli/result.log" >"$scratch/cli.log"
    sed "s|$scratch/out-gui|WORK|" "$scratch/out-gui/result.log" >"$scratch/gui.log"
    cmp -s "$scratch/cli.log" "$scratch/gui.log" &&
        diff -r -x result.log "$scratch/out-cli" "$scratch/out-gui" >/dev/null
}

compare "extraction of $members members, whole programs" window_program cli same_job
summarize "the same rounds, the window's run alone" window_run cli "$run_times" "$last_times_b"
goal "window run / cli" "$ratio" "<=" 1.1
finish
