#!/usr/bin/env bash
# Makes BUILD_DIR/sorvane-cli-windows-x86_64.zip: the cross-built
# sorvane-cli.exe (stripped) and a short README, both in one folder.
#
#   scripts/package-windows.sh [BUILD_DIR]   (default: build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-win}")
name=sorvane-cli-windows-x86_64
stage="$build/$name"
rm -rf "$stage" "$build/$name.zip"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/sorvane-cli.exe" "$build/sorvane-cli.exe"
# Notepad and every other Windows editor read CRLF.
sed 's/$/\r/' resources/windows/README.txt >"$stage/README.txt"
(cd "$build" && zip -q -X -r "$name.zip" "$name")
rm -rf "$stage"
echo "$build/$name.zip: $(stat -c %s "$build/$name.zip") bytes"
