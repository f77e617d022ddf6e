#!/usr/bin/env bash
# A full round trip with the command-line tool on examples/sample.tbv:
# extract the package, edit one member, rebuild the package from result.log,
# and show that the rebuilt package holds the edit and nothing else changed.
#
# usage: scripts/demo.sh [BUILD_DIR]   (default: build; sorvane-cli is built when missing)
#        SORVANE_CLI=/usr/bin/sorvane-cli scripts/demo.sh   (an installed one)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=${SORVANE_CLI:-$build/sorvane-cli}
if [ ! -x "$cli" ]; then
    echo "== building sorvane-cli in $build"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j"$(nproc)" --target sorvane-cli
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-demo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The source is opened for reading and writing during the rebuild, so work on a copy.
mkdir "$scratch/game"
cp "$root/examples/sample.tbv" "$scratch/game/sample.tbv"
work=$scratch/work

echo "== 1. extract $scratch/game/sample.tbv into $work"
"$cli" extract --workdir "$work" "$scratch/game/sample.tbv"
echo "-- result.log:"
tr -d '\r' <"$work/result.log" | sed 's/^/   /'

echo "== 2. edit one member"
member=$work/TXT/sample_GREETING.TXT
printf 'Welcome back, traveller: the town has changed.\r\n' >"$member"
echo "   $member now reads: $(tr -d '\r' <"$member")"

echo "== 3. rebuild the package from result.log"
"$cli" insert --workdir "$work" "$work/result.log"
ls -l "$scratch/game/sample.tbv" "$work/sample.tbv" | sed 's/^/   /'

echo "== 4. take the rebuilt package apart again and compare"
check=$scratch/check
"$cli" extract --workdir "$check" "$work/sample.tbv" >/dev/null
status=0
while IFS= read -r path; do
    rel=${path#"$work"/}
    if cmp -s "$path" "$check/$rel"; then
        echo "   same     $rel"
    else
        echo "   DIFFERS  $rel"
        status=1
    fi
done < <(sed -n 's/^#Target: //p' "$work/result.log" | tr -d '\r')
echo "-- the edited member, original package against rebuilt package:"
"$cli" extract --workdir "$scratch/original" "$scratch/game/sample.tbv" >/dev/null
diff <(tr -d '\r' <"$scratch/original/TXT/sample_GREETING.TXT") <(tr -d '\r' <"$check/TXT/sample_GREETING.TXT") \
    | sed 's/^/   /' || true
cmp -s "$root/examples/sample.tbv" "$scratch/game/sample.tbv" && echo "-- the source package is unchanged"
if [ "$status" = 0 ]; then
    echo "== round trip complete: the rebuilt package holds the edited member and every other member unchanged"
fi
exit "$status"
