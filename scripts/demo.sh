#!/usr/bin/env bash
# Sets everything up and shows the tool: its command tree and the selected
# environment (a scratch HOME keeps your own selection untouched).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh release
cli=build/release/quillmere-cli
demo_home=$(mktemp -d)
trap 'rm -rf "$demo_home"' EXIT
"$cli" tree
HOME=$demo_home "$cli" env set TESTING
HOME=$demo_home "$cli" env get
"$cli" --help
