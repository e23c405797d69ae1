#!/usr/bin/env bash
# Builds the Debian package of the tool from the release build, checks it
# with lintian (errors fail) and prints where it is:
# build/package/quillmere-cli_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh release quillmere-cli quillmere-services qm_install_files
out="$PWD/build/package"
mkdir -p "$out"
rm -f "$out"/quillmere-cli_*.deb
(cd build/release && cpack -G DEB -B "$out" > "$out/cpack.log") || { cat "$out/cpack.log" >&2; exit 1; }
deb=$(ls "$out"/quillmere-cli_*.deb)
if command -v lintian > /dev/null; then
  lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2)
else
  echo "package: lintian is missing, the package was not checked" >&2
fi
echo "$deb"
