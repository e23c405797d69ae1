#!/usr/bin/env bash
# Builds the fuzz targets with clang, ASan and UBSan (build/fuzz, apart from
# the project's builds) and runs each for the given seconds (default 60).
# Usage: tests/fuzz/run.sh [seconds] [target...]
# Corpora grow in build/fuzz/corpus/<target>; a crash leaves its input in
# build/fuzz/crashes/ and the script ends with status 1.
set -euo pipefail
cd "$(dirname "$0")/../.."
secs="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(yaml_to_json_fuzz json_to_yaml_fuzz uuid_fuzz deployment_fuzz env_file_fuzz token_fuzz complete_fuzz
  s3_answer_fuzz table_fuzz map_yaml_fuzz map_row_fuzz trace_fuzz)

dir=build/fuzz
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S tests/fuzz -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" -j2 --target "${targets[@]}"

mkdir -p "$dir/crashes"
status=0
for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t"
  seeds=()
  [ -d "tests/fuzz/seeds/$t" ] && seeds=("tests/fuzz/seeds/$t")
  log="$dir/$t.log"
  echo "== $t: ${secs}s" >&2
  if ! "$dir/$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -artifact_prefix="$dir/crashes/$t-" -print_final_stats=1 \
      "$dir/corpus/$t" "${seeds[@]}" >"$log" 2>&1; then
    status=1
    echo "$t: FAILED, see $log" >&2
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  echo "$t: runs=$runs crashes=$(ls "$dir/crashes" | grep -c "^$t-" || true)" >&2
done
exit $status
