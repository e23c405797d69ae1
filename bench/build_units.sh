#!/usr/bin/env bash
# How the heavy targets compile: the sanitizer build of the whole tree from
# nothing with the compile cache off, then again after an edit of one
# handler file and of one test file, with a unit per folder (QM_UNITY=ON,
# the default) and, for reference, each file on its own; both precompile
# the common headers (cmake/build_speed.cmake).
# Usage: bench/build_units.sh [ON|OFF ...]   (default: ON OFF)
set -euo pipefail
cd "$(dirname "$0")/.."
ways=("$@")
[ ${#ways[@]} -gt 0 ] || ways=(ON OFF)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CCACHE_DISABLE=1

# "wall user+sys" seconds of one command.
timed() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" > "$work/log" 2>&1 || { tail -20 "$work/log" >&2; return 1; }
  awk '{printf "%.0f %.0f\n", $1, $2 + $3}' "$work/time"
}

printf '%-6s %18s %18s %18s\n' units "whole (wall/cpu s)" "handler edit" "test edit"
for way in "${ways[@]}"; do
  dir="$work/$way"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLMERE_SANITIZE=ON \
    -DQM_UNITY="$way" > /dev/null
  read -r w1 c1 < <(timed cmake --build "$dir" -j2)
  touch src/cmd/ota/ota_rpc.cpp
  read -r w2 c2 < <(timed cmake --build "$dir" -j2)
  touch src/cmd/ota/ota_rpc_test.cpp
  read -r w3 c3 < <(timed cmake --build "$dir" -j2)
  printf '%-6s %18s %18s %18s\n' "$way" "$w1/$c1" "$w2/$c2" "$w3/$c3"
  rm -rf "$dir"
done
