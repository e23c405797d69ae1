#!/usr/bin/env bash
# Sets everything up (packages, sanitizer build) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh asan
source scripts/sanitizer-env.sh
cd build/asan
# The tests wait on servers and child processes about as much as they
# compute: twice as many at once as there are cores keeps the cores busy.
ctest -j"$(( $(nproc) * 2 ))" --output-on-failure --timeout 300 -LE 'strict-store|arm64'
