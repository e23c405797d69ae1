#!/usr/bin/env bash
# The tool for 64-bit ARM (arm64, aarch64), cross-built on this amd64 machine.
#
# The build runs in a root of its own, made once with debootstrap from
# Debian: an amd64 Debian with Debian's cross toolchain, the build
# machine's code generators (protoc, the gRPC plugin) and the arm64 builds
# of the libraries installed side by side (multiarch). Some -dev packages
# cannot be installed for two architectures at once, so this machine's own
# packages and native build stay untouched. The same sources and build
# description as the native build, with cmake/toolchain-arm64.cmake.
#
# Usage:
#   scripts/cross-arm64.sh root               make the root, or add what it lacks
#   scripts/cross-arm64.sh build [target...]  cross build into build/arm64
#                                             (release; all install targets
#                                             and the hardware library when
#                                             none are named)
#   scripts/cross-arm64.sh run COMMAND...     run COMMAND in the root, with
#                                             this tree at /src
#   scripts/cross-arm64.sh where              print the root's path
# The root is kept in $QM_CROSS_ROOT (default
# ~/.cache/quillmere-cli-build/root-arm64: about 1.3 GiB, and its compile
# cache), shared by every checkout; its package chatter goes to
# build/cross-arm64.log.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD
root=${QM_CROSS_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/quillmere-cli-build/root-arm64}
mirror=${QM_DEBIAN_MIRROR:-http://deb.debian.org/debian}
log=$tree/build/cross-arm64.log
mkdir -p build
source scripts/debian-packages.sh

# What the root holds: the build machine's tools, and the arm64 libraries
# the native build takes from Debian (setup.sh), tests' included, since the
# one build description finds them all.
TOOLS=(crossbuild-essential-arm64 cmake ninja-build pkg-config ccache file dpkg-dev
  protobuf-compiler protobuf-compiler-grpc qemu-user-static nlohmann-json3-dev)
TARGET_LIBS=(libgrpc++-dev libprotobuf-dev libyaml-cpp-dev libcurl4-openssl-dev libssl-dev
  libarchive-dev libsystemd-dev libmariadb-dev libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev libutf8proc-dev)

# in_root COMMAND...: runs COMMAND chrooted into the root, in a mount
# namespace of its own (so the mounts go with it), this tree at /src.
in_root() {
  unshare -m --propagation private /bin/bash -c '
    set -e
    root=$1 tree=$2; shift 2
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mkdir -p "$root/src"
    mount --bind "$tree" "$root/src"
    exec chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
      LANG=C.UTF-8 TERM="${TERM:-dumb}" "$@"' _ "$root" "$tree" "$@"
}

# failed WHAT: the end of the log, and the run ends.
failed() {
  tail -20 "$log" >&2
  echo "cross-arm64: $1 failed (see $log)" >&2
  exit 1
}

make_root() {
  [ "$(id -u)" -eq 0 ] || { echo "cross-arm64: the build root needs root (chroot)" >&2; exit 1; }
  install_missing cross-arm64 "$log" debootstrap qemu-user-static
  local wanted
  wanted=$(printf '%s\n' "${TOOLS[@]}" "${TARGET_LIBS[@]/%/:arm64}")
  if [ -f "$root/.quillmere-packages" ] && [ "$(cat "$root/.quillmere-packages")" = "$wanted" ]; then
    return 0
  fi
  if [ ! -f "$root/.quillmere-base" ]; then
    # Made beside its place and renamed: an interrupted debootstrap never
    # leaves a root that looks made.
    echo "cross-arm64: making the build root in $root (debootstrap, about 2 minutes)" >&2
    rm -rf "$root.new"
    mkdir -p "$(dirname "$root")"
    debootstrap --variant=minbase --include=ca-certificates bookworm "$root.new" "$mirror" \
      >> "$log" 2>&1 || failed debootstrap
    printf 'deb %s bookworm main\ndeb %s bookworm-updates main\ndeb %s-security bookworm-security main\n' \
      "$mirror" "$mirror" "$mirror" > "$root.new/etc/apt/sources.list"
    touch "$root.new/.quillmere-base"
    rm -rf "$root"
    mv "$root.new" "$root"
  fi
  echo "cross-arm64: installing the cross toolchain and the arm64 libraries in the root (about 3 minutes)" >&2
  rm -f "$root/.quillmere-packages"
  # shellcheck disable=SC2016
  in_root /bin/bash -c 'dpkg --add-architecture arm64 && apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" &&
    apt-get clean' _ \
    "${TOOLS[@]}" "${TARGET_LIBS[@]/%/:arm64}" >> "$log" 2>&1 || failed "package installation"
  printf '%s\n' "$wanted" > "$root/.quillmere-packages"
}

build() {
  make_root
  local targets=("$@")
  [ ${#targets[@]} -gt 0 ] ||
    targets=(quillmere-cli quillmere-services qm_install_files fernhold-hardware)
  echo "cross-arm64: building build/arm64 (${targets[*]}; log: build/arm64/build.log)" >&2
  mkdir -p build/arm64
  if ! in_root /bin/bash -c 'cd /src &&
      { [ -f build/arm64/build.ninja ] || cmake -S . -B build/arm64 -G Ninja \
          -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake; } &&
      cmake --build build/arm64 -j2 --target "$@"' _ "${targets[@]}" > build/arm64/build.log 2>&1; then
    grep -E "error|FAILED" build/arm64/build.log | head -40 >&2
    echo "cross-arm64: build failed (see build/arm64/build.log)" >&2
    exit 1
  fi
}

case "${1:-}" in
  root) make_root ;;
  build) shift; build "$@" ;;
  run) shift; make_root; in_root "$@" ;;
  where) echo "$root" ;;
  *) sed -n '12,20p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
