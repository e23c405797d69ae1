#!/usr/bin/env bash
# Sets everything up, starts the local sandbox platform and runs the tool
# against it: the command tree, the environment, the fleet, one robot, and
# the customer maps and zones with a copy between environments.
# A scratch HOME keeps your own environment selection untouched.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh release quillmere-cli quillmere-services quillmere-sandbox
bin="$PWD/build/release"
source scripts/sandbox.sh

start_sandbox
cli="$bin/quillmere-cli"
run() { printf '\n$ quillmere-cli %s\n' "$*"; "$cli" "$@"; }

run tree
run env set TESTING
run robots --simple
run robots
robot=$(sed -n 's/^Robot\[lobby-01\]\[\(.*\)\]:$/\1/p' < <("$cli" robots --simple))
run robot get-current-map -r "$robot"
run robot ping -r "$robot"
printf '\n# What TAB offers after "-r", and after "-r kitch" (the shells ask this way):'
run __complete robot ping -r ""
run __complete robot ping -r kitch

# Objects: a robot's bag is asked for, then downloaded; a local file is put.
objects="$work/sb/objects.json"
meta_of() { python3 -c 'import json,sys; print(next(o["meta_id"] for o in json.load(open(sys.argv[1]))["TESTING"] if o["meta_path"] == sys.argv[2]))' "$objects" "$1"; }
bag=$(meta_of bags/2026-12-14_run1.bag)
run s3 lists3
run s3 list
run s3 get -m "$bag"
for _ in $(seq 1 100); do "$cli" s3 head -m "$bag" | grep -q '^State: Ready' && break; sleep 0.1; done
mkdir -p "$work/downloads/bags" && cd "$work/downloads"
printf '\n$ quillmere-cli s3 get -m %s   (progress lines trimmed)\n' "$bag"
"$cli" s3 get -m "$bag" | tr '\r' '\n' | tail -3
cd - > /dev/null
head -c 3000000 /dev/urandom > "$work/notes.bin"
run s3 put -f "$work/notes.bin" -t OTHER -d "demo upload"

# Maps and zones: list them, copy a zone from STAGING0 to TESTING, read it there.
seeds="$work/sb/customer-seeds.json"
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
