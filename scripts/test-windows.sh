#!/usr/bin/env bash
# The Windows stage: cross-builds the core, sorvane-cli.exe and the core
# tests with MinGW-w64, runs the tests under Wine in a fresh prefix, runs the
# round trip of every example with the .exe against the Linux build
# (scripts/windows-roundtrip.sh) and makes the zip of the .exe.
#
#   scripts/test-windows.sh [LINUX_BUILD_DIR]   (default: build; JOBS=n parallel
#                                               build jobs, default: all cores)
#
# Skipped, with a message and exit status 0, where MinGW-w64 or Wine is
# missing and cannot be installed. Google Test for Windows is built once from
# Debian's sources into build-win-deps/ (or $SORVANE_WIN_DEPS) and reused.
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=${1:-build}
jobs=${JOBS:-$(nproc)}
start=$(date +%s)

packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine googletest zip)
if ! scripts/setup.sh --no-prompt "${packages[@]}"; then
  echo "Windows stage skipped: ${packages[*]} cannot all be installed here."
  exit 0
fi

toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
deps=${SORVANE_WIN_DEPS:-$PWD/build-win-deps}
if [ ! -f "$deps/gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "-- Google Test for Windows"
  cmake -S /usr/src/googletest -B "$deps/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps/gtest" >/dev/null
  cmake --build "$deps/gtest-build" -j"$jobs" >/dev/null
  cmake --install "$deps/gtest-build" >/dev/null
fi

echo "-- cross-build: core, sorvane-cli.exe, core tests"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
  -DSORVANE_GUI=OFF -DSORVANE_BENCH=OFF -DSORVANE_FUZZ=OFF -DGTest_DIR="$deps/gtest/lib/cmake/GTest" >/dev/null
cmake --build build-win -j"$jobs" --target sorvane-cli sorvane-tests
echo "sorvane-cli.exe: $(stat -c %s build-win/sorvane-cli.exe) bytes, needs: $(x86_64-w64-mingw32-objdump -p \
  build-win/sorvane-cli.exe | sed -n 's/^\tDLL Name: //p' | tr '\n' ' ')"

echo "-- Wine: a fresh prefix"
WINEPREFIX=$(mktemp -d /tmp/sorvane-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
wineboot --init >/dev/null 2>&1
wineserver -w

echo "-- core tests under Wine"
status=0
wine build-win/sorvane-tests.exe >build-win/tests.log 2>&1 || status=$?
tr -d '\r' <build-win/tests.log >build-win/tests.txt
# The summary, then each skipped test with its reason (gtest prints the
# reason on the line after "Skipped").
grep -E '^\[==========\] .* ran|^\[  PASSED  \]|^\[  SKIPPED \] [0-9]|^\[  FAILED  \] [0-9]' build-win/tests.txt || true
awk '/: Skipped$/ {getline reason; getline name; sub(/^\[  SKIPPED \] /, "", name); sub(/ \(.*/, "", name);
  print "  skipped " name ": " reason}' build-win/tests.txt
if [ "$status" -ne 0 ]; then
  grep -B 30 -E '^\[  FAILED  \]' build-win/tests.txt | head -150
  echo "Windows tests failed"
  exit 1
fi

echo "-- round trip of the examples: sorvane-cli.exe against $linux_build/sorvane-cli"
if [ ! -x "$linux_build/sorvane-cli" ]; then
  cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$linux_build" -j"$jobs" --target sorvane-cli
fi
scripts/windows-roundtrip.sh "$linux_build/sorvane-cli" build-win/sorvane-cli.exe build-win/roundtrip

echo "-- release zip"
scripts/package-windows.sh build-win

echo "Windows stage: $(( $(date +%s) - start )) s"
