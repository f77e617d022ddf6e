# Set-up shared by the benchmark scripts, sourced by them with their own
# arguments: $1 is the build folder (default: build). Gives root, build, cli,
# a scratch folder removed on exit, and small timing helpers.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
cli=$build/sorvane-cli
[ -x "$cli" ] || { echo "build sorvane-cli first (cmake --build $build --target sorvane-cli)"; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sorvane-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN{print b-a}'; }
least() { awk -v a="$1" -v b="$2" 'BEGIN{print (b<a)?b:a}'; }
