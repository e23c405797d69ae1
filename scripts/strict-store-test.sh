#!/usr/bin/env bash
# The object and map end-to-end tests against a strict store: a single-node
# Ceph gateway (scripts/strict-store.sh) brought up from nothing in the build
# folder, the tests run, the store stopped. Sets up like the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh asan
./scripts/strict-store.sh install
source scripts/sanitizer-env.sh
cd build/asan
ctest -L strict-store -j3 --output-on-failure --timeout 600
