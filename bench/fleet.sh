#!/usr/bin/env bash
# `robots` at fleet scale: tool CPU (user+sys) and peak RSS for 1,000,
# 10,000 and 50,000 robots on the sandbox's gateway, beside a bare C++ gRPC
# client that only fetches and decodes the same answer, in the same run.
# Usage: bench/fleet.sh [sizes...]
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("${@:-1000 10000 50000}")
[ $# -gt 0 ] || sizes=(1000 10000 50000)
./scripts/setup.sh release quillmere-cli quillmere-services quillmere-sandbox bench_bare_client > /dev/null
bin="$PWD/build/release"
source scripts/sandbox.sh
measure() {
  local label=$1; shift
  local best=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%U %S %M" -o "$work/t" "$@" > /dev/null
    read -r u s m < "$work/t"
    cpu=$(echo "($u + $s) * 1000" | bc)
    if [ -z "$best" ] || [ "$(echo "$cpu < $best" | bc)" = 1 ]; then best=$cpu; rss=$m; fi
  done
  printf '  %-34s cpu %6.0f ms  rss %6.1f MiB\n' "$label" "$best" "$(echo "$rss / 1024" | bc -l)"
}
for n in "${sizes[@]}"; do
  start_sandbox --fleet "$n"
  port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["ports"]["TESTING"])' "$work/sb/ports.json")
  echo "$n robots (answer of $("$bin/quillmere-cli" robots | wc -c) bytes printed)"
  measure "bare client: fetch + decode" "$bin/bench/bench_bare_client" "localhost:$port" "$work/sb/ca.pem" robots
  measure "quillmere-cli robots" "$bin/quillmere-cli" robots
  measure "quillmere-cli robots --simple" "$bin/quillmere-cli" robots --simple
  stop_sandbox
done
