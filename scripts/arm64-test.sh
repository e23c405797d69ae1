#!/usr/bin/env bash
# The arm64 package, tested here under user-mode emulation: cross-built and
# packaged (scripts/package.sh arm64, lintian included), unpacked with
# dpkg-deb -x, and its tool run with qemu-aarch64-static against the native
# sandbox over TLS on loopback (CTest label arm64: tests/e2e/arm64_test.cpp,
# then the end-to-end suites with the emulated tool). Sets up like the test
# command: the native sanitizer build runs the sandbox and the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh asan
deb=$(./scripts/package.sh arm64 | tail -1)
./scripts/cross-arm64.sh build fernhold-hardware
root=$(./scripts/cross-arm64.sh where)

# What the suites run in place of the native tool: the unpacked package's
# tool under emulation, and the stand-in hardware library built for arm64.
dir=$PWD/build/asan/tests/arm64
rm -rf "$dir"
mkdir -p "$dir"
dpkg-deb -x "$deb" "$dir/pkg"
cp build/arm64/hardware/libfernhold-hardware.so.3 "$dir/"
printf '#!/bin/bash\nexec qemu-aarch64-static -L %q %q "$@"\n' \
  "$root" "$dir/pkg/usr/bin/quillmere-cli" > "$dir/quillmere-cli"
chmod +x "$dir/quillmere-cli"

export QM_ARM64_PACKAGE=$deb QM_ARM64_ROOT=$root
export QM_ARM64_HARDWARE=$dir/libfernhold-hardware.so.3
source scripts/sanitizer-env.sh
cd build/asan
ctest -L arm64 -j3 --output-on-failure --timeout 1200
