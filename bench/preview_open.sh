#!/bin/bash
# Opening the frame preview of a 20,000-frame file (goal: under a second),
# beside decoding all its frames. Usage: bench/preview_open.sh [BUILD]
source "$(dirname "$0")/common.sh"
need "$build/preview_open"
out=$(QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/preview_open" "$rounds") || { echo "$out"; exit 1; }
grep -E '^(file|check)' <<<"$out"
summarize "Preview of 20,000 frames" open decode-all "$(awk '$1=="open"{print $2}' <<<"$out")" \
    "$(awk '$1=="decode-all"{print $2}' <<<"$out")"
goal "preview opens (median, s)" "$median_a" "<=" 1.0
finish
