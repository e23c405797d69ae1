#!/usr/bin/env bash
# TAB on --robot-id: with a warm cache beside the no-network start-up
# (`env get`), and with a cold cache beside one `robots --simple` call, both
# against the sandbox (default fleet, or N robots), in the same run.
# Usage: bench/complete.sh [runs] [fleet size]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-100}
fleet=${2:-}
./scripts/setup.sh release quillmere-cli quillmere-services quillmere-sandbox > /dev/null
bin="$PWD/build/release"
source scripts/sandbox.sh
start_sandbox ${fleet:+--fleet "$fleet"}
cache="$HOME/.cache/quillmere-cli"

# Mean wall time of one run in microseconds; $before runs ahead of each one
# (untimed).
measure() {
  local before=$1; shift
  local total=0 start end
  for ((i = 0; i < runs; i++)); do
    eval "$before"
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s%N)
    total=$((total + end - start))
  done
  echo $((total / runs / 1000))
}
row() { printf '%-44s %8s us%s\n' "$1" "$2" "${3:+  $3}"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

echo "robots on the gateway: $("$bin/quillmere-cli" robots --simple | wc -l)"
startup=$(measure : "$bin/quillmere-cli" env get)
"$bin/quillmere-cli" __complete robot ping -r "" > /dev/null
warm=$(measure : "$bin/quillmere-cli" __complete robot ping -r "")
row "quillmere-cli env get (no network)" "$startup"
row "TAB on -r, warm cache" "$warm" "$(ratio "$warm" "$startup") env get (goal <= 2x)"
simple=$(measure : "$bin/quillmere-cli" robots --simple)
cold=$(measure 'rm -rf "$cache"' "$bin/quillmere-cli" __complete robot ping -r "")
row "quillmere-cli robots --simple" "$simple"
row "TAB on -r, cold cache" "$cold" "$(ratio "$cold" "$simple") robots --simple (goal <= 1.2x)"
