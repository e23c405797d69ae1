#!/usr/bin/env bash
# Builds the Debian package of the tool from the release build, checks it
# with lintian (errors fail) and prints where it is:
# build/package/quillmere-cli_<version>_<arch>.deb.
# Usage: scripts/package.sh [arm64]   (this machine's architecture, or the
# arm64 cross build of scripts/cross-arm64.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
out="$PWD/build/package"
mkdir -p "$out"
case "${1:-}" in
  "")
    arch=$(dpkg --print-architecture)
    ./scripts/setup.sh release quillmere-cli quillmere-services qm_install_files
    rm -f "$out"/quillmere-cli_*_"$arch".deb
    (cd build/release && cpack -G DEB -B "$out" > "$out/cpack.log") ||
      { cat "$out/cpack.log" >&2; exit 1; }
    ;;
  arm64)
    arch=arm64
    ./scripts/cross-arm64.sh build quillmere-cli quillmere-services qm_install_files
    rm -f "$out"/quillmere-cli_*_"$arch".deb
    # cpack in the root: dpkg-shlibdeps finds the arm64 libraries' packages
    # in the root's package database.
    ./scripts/cross-arm64.sh run /bin/sh -c \
      'mkdir -p /src/build/package/arm64 && cd /src/build/arm64 &&
       cpack -G DEB -B /src/build/package/arm64 > /src/build/package/cpack-arm64.log 2>&1' ||
      { cat "$out/cpack-arm64.log" >&2; exit 1; }
    mv "$out"/arm64/quillmere-cli_*_arm64.deb "$out"/
    rm -rf "$out/arm64"
    ;;
  *) echo "usage: $0 [arm64]" >&2; exit 2 ;;
esac
deb=$(ls "$out"/quillmere-cli_*_"$arch".deb)
if command -v lintian > /dev/null; then
  lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2)
else
  echo "package: lintian is missing, the package was not checked" >&2
fi
echo "$deb"
