#!/usr/bin/env bash
# Start-to-exit time of the commands that completion and scripts call most,
# against a C++ hello world built with the same compiler, on this machine.
# With --arm64: the arm64 cross build (scripts/cross-arm64.sh) under user-mode
# emulation (qemu-aarch64-static), beside hello worlds built for arm64 by the
# same cross compiler, under the same emulation.
# Usage: bench/startup.sh [--arm64] [runs]   (needs the release build:
# scripts/setup.sh; default runs 300, 50 emulated)
set -euo pipefail
cd "$(dirname "$0")/.."
arm64=
if [ "${1:-}" = "--arm64" ]; then arm64=1; shift; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#include <cstdio>\nint main(){std::puts("hello");}\n' > "$work/hello.cpp"
# The floor of any program on the C++ runtime: the puts hello world does not
# even load libstdc++ (linked as needed), this one does, and loading it is
# most of the difference (a hello that only fills a std::map costs the same).
printf '#include <iostream>\nint main(){std::cout << "hello" << std::endl;}\n' > "$work/hello_iostream.cpp"
if [ -n "$arm64" ]; then
  runs=${1:-50}
  ./scripts/cross-arm64.sh build quillmere-cli quillmere-services > /dev/null
  cli=build/arm64/quillmere-cli
  emulate=(qemu-aarch64-static -L "$(./scripts/cross-arm64.sh where)")
  for h in hello hello_iostream; do
    cp "$work/$h.cpp" build/arm64/bench-$h.cpp
    ./scripts/cross-arm64.sh run aarch64-linux-gnu-g++ -O2 -o /src/build/arm64/bench-$h /src/build/arm64/bench-$h.cpp
    mv build/arm64/bench-$h "$work/$h"
  done
  echo "under emulation: $(qemu-aarch64-static --version | head -1)"
else
  runs=${1:-300}
  cli=build/release/quillmere-cli
  [ -x "$cli" ] || ./scripts/setup.sh release >/dev/null
  emulate=()
  g++ -O2 -o "$work/hello" "$work/hello.cpp"
  g++ -O2 -o "$work/hello_iostream" "$work/hello_iostream.cpp"
fi
mkdir -p "$work/home/.config/quillmere-cli"
echo "env: TESTING" > "$work/home/.config/quillmere-cli/env.yaml"

# Mean wall time of one run in microseconds, over $runs runs.
measure() {
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do
    HOME="${BENCH_HOME:-$work/home}" "${emulate[@]}" "$@" >/dev/null 2>&1 || true
  done
  end=$(date +%s%N)
  echo $(( (end - start) / runs / 1000 ))
}

hello=$(measure "$work/hello")
floor=$(measure "$work/hello_iostream")
printf '%-34s %8s us\n' "hello world (C++, puts)" "$hello"
printf '%-34s %8s us  %sx hello\n' "hello world (C++, iostream)" "$floor" \
  "$(awk -v a="$floor" -v b="$hello" 'BEGIN { printf "%.2f", a / b }')"
for args in "tree" "--help" "env get" "__complete robot -r X sh"; do
  t=$(measure "$cli" $args)
  ratio=$(awk -v a="$t" -v b="$hello" 'BEGIN { printf "%.2f", a / b }')
  ratio2=$(awk -v a="$t" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')
  printf '%-34s %8s us  %sx hello  %sx iostream hello\n' "quillmere-cli $args" "$t" "$ratio" "$ratio2"
done
# For comparison: a command that loads the service library (and with it
# gRPC), failing right after for want of an environment selection.
t=$(BENCH_HOME="$work/nohome" measure "$cli" robots)
ratio=$(awk -v a="$t" -v b="$hello" 'BEGIN { printf "%.2f", a / b }')
printf '%-34s %8s us  %sx hello\n' "quillmere-cli robots (no env)" "$t" "$ratio"
[ -n "$arm64" ] || echo "shared libraries mapped by quillmere-cli: $(ldd "$cli" | wc -l)"
