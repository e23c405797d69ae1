#!/usr/bin/env bash
# `robots` at fleet scale: tool CPU (user+sys) and peak RSS for 1,000,
# 10,000 and 50,000 robots on the sandbox's gateway, each beside its floor
# in the same alternating rounds: a bare C++ gRPC client that only fetches
# the same answer over TLS, never decoding it (what any client spends to
# have it), and one that also decodes it whole; and with the request trace
# on beside the same listing without it.
# Usage: bench/fleet.sh [rounds] [sizes...]   (default 7 rounds)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 50000)
./scripts/setup.sh release quillmere-cli quillmere-services quillmere-sandbox bench_bare_client > /dev/null
bin="$PWD/build/release"
bench="$PWD/bench"
source scripts/sandbox.sh
for n in "${sizes[@]}"; do
  start_sandbox --fleet "$n"
  port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["ports"]["TESTING"])' "$work/sb/ports.json")
  bare="$bin/bench/bench_bare_client localhost:$port $work/sb/ca.pem"
  echo "$n robots (answer of $($bare robots-fetch | cut -d' ' -f1) bytes; $("$bin/quillmere-cli" robots | wc -c) bytes printed)"
  {
    printf 'floor: fetch only\t-\t%s robots-fetch\n' "$bare"
    printf 'bare client: fetch + decode\tfloor: fetch only\t%s robots\n' "$bare"
    printf 'quillmere-cli robots\tfloor: fetch only\t%s robots\n' "$bin/quillmere-cli"
    printf 'quillmere-cli robots --simple\tfloor: fetch only\t%s robots --simple\n' "$bin/quillmere-cli"
    printf 'quillmere-cli robots --print-methods\tfloor: fetch only\t%s robots --print-methods\n' "$bin/quillmere-cli"
    # The request trace on: its answer line stops at its bound.
    printf 'traced: robots\tquillmere-cli robots\tQUILLMERE_DEBUG=api %s robots 2>/dev/null\n' "$bin/quillmere-cli"
    printf 'traced: robots --print-methods\tquillmere-cli robots --print-methods\tQUILLMERE_DEBUG=api %s robots --print-methods 2>/dev/null\n' "$bin/quillmere-cli"
  } | python3 "$bench/rounds.py" "$rounds"
  stop_sandbox
done
