#!/bin/sh
# Fixture of the package tests: builds the Debian package of a build folder
# the way a user does (cpack -G DEB), unpacks it into a scratch root without
# installing it, and installs the same build into another prefix with
# cmake --install.
# Usage: build.sh BUILD_DIR WORK_DIR
set -eu
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
if ! (cd "$build" && cpack -G DEB -B "$work/cpack") > "$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi
set -- "$work"/cpack/*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "expected one package in $work/cpack" >&2
  exit 1
fi
dpkg-deb -x "$1" "$work/root"
cmake --install "$build" --prefix "$work/opt" > /dev/null
