#!/usr/bin/env bash
# Fixed cost of a command that calls one service (`config file list`,
# `ota channel-list`) against the sandbox, beside a bare C++ gRPC client
# making the same TLS call, in the same run: mean wall time per call and
# peak RSS; and the same command with the request trace on
# (QUILLMERE_DEBUG=api, its lines discarded). Usage: bench/service_call.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-50}
./scripts/setup.sh release quillmere-cli quillmere-services quillmere-sandbox bench_bare_client > /dev/null
bin="$PWD/build/release"
source scripts/sandbox.sh
start_sandbox
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["ports"]["TESTING"])' "$work/sb/ports.json")

measure() {
  local label=$1; shift
  "$@" > /dev/null 2>&1  # warm the page cache
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" > /dev/null 2>&1; done
  end=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/rss" "$@" > /dev/null 2>&1
  printf '%-32s %7.2f ms  rss %6.1f MiB\n' "$label" "$(echo "($end - $start) / $runs / 1000000" | bc -l)" \
    "$(echo "$(cat "$work/rss") / 1024" | bc -l)"
}
measure "bare gRPC client (reference)" "$bin/bench/bench_bare_client" "localhost:$port" "$work/sb/ca.pem"
measure "quillmere-cli config file list" "$bin/quillmere-cli" config file list
measure "quillmere-cli ota channel-list" "$bin/quillmere-cli" ota channel-list
measure "config file list, traced" env QUILLMERE_DEBUG=api "$bin/quillmere-cli" config file list
echo "libraries mapped by the service library: $(ldd "$bin/libquillmere-services.so" | wc -l)"
