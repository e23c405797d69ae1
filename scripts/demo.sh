#!/usr/bin/env bash
# Sets everything up, starts the local sandbox platform and runs the tool
# against it: the command tree, the environment, the fleet, one robot, and
# the customer maps and zones with a copy between environments.
# A scratch HOME keeps your own environment selection untouched.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh release quillmere-cli quillmere-services quillmere-sandbox
bin=build/release
work=$(mktemp -d)
sandbox_pid=
cleanup() {
  [ -n "$sandbox_pid" ] && kill "$sandbox_pid" 2>/dev/null && wait "$sandbox_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/sandbox/quillmere-sandbox" --state "$work/sandbox" > "$work/sandbox.log" 2>&1 &
sandbox_pid=$!
for _ in $(seq 1 300); do [ -f "$work/sandbox/ports.json" ] && break; sleep 0.1; done
[ -f "$work/sandbox/ports.json" ] || { cat "$work/sandbox.log"; exit 1; }

export HOME="$work/home" QUILLMERE_DEPLOYMENT="$work/sandbox/deployment.yaml"
mkdir -p "$HOME"
cli="$bin/quillmere-cli"
run() { printf '\n$ quillmere-cli %s\n' "$*"; "$cli" "$@"; }

run tree
run env set TESTING
run robots --simple
run robots
robot=$(sed -n 's/^Robot\[lobby-01\]\[\(.*\)\]:$/\1/p' < <("$cli" robots --simple))
run robot get-current-map -r "$robot"
run robot ping -r "$robot"
seeds="$work/sandbox/customer-seeds.json"
zone=$(jq -r '.STAGING0.zones[0].data_id' "$seeds")
customer=$(jq -r '.STAGING0.customers[0]' "$seeds")
run env set STAGING0
run customer map list
run customer zone list
run customer map copy-all-data -s 0 -t 2 -z "$zone" -c "$customer"
run env set TESTING
run customer zone read -z "$zone"
echo
echo "The sandbox runs until this script ends. To keep one running:"
echo "  $bin/sandbox/quillmere-sandbox --state /tmp/qm-sandbox"
