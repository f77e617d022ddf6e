#!/usr/bin/env bash
# Round trip of every example with the Windows sorvane-cli.exe under Wine and
# with the Linux build, side by side: extract, edit (one pixel of a frame and
# of the glyph sheet, one member, one text), check, insert; then every output
# of the two, extraction files, result logs, rebuilt package, rewritten frame
# bitmaps, font and level file, is compared byte for byte. A result log names
# files by their full paths, so those are compared with the two working roots
# and the separators made alike.
#
#   scripts/windows-roundtrip.sh LINUX_CLI WINDOWS_EXE SCRATCH_DIR
#
# Wine must be set up (WINEPREFIX); exits 1 on the first difference.
set -euo pipefail
lin_cli=$(realpath "$1")
win_exe=$(realpath "$2")
root=$(realpath -m "$3")
examples=$(cd "$(dirname "$0")/../examples" && pwd)

rm -rf "$root"
mkdir -p "$root/lin" "$root/win"
# Fresh samples, the same for both sides.
gen="$root/gen"
mkdir -p "$gen"
cp "$examples"/make_*.py "$gen/"
(cd "$gen" && for m in make_tbv.py make_tbb.py make_tbf.py make_lev.py; do /usr/bin/python3 "$m" >/dev/null; done)
# A package of member names Windows refuses or rewrites, and one in
# Windows-1252: both systems must give them the same file names.
/usr/bin/python3 - "$gen/names.tbv" <<'EOF'
import struct, sys
members = [("CH\u00c2TEAU.TXT", b"chateau"), ("A?B.TXT", b"question"), ("x.CON", b"device"),
           ("END.", b"dot"), ("NUL", b"nul")]
header = bytearray(b"NAMES-TBV\0\0" + bytes(30))
struct.pack_into("<H", header, 11, len(members))
directory, records = bytearray(), bytearray()
offset = len(header) + 8 * len(members)
for tag, (name, data) in enumerate(members, start=1):
    directory += struct.pack("<II", tag, offset + len(records))
    records += name.encode("cp1252").ljust(24, b"\0") + struct.pack("<I", len(data)) + data
open(sys.argv[1], "wb").write(bytes(header + directory + records))
EOF

# Wine's Z: drive is the Unix root.
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

failures=0
fail() {
  echo "DIFFERENT: $*"
  failures=$((failures + 1))
}

# Runs the command on both sides: "side args...", paths given relative to
# the side's root as @rel.
run_both() {
  local args=("$@") side
  for side in lin win; do
    local out=() a
    for a in "${args[@]}"; do
      if [[ $a == @* ]]; then
        if [ "$side" = lin ]; then out+=("$root/lin/${a#@}"); else out+=("$(winpath "$root/win/${a#@}")"); fi
      else
        out+=("$a")
      fi
    done
    local rc=0
    if [ "$side" = lin ]; then
      "$lin_cli" "${out[@]}" >"$root/$side.out" 2>"$root/$side.err" || rc=$?
    else
      wine "$win_exe" "${out[@]}" >"$root/$side.out" 2>"$root/$side.err" || rc=$?
    fi
    echo "$rc" >"$root/$side.rc"
  done
  if ! cmp -s "$root/lin.rc" "$root/win.rc"; then
    fail "exit codes of '${args[*]}': Linux $(cat "$root/lin.rc"), Windows $(cat "$root/win.rc")"
    cat "$root/win.out" "$root/win.err"
  fi
  return 0
}

# Text with paths made alike: the side's root, then separators. Logs keep
# their line ends (CRLF on both systems); printed result lines lose theirs,
# as Windows prints CRLF.
normalise() {
  local side=$1 file=$2 ends=${3:-keep} root_text
  if [ "$side" = lin ]; then
    root_text=$root/lin
  else
    root_text=$(winpath "$root/win")
    root_text=${root_text//\\/\\\\}
  fi
  if [ "$ends" = keep ]; then
    sed "s|$root_text|ROOT|g; s|\\\\|/|g" "$file"
  else
    sed "s|$root_text|ROOT|g; s|\\\\|/|g" "$file" | tr -d '\r'
  fi
}

# Every file below the two folders, by relative path: same names, same bytes;
# .log files compared with their paths made alike.
compare_tree() {
  local rel=$1 name
  local a="$root/lin/$rel" b="$root/win/$rel"
  if ! diff <(cd "$a" && find . -type f | LC_ALL=C sort) <(cd "$b" && find . -type f | LC_ALL=C sort) >/dev/null; then
    fail "file lists of $rel"
    diff <(cd "$a" && find . -type f | LC_ALL=C sort) <(cd "$b" && find . -type f | LC_ALL=C sort) || true
    return 0
  fi
  local count=0
  while IFS= read -r name; do
    count=$((count + 1))
    case "$name" in
    *.log | *.log.[0-9]*)
      cmp -s <(normalise lin "$a/$name") <(normalise win "$b/$name") || {
        fail "$rel/$name"
        diff <(normalise lin "$a/$name") <(normalise win "$b/$name") | head -5 || true
      }
      ;;
    *.pot | *.po)
      # A template names its working folder in a PO string, where a
      # backslash is written twice.
      cmp -s <(normalise lin <(sed 's/\\\\/\\/g' "$a/$name")) <(normalise win <(sed 's/\\\\/\\/g' "$b/$name")) || {
        fail "$rel/$name"
        diff <(normalise lin <(sed 's/\\\\/\\/g' "$a/$name")) <(normalise win <(sed 's/\\\\/\\/g' "$b/$name")) | head -5 || true
      }
      ;;
    *) cmp -s "$a/$name" "$b/$name" || fail "$rel/$name" ;;
    esac
  done < <(cd "$a" && find . -type f | LC_ALL=C sort | sed 's|^\./||')
  echo "  $rel: $count files identical"
}

compare_results() {
  cmp -s <(normalise lin "$root/lin.out" strip) <(normalise win "$root/win.out" strip) || {
    fail "result lines of $1"
    diff <(normalise lin "$root/lin.out" strip) <(normalise win "$root/win.out" strip) | head -10 || true
  }
}

for side in lin win; do
  mkdir -p "$root/$side/game"
  cp "$gen"/sample.tbv "$gen"/names.tbv "$gen"/sample_inf.tbb "$gen"/sample_cpl.tbb "$gen"/sample.tbf "$gen"/sample.act \
    "$gen"/sample.lev "$root/$side/game/"
done

# One pixel of a BMP, the same edit for both sides (made once, copied).
edit_pixel() {
  /usr/bin/python3 - "$1" <<'EOF'
import struct, sys
p = sys.argv[1]
b = bytearray(open(p, "rb").read())
off = struct.unpack_from("<I", b, 10)[0]
b[off] = (b[off] + 1) % 2
open(p, "wb").write(b)
EOF
}

echo "== packages (.tbv)"
run_both extract --workdir @tbv @game/sample.tbv @game/names.tbv
compare_results "tbv extract"
compare_tree tbv
printf 'Edited on the way to Windows.\r\n' >>"$root/lin/tbv/TXT/sample_GREETING.TXT"
cp "$root/lin/tbv/TXT/sample_GREETING.TXT" "$root/win/tbv/TXT/sample_GREETING.TXT"
run_both check --workdir @tbv @tbv/result.log
compare_results "tbv check"
run_both insert --workdir @tbv @tbv/result.log
compare_results "tbv insert"
compare_tree tbv

echo "== frame bitmaps (.tbb)"
run_both extract --workdir @tbb @game/sample_inf.tbb @game/sample_cpl.tbb
compare_results "tbb extract"
compare_tree tbb
for f in "$root/lin/tbb/sample_inf.tbb/Frame_0.bmp" "$root/lin/tbb/sample_cpl.tbb/Frame_1.bmp"; do
  edit_pixel "$f"
  cp "$f" "$root/win/${f#"$root/lin/"}"
done
run_both check --workdir @tbb @tbb/result.log
compare_results "tbb check"
run_both insert --workdir @tbb @tbb/result.log
compare_results "tbb insert"
compare_tree tbb
compare_tree game

echo "== fonts (.tbf)"
run_both extract --workdir @tbf --palette @game/sample.act @game/sample.tbf
compare_results "tbf extract"
compare_tree tbf
sheet=$(cd "$root/lin/tbf" && ls ./*.bmp | head -n 1)
edit_pixel "$root/lin/tbf/$sheet"
cp "$root/lin/tbf/$sheet" "$root/win/tbf/$sheet"
run_both check --workdir @tbf @tbf/result.log
compare_results "tbf check"
run_both insert --workdir @tbf @tbf/result.log
compare_results "tbf insert"
compare_tree tbf
compare_tree game

echo "== level files (.lev)"
run_both extract --workdir @lev @game/sample.lev
compare_results "lev extract"
compare_tree lev
# One text replaced by one of the same length, in both logs alike.
for side in lin win; do
  /usr/bin/python3 - "$root/$side/lev/result.log" <<'EOF'
import sys
p = sys.argv[1]
lines = open(p, "rb").read().split(b"\r\n")
for i, line in enumerate(lines):
    if line.startswith(b"txh ") and len(line) > 22:
        text = line[18:]
        lines[i] = line[:18] + text[::-1]
        break
open(p, "wb").write(b"\r\n".join(lines))
EOF
done
run_both check --workdir @lev @lev/result.log
compare_results "lev check"
run_both insert --workdir @lev @lev/result.log
compare_results "lev insert"
compare_tree lev
compare_tree game

if [ "$failures" -ne 0 ]; then
  echo "round trip: $failures differences between the Linux and the Windows build"
  exit 1
fi
echo "round trip: every output of the Windows build is byte-identical to the Linux build's"
