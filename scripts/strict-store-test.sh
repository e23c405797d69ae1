#!/usr/bin/env bash
# The object and map end-to-end tests against a strict store: a single-node
# Ceph gateway (scripts/strict-store.sh) brought up from nothing in the build
# folder, the tests run, the store stopped. Sets up like the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh asan
./scripts/strict-store.sh install
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:exitcode=23}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd build/asan
ctest -L strict-store -j3 --output-on-failure --timeout 600
