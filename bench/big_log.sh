#!/usr/bin/env bash
# Peak memory and time of checking and inserting a log of about 1 GiB: one
# level block of COUNT txh lines (default 10,000,000), with the record of an
# extraction beside it (bench/make_big_log.py). Goal: the peak resident
# memory of check and of insert at most 64 MiB above the program's own start
# (sorvane-cli --version). With OLD_CLI=path/to/an/earlier/sorvane-cli the
# same is measured for that build and both are timed against each other
# (order alternating, the level files they write compared).
#
# usage: [OLD_CLI=...] [COUNT=n] [ROUNDS=n] bench/big_log.sh [BUILD_DIR]   (ROUNDS default 3)
set -euo pipefail
ROUNDS=${ROUNDS:-3}
source "$(dirname "$0")/common.sh"
need "$cli"
old=${OLD_CLI:-}
[ -z "$old" ] || need "$old"
count=${COUNT:-10000000}

w=$scratch/w
/usr/bin/python3 "$root/bench/make_big_log.py" "$w" "$count"
cp "$w/big.lev.sorvane" "$scratch/record"
printf 'log: %s bytes, %s txh lines; level file %s bytes\n' "$(stat -c %s "$w/edit.log")" "$count" "$(stat -c %s "$w/big.lev")"

start_kib=$( { /usr/bin/time -f %M "$cli" --version >/dev/null; } 2>&1 | tail -1)
echo "start-up peak resident memory: $start_kib KiB"

declare -A rss
# One run of a tool with its peak resident memory added to rss[SIDE]; a run
# that fails ends the benchmark.
measured() {
    local side=$1
    shift
    /usr/bin/time -f %M -o "$scratch/rss" "$@" >"$scratch/out.$side" 2>&1 ||
        { echo "$side failed:"; tail -5 "$scratch/out.$side"; exit 1; }
    rss[$side]+=" $(tail -1 "$scratch/rss")"
}
# Each insert starts from the file as extracted and the record as extracted.
restore() { cp "$w/big.lev.original" "$w/big.lev" && cp "$scratch/record" "$w/big.lev.sorvane"; }

new_check() { measured new_check "$cli" check --workdir "$w" "$w/edit.log"; }
new_insert_prep() { restore; }
new_insert() { measured new_insert "$cli" insert --workdir "$w" "$w/edit.log"; cp "$w/big.lev" "$scratch/new.lev"; }
old_check() { measured old_check "$old" check --workdir "$w" "$w/edit.log"; }
old_insert_prep() { restore; }
old_insert() { measured old_insert "$old" insert --workdir "$w" "$w/edit.log"; cp "$w/big.lev" "$scratch/old.lev"; }
checked() { grep -q "Check complete: the replay would succeed." "$scratch/out.new_check"; }
same() { cmp -s "$scratch/new.lev" "$scratch/old.lev"; }

median_of() { printf '%s\n' $1 | sort -n | awk '{v[NR]=$1} END{print (NR%2)?v[(NR+1)/2]:int((v[NR/2]+v[NR/2+1])/2)}'; }

if [ -n "$old" ]; then
    compare "check, this build vs OLD_CLI" new_check old_check checked
    compare "insert, this build vs OLD_CLI" new_insert old_insert same
else
    compare_sides "check" checked new_check
    compare_sides "insert" true new_insert
fi
for side in new_check new_insert ${old:+old_check old_insert}; do
    printf '  peak resident memory %-10s median %s KiB (rounds:%s)\n' "$side" "$(median_of "${rss[$side]}")" "${rss[$side]}"
done
grep -o "$count ranges: .\{0,60\}" "$scratch/out.new_check" | head -1 | sed 's/^/  note: /'
goal "check peak KiB above start-up" $(( $(median_of "${rss[new_check]}") - start_kib )) "<=" 65536
goal "insert peak KiB above start-up" $(( $(median_of "${rss[new_insert]}") - start_kib )) "<=" 65536
finish
