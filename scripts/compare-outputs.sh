#!/bin/sh
# Runs extraction, an edit, insertion, a check and a second insertion on every
# example file with one sorvane-cli and stores what came out (files, result
# logs, rewritten game files, messages, exit codes) under OUT, so that the
# outputs of two builds can be compared byte for byte:
#
#   scripts/compare-outputs.sh build-base/sorvane-cli /tmp/out-base
#   scripts/compare-outputs.sh build/sorvane-cli /tmp/out-new
#   diff -r /tmp/out-base /tmp/out-new && echo identical
#
# The runs happen in one fixed folder (ROOT, default /tmp/sorvane-compare),
# since result logs hold absolute paths; it is emptied first.
set -eu
[ $# -eq 2 ] || { echo "usage: $0 SORVANE_CLI OUT" >&2; exit 2; }
cli=$(realpath "$1")
out=$2
here=$(cd "$(dirname "$0")/.." && pwd)
root=${ROOT:-/tmp/sorvane-compare}
rm -rf "$root" "$out"
mkdir -p "$root/gen" "$out"

cp "$here"/examples/make_*.py "$root/gen/"
(cd "$root/gen" && for s in make_*.py; do python3 "$s" >/dev/null; done)

# One command; its output and exit code are kept as step files.
step() {
    name=$1
    shift
    set +e
    "$@" >"$root/$name.out" 2>"$root/$name.err"
    echo $? >"$root/$name.rc"
    set -e
}

# A deterministic edit of every file the first target lines name: the
# middle byte of each file is changed, a BMP's pixel data only.
edit_targets() {
    python3 - "$1" <<'PY'
import sys
edited = 0
for line in open(sys.argv[1], encoding="latin-1").read().splitlines():
    if not line.startswith("#Target") or line.endswith("NULL"):
        continue
    path = line.split(":", 1)[1].lstrip(" ")
    data = bytearray(open(path, "rb").read())
    start = int.from_bytes(data[10:14], "little") if path.lower().endswith(".bmp") else 0
    if len(data) <= start:
        continue
    at = start + (len(data) - start) // 2
    data[at] ^= 0x01
    open(path, "wb").write(data)
    edited += 1
    if edited == 2:
        break
PY
}

for sample in sample.tbv sample_inf.tbb sample_cpl.tbb sample.tbf sample.lev; do
    case=$root/$sample
    mkdir -p "$case/game"
    cp "$root/gen/$sample" "$case/game/"
    extra=
    [ "$sample" = sample.tbf ] && extra="--palette $root/gen/sample.act"
    # shellcheck disable=SC2086
    step "$sample.extract" "$cli" extract --workdir "$case/work" $extra "$case/game/$sample"
    [ -f "$case/work/result.log" ] && edit_targets "$case/work/result.log"
    if [ "$sample" = sample.lev ]; then
        # Level texts: the hand-written log of the example replaces them.
        sed "s|sample.lev|$case/game/sample.lev|" "$root/gen/sample_lev.log" >"$case/work/edit.log"
        step "$sample.check" "$cli" check --workdir "$case/work" "$case/work/edit.log"
        step "$sample.insert" "$cli" insert --workdir "$case/work" "$case/work/edit.log"
    else
        step "$sample.check" "$cli" check --workdir "$case/work" "$case/work/result.log"
        step "$sample.insert" "$cli" insert --workdir "$case/work" "$case/work/result.log"
        # Extracted again from the rewritten file, then put back unchanged.
        step "$sample.extract2" "$cli" extract --workdir "$case/again" $extra "$case/game/$sample"
        step "$sample.insert2" "$cli" insert --workdir "$case/again" "$case/again/result.log"
    fi
done

# A project list of two logs in one replay.
printf '%s\n%s\n' "$root/sample.tbv/work/result.log" "$root/sample_inf.tbb/again/result.log" >"$root/both.lst"
step both.check "$cli" check --workdir "$root/sample.tbv/work" "$root/both.lst"

rm -rf "$root/gen"/*.py
cp -a "$root/." "$out/"
