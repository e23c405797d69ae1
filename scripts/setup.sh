#!/usr/bin/env bash
# Installs the Debian packages the project needs (only what is missing) and
# configures + builds the tree. Safe to run again and again.
set -euo pipefail
cd "$(dirname "$0")/.."

PKGS=(
  build-essential cmake ninja-build pkg-config clang-format
  libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler
  libyaml-cpp-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev
  libarchive-dev libsystemd-dev libmariadb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev libutf8proc-dev mariadb-server
  bash-completion openssl ccache jq
  dpkg-dev lintian man-db
  zsh fish tmux
  python3-botocore s3cmd rclone
)

# Node.js runs the sandbox's identity services; Debian's packages serve when
# the machine has no node of its own.
command -v node >/dev/null || PKGS+=(nodejs npm)

mkdir -p build
source scripts/debian-packages.sh
install_missing setup build/setup-packages.log "${PKGS[@]}"

# Node.js runs the sandbox's identity services; the real OpenID Connect
# provider of the end-to-end tests and the sandbox's object store, s3rver,
# come from npm. They are fetched while the tree builds: npm mostly waits on
# the network.
npm_modules() {
  if ! command -v node >/dev/null; then
    echo "setup: node is missing: the sandbox has no identity services without it" >&2
  elif [ ! -d tests/e2e/oidc/node_modules/oidc-provider ]; then
    if command -v npm >/dev/null; then
      (cd tests/e2e/oidc && npm ci --no-audit --no-fund --loglevel=error > /dev/null) ||
        echo "setup: npm ci in tests/e2e/oidc failed: the real-provider test will be skipped" >&2
    else
      echo "setup: npm is missing: the real-provider test will be skipped" >&2
    fi
  fi
  if command -v npm >/dev/null && [ ! -d sandbox/objectstore/node_modules/s3rver ]; then
    (cd sandbox/objectstore && npm ci --no-audit --no-fund --loglevel=error > /dev/null) ||
      echo "setup: npm ci in sandbox/objectstore failed: the sandbox has no object store" >&2
  fi
  return 0
}
npm_modules &
npm_pid=$!

build_type="${1:-release}"
shift || true
targets=("$@")  # all when none are named
case "$build_type" in
  release) dir=build/release; flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan)    dir=build/asan;    flags=(-DCMAKE_BUILD_TYPE=Debug -DQUILLMERE_SANITIZE=ON) ;;
  *) echo "usage: $0 [release|asan] [target...]" >&2; exit 2 ;;
esac
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
fi
# A build folder from before the mock headers stopped being generated keeps
# protoc's old lists of outputs, which ninja refuses: they are made again.
{ grep -l '_mock[.]grpc[.]pb[.]h' "$dir"/CMakeFiles/d/*.d 2>/dev/null || true; } | xargs -r rm -f
# The compiler's progress goes to a log; the terminal gets one line, or the
# end of the log when the build fails.
mkdir -p "$dir"
echo "setup: building $dir${targets[*]:+ (${targets[*]})} (log: $dir/build.log)" >&2
if [ ${#targets[@]} -gt 0 ]; then
  build=(cmake --build "$dir" -j2 --target "${targets[@]}")
else
  build=(cmake --build "$dir" -j2)
fi
if ! "${build[@]}" > "$dir/build.log" 2>&1; then
  grep -E "error|FAILED" "$dir/build.log" | head -40 >&2
  echo "setup: build failed (see $dir/build.log)" >&2
  wait "$npm_pid"
  exit 1
fi
wait "$npm_pid"
