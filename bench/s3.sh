#!/usr/bin/env bash
# Object transfers against the sandbox's s3rver, side by side in one run:
#   download of a large object: quillmere-cli s3 get vs rclone copyto, s3cmd
#     get, and a curl floor (five 5 MiB ranges in flight);
#   upload of 50 MiB: s3 put vs s3cmd put with 5 MiB parts, and a curl floor
#     (the same 5 MiB parts PUT one after another);
#   upload of 200 MiB (archived): s3 put vs tar czf of the same file alone.
# Each line: wall seconds, client CPU seconds (user+sys), peak RSS.
# Usage: bench/s3.sh [download-MiB]   (default 1024; needs scripts/setup.sh release)
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-1024}
./scripts/setup.sh release quillmere-cli quillmere-services quillmere-sandbox > /dev/null
bin="$PWD/build/release"
source scripts/sandbox.sh

echo "starting the sandbox with a ${mib} MiB object..."
start_sandbox --seed-object $((mib << 20))
mkdir -p "$work/dl/bench"
cli="$bin/quillmere-cli"
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["ports"]["objectstore"])' "$work/sb/ports.json")
store="127.0.0.1:$port"
read -r meta key < <(python3 -c '
import json, sys
o = next(o for o in json.load(open(sys.argv[1]))["TESTING"] if o["meta_path"] == "bench/object.bin")
print(o["meta_id"], o["object_key"])' "$work/sb/objects.json")

export RCLONE_CONFIG_SB_TYPE=s3 RCLONE_CONFIG_SB_PROVIDER=Other RCLONE_CONFIG_SB_ACCESS_KEY_ID=S3RVER \
  RCLONE_CONFIG_SB_SECRET_ACCESS_KEY=S3RVER RCLONE_CONFIG_SB_ENDPOINT="http://$store"
unset AWS_CA_BUNDLE
s3cmd_args=(-c /dev/null --access_key=S3RVER --secret_key=S3RVER "--host=$store" "--host-bucket=$store" --no-ssl --force)

# Runs a command and prints: label, wall s, cpu s, peak RSS MiB.
measure() {
  local label=$1; shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" > /dev/null 2> "$work/err" || { echo "$label failed:"; tail -3 "$work/err"; return; }
  read -r wall user sys rss < "$work/time"
  awk -v l="$label" -v w="$wall" -v u="$user" -v s="$sys" -v r="$rss" \
    'BEGIN { printf "%-38s wall %6.2f s  cpu %6.2f s (user %5.2f)  rss %6.1f MiB\n", l, w, u + s, u, r / 1024 }'
}

# Five ranged reads in flight, each straight into the file at its offset.
curl_ranges() {
  local size=$1 out=$2 part=5242880
  : > "$out"
  seq 0 $(( (size - 1) / part )) | xargs -P 5 -I{} sh -c \
    'o=$(({} * '$part')); e=$((o + '$part' - 1)); curl -s -r $o-$e "http://'"$store/quillmere-objects/$key"'" | dd of='"$out"' bs=1M seek=$o oflag=seek_bytes conv=notrunc status=none'
}
export -f curl_ranges
export store key

size=$((mib << 20))
echo
echo "download of ${mib} MiB"
cd "$work/dl"
measure "quillmere-cli s3 get" "$cli" s3 get -m "$meta"
cmp -s "$work/dl/bench/object.tar" <(curl -s "http://$store/quillmere-objects/$key") || echo "  (quillmere-cli download differs!)"
rm -f "$work/dl/bench/object.tar"
measure "rclone copyto" rclone --config=/dev/null copyto "sb:quillmere-objects/$key" "$work/dl/rclone.bin"
rm -f "$work/dl/rclone.bin"
measure "s3cmd get" s3cmd "${s3cmd_args[@]}" get "s3://quillmere-objects/$key" "$work/dl/s3cmd.bin"
rm -f "$work/dl/s3cmd.bin"
measure "curl floor (5 ranges in flight)" bash -c "curl_ranges $size $work/dl/curl.bin"
rm -f "$work/dl/curl.bin"

echo
echo "upload of 50 MiB"
head -c $((50 << 20)) /dev/urandom > "$work/fifty.bin"
measure "quillmere-cli s3 put" "$cli" s3 put -f "$work/fifty.bin"
measure "s3cmd put (5 MiB parts)" s3cmd "${s3cmd_args[@]}" --multipart-chunk-size-mb=5 put "$work/fifty.bin" "s3://quillmere-objects/bench/s3cmd.bin"
split -b 5242880 -d "$work/fifty.bin" "$work/part."
measure "curl floor (parts one by one)" bash -c "for p in $work/part.*; do curl -s -T \$p http://$store/quillmere-objects/bench/curl-\$(basename \$p) > /dev/null; done"
rm -f "$work"/part.*

echo
echo "upload of 200 MiB (archived)"
head -c $((100 << 20)) /dev/urandom > "$work/big.bin"
head -c $((100 << 20)) /dev/zero >> "$work/big.bin"
measure "quillmere-cli s3 put" "$cli" s3 put -f "$work/big.bin"
measure "tar czf (same file, alone)" tar czf "$work/big.tar.gz" -C "$work" big.bin
