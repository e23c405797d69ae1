#!/usr/bin/env bash
# The soak: the tool's commands at once, for a set time, against the sandbox
# platform and a private MariaDB through fault-injecting proxies, every
# operation checked (bench/soak/soak.py). Prints a table of operations,
# faults, outcomes, times and peak memory; breaches are kept with their
# reproducers in the output folder. The sanitizer build by default: a
# memory error then ends its run with a report the soak counts as a breach.
# Usage: bench/soak.sh [asan|release] [--minutes N] [--seed N] [--rate R] [--out DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=asan
case "${1:-}" in asan|release) build=$1; shift ;; esac
./scripts/setup.sh "$build" quillmere-cli quillmere-services quillmere-sandbox fernhold-hardware > /dev/null
source scripts/sanitizer-env.sh
exec /usr/bin/python3 bench/soak/soak.py --build "build/$build" "$@"
