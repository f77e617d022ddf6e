#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the core tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the tests of
# work on several threads under ThreadSanitizer, then short fuzz
# runs, then a packager's Release build made into the Debian package, which is
# checked with lintian, installed, used and removed. Warnings are errors here
# (SORVANE_DEVELOPER).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_DEVELOPER=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs") | tee build/ctest.log

echo "== sanitizer build and test"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSORVANE_DEVELOPER=ON -DSORVANE_SANITIZE=ON -DSORVANE_GUI=OFF -DSORVANE_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest --output-on-failure -j"$jobs") | tee build-asan/ctest.log

# The tests that make files on worker threads, under ThreadSanitizer: any
# race report fails them.
echo "== thread sanitizer build and test"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_DEVELOPER=ON -DSORVANE_SANITIZE_THREADS=ON -DSORVANE_GUI=OFF \
  -DSORVANE_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target sorvane-tests sorvane-cli
TSAN_OPTIONS="halt_on_error=1 exitcode=66" build-tsan/sorvane-tests --gtest_brief=1 \
  --gtest_filter='ParallelFiles.*:ExtractTBV.*:TbbExtract.*:EditedFrames.*:BothKinds/*:TbbCli.*:RunWording.*' | tee build-tsan/tests.log

# Short fuzz runs of the readers of outside bytes under the sanitizers, when
# clang is present; any crash, leak or disagreement fails the test command
# and leaves the input in build-fuzz/artifacts.
if command -v clang++ >/dev/null 2>&1; then
  echo "== fuzz (20 s per target)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_DEVELOPER=ON -DSORVANE_FUZZ=ON \
    -DSORVANE_GUI=OFF -DSORVANE_TESTS=OFF -DSORVANE_BENCH=OFF >/dev/null
  targets=$(cd fuzz && ls fuzz_*.cpp | sed 's/^fuzz_\(.*\)\.cpp$/\1/')
  cmake --build build-fuzz -j"$jobs" --target $(printf 'fuzz_%s ' $targets)
  rm -rf build-fuzz/seeds
  /usr/bin/python3 fuzz/make_seeds.py build-fuzz/seeds
  mkdir -p build-fuzz/artifacts
  for target in $targets; do
    mkdir -p "build-fuzz/corpus/$target" "build-fuzz/seeds/$target"
    if ! "build-fuzz/fuzz_$target" -max_total_time=20 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="build-fuzz/artifacts/$target-" "build-fuzz/corpus/$target" "build-fuzz/seeds/$target" \
        2>"build-fuzz/fuzz_$target.log"; then
      tail -n 40 "build-fuzz/fuzz_$target.log"
      echo "fuzz_$target: failing input kept in build-fuzz/artifacts" >&2
      exit 1
    fi
  done
fi

# A packager's build: Release, with the flags Debian's tools give (hardening
# included), tests left out, no warnings as errors (a packager sets none).
# It is the build the package is made from.
echo "== release build"
buildflags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
CXXFLAGS="$(buildflags CPPFLAGS) $(buildflags CXXFLAGS)" LDFLAGS="$(buildflags LDFLAGS)" \
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DSORVANE_DEVELOPER=OFF \
  -DSORVANE_TESTS=OFF -DSORVANE_BENCH=OFF >/dev/null
cmake --build build-release -j"$jobs"

# The Debian package: lintian finds nothing (or what an override explains),
# and once installed the programs run from any folder and do a round trip.
echo "== package"
rm -f build-release/sorvane_*.deb
(cd build-release && cpack -G DEB >/dev/null)
deb=$(ls build-release/sorvane_*.deb)
lintian --fail-on error,warning "$deb"
appstreamcli validate --no-net --pedantic build-release/packaging/*.metainfo.xml
desktop-file-validate resources/sorvane.desktop
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --reinstall "./$deb" >/dev/null
(cd / && sorvane-cli --version && sorvane --version && man -w sorvane-cli >/dev/null)
SORVANE_CLI=/usr/bin/sorvane-cli scripts/demo.sh >build-release/demo.log || { cat build-release/demo.log; exit 1; }
tail -n 1 build-release/demo.log
DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq sorvane >/dev/null

# Windows: sorvane-cli.exe and the core tests cross-built with MinGW-w64 and
# run under Wine, the examples' round trip compared with the Linux build, and
# the zip. Skipped with a message where MinGW-w64 or Wine cannot be installed.
echo "== Windows (cross-build, tests under Wine)"
scripts/test-windows.sh build

# One closing line for the test runs (a failing one has stopped the command).
count() { sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$1" | tail -n 1; }
read -r total1 failed1 < <(count build/ctest.log)
read -r total2 failed2 < <(count build-asan/ctest.log)
threads=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' build-tsan/tests.log | tail -n 1)
echo "tests: $((total1 + total2 + ${threads:-0} - failed1 - failed2)) passed, $((failed1 + failed2)) failed"
