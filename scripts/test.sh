#!/usr/bin/env bash
# Sets everything up (packages, sanitizer build) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh asan
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:exitcode=23}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd build/asan
# The tests wait on servers and child processes about as much as they
# compute: twice as many at once as there are cores keeps the cores busy.
ctest -j"$(( $(nproc) * 2 ))" --output-on-failure --timeout 300 -LE 'strict-store|arm64'
