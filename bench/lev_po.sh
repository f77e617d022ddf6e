#!/usr/bin/env bash
# Translations as PO files against txh lines, on a generated level file of
# 64 MiB of random bytes holding 100,000 texts (bench/make_lev_texts.py):
#
#   1. template writing: `sorvane-cli extract` of this build (result.log,
#      the record, the copy of the file as extracted and texts.pot) against
#      the same extraction with SORVANE_BENCH_NO_TEMPLATE=1, which leaves
#      texts.pot out (read by the level extractor for this benchmark only).
#      Check: the txh lines of both result.logs are the same.
#   2. insertion: `sorvane-cli insert fr.po` against `sorvane-cli insert
#      result.log` holding the same translations as txh lines, each in a
#      working folder of its own. Check: both level files byte-identical.
#   3. the PO side alone: bench/po_convert turns fr.po into its txh lines and
#      only counts them (what insertion holds of a translation once the log
#      reaches the interpreter as a stream of lines); its time and peak memory.
#
# Timing as in common.sh. Peak memory of the extraction and of the PO
# insertion comes from /usr/bin/time -v; both must stay within 64 MiB.
#
# usage: bench/lev_po.sh [BUILD_DIR]   (default: build; ROUNDS=n, default 5;
#        MIB=n and TEXTS=n set the file, default 64 and 100000)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need "$cli" "$build/po_convert"

mib=${MIB:-64}
texts=${TEXTS:-100000}
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
python3 "$root/bench/make_lev_texts.py" "$scratch/game.lev" "$scratch/placed.txt" "$mib" "$texts"
mkdir -p "$scratch/a" "$scratch/b" "$scratch/base"
cp "$scratch/game.lev" "$scratch/a/game.lev"
cp "$scratch/game.lev" "$scratch/b/game.lev"

# ---- 1. template writing ----
template_prep() { rm -f "$scratch/work/result.log" "$scratch/work/texts.pot"; }
template() { "$cli" extract --workdir "$scratch/work" "$scratch/game.lev" >/dev/null; }
base_prep() { rm -f "$scratch/base/result.log" "$scratch/base/texts.pot"; }
base() { SORVANE_BENCH_NO_TEMPLATE=1 "$cli" extract --workdir "$scratch/base" "$scratch/game.lev" >/dev/null; }
same_txh() {
    local n
    n=$(grep -c '^msgctxt ' "$scratch/work/texts.pot")
    echo "  entries in texts.pot: $n; txh lines: $(grep -c '^txh ' "$scratch/work/result.log")"
    [ ! -e "$scratch/base/texts.pot" ] || return 1
    cmp -s <(grep '^txh ' "$scratch/work/result.log") <(grep '^txh ' "$scratch/base/result.log")
}
compare "extraction with texts.pot vs without, $mib MiB, $texts texts" template base same_txh
goal "extraction with template / without" "$ratio" "<=" 1.5

# ---- 2. insertion: PO against txh ----
"$cli" extract --workdir "$scratch/a/work" "$scratch/a/game.lev" >/dev/null
"$cli" extract --workdir "$scratch/b/work" "$scratch/b/game.lev" >/dev/null
# The same translation both ways: every text's words in reverse order, one
# word added; as UTF-8 in fr.po, as Windows-1252 in b's result.log.
python3 - "$scratch" <<'PY'
import re, sys
folder = sys.argv[1]
def translate(text):
    return " ".join(reversed(text.split(" "))) + " fin"
pot = open(folder + "/a/work/texts.pot", encoding="utf-8").read()
out = []
for block in pot.split("\n\n"):
    m = re.search(r'^msgid "(.*)"$', block, re.M)
    if "msgctxt" in block and m:
        block = block.replace('msgstr ""', 'msgstr "%s"' % translate(m.group(1)))
    out.append(block)
open(folder + "/a/work/fr.po", "w", encoding="utf-8").write("\n\n".join(out))
lines = open(folder + "/b/work/result.log", "rb").read().split(b"\r\n")
for i, line in enumerate(lines):
    if line.startswith(b"txh "):
        text = line[18:].decode("cp1252")
        lines[i] = line[:18] + translate(text).encode("cp1252")
open(folder + "/b/work/result.log", "wb").write(b"\r\n".join(lines))
PY
po() { "$cli" insert --workdir "$scratch/a/work" "$scratch/a/work/fr.po" >/dev/null 2>&1; }
txh() { "$cli" insert --workdir "$scratch/b/work" "$scratch/b/work/result.log" >/dev/null 2>&1; }
same_level() {
    cmp -s "$scratch/a/game.lev" "$scratch/b/game.lev" || return 1
    cmp -s "$scratch/a/game.lev" "$scratch/game.lev" && return 1  # something was translated
    echo "  both level files byte-identical, $(stat -c %s "$scratch/a/game.lev") bytes"
}
compare "insertion of $texts translations: fr.po vs result.log" po txh same_level
goal "PO insertion / txh insertion" "$ratio" "<=" 1.5

peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/{print $2}'; }
echo "peak memory (maximum resident set, KiB):"
extract_kib=$(peak "$cli" extract --workdir "$scratch/work" "$scratch/game.lev")
base_kib=$(SORVANE_BENCH_NO_TEMPLATE=1 peak "$cli" extract --workdir "$scratch/base" "$scratch/game.lev")
po_kib=$(peak "$cli" insert --workdir "$scratch/a/work" "$scratch/a/work/fr.po")
txh_kib=$(peak "$cli" insert --workdir "$scratch/b/work" "$scratch/b/work/result.log")
printf '  extraction with texts.pot %8s   without %8s   PO insertion %8s   txh insertion %8s\n' \
    "$extract_kib" "$base_kib" "$po_kib" "$txh_kib"
goal "extraction peak memory (MiB)" "$(awk -v k="$extract_kib" 'BEGIN{printf "%.1f", k/1024}')" "<=" 64
goal "PO insertion peak memory (MiB)" "$(awk -v k="$po_kib" 'BEGIN{printf "%.1f", k/1024}')" "<=" 64

# ---- 3. the PO side alone ----
convert_kib=$(peak "$build/po_convert" "$scratch/a/work/fr.po")
t0=$EPOCHREALTIME
"$build/po_convert" "$scratch/a/work/fr.po" | sed 's/^/  po_convert: /'
t1=$EPOCHREALTIME
echo "  PO reading and conversion alone: $(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.3f", b-a}') s, peak $convert_kib KiB"
goal "PO conversion alone, peak memory (MiB)" "$(awk -v k="$convert_kib" 'BEGIN{printf "%.1f", k/1024}')" "<=" 64
finish
