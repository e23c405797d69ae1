#!/bin/sh
# Fails when the executable needs a library that only the service library may load.
set -eu
needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "no NEEDED entries read from $1" >&2; exit 1; }
heavy=$(echo "$needed" | grep -E 'grpc|protobuf|absl|curl|mariadb|mysql|archive|ssl|crypto|systemd|cares|re2|yaml-cpp' || true)
if [ -n "$heavy" ]; then
  echo "$1 links heavy libraries:" >&2
  echo "$heavy" >&2
  exit 1
fi
echo "$1 needs only:" $needed
