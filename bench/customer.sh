#!/usr/bin/env bash
# customer zone list and customer map list against the sandbox: wall time and
# the tool's own CPU time per call, beside two references measured in the same
# run (a C++ hello world, and the tool's env get, which loads no gRPC); then
# the boxed table printer alone on 10,000 rows of 8 columns, compiled as the
# build folder compiles the tool (bench_table).
# Usage: bench/customer.sh [runs] [build dir]   (default 50, build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-50}
build=${2:-build/release}
[ -f "$build/build.ninja" ] || ./scripts/setup.sh release >/dev/null
cmake --build "$build" -j2 --target quillmere-cli quillmere-services quillmere-sandbox bench_table \
  >/dev/null
cli=$build/quillmere-cli
bin=$build
source scripts/sandbox.sh
export ASAN_OPTIONS=detect_leaks=0

start_sandbox

printf '#include <cstdio>\nint main(){std::puts("hello");}\n' > "$work/hello.cpp"
g++ -O2 -o "$work/hello" "$work/hello.cpp"

# Mean wall and CPU (user + system of the child) per run, in milliseconds.
measure() {
  local label=$1
  shift
  "$@" >/dev/null 2>&1 || { echo "$label failed" >&2; "$@" >&2 || true; exit 1; }
  local t
  t=$( { /usr/bin/time -f '%e %U %S' bash -c '
        for ((i = 0; i < '"$runs"'; i++)); do "$@" >/dev/null 2>&1; done' _ "$@"; } 2>&1 | tail -1)
  awk -v t="$t" -v n="$runs" -v l="$label" 'BEGIN {
        split(t, a, " "); printf "%-34s wall %7.2f ms   cpu %7.2f ms\n", l, a[1] * 1000 / n, (a[2] + a[3]) * 1000 / n }'
}

echo "per call, mean of $runs runs ($build):"
measure "hello world (C++)" "$work/hello"
measure "quillmere-cli env get" "$cli" env get
measure "quillmere-cli customer zone list" "$cli" customer zone list
measure "quillmere-cli customer map list" "$cli" customer map list

"$build/bench/bench_table" 20
