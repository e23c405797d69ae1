#!/usr/bin/env bash
# Object transfers against the sandbox's s3rver (or, with --strict, a Ceph
# gateway from scripts/strict-store.sh), each figure beside its floor
# in the same alternating rounds (medians; the wall's spread shows the noise):
#   download of a large object: quillmere-cli s3 get vs rclone copyto, s3cmd
#     get, and the curl floor: the tool's reads (5 MiB ranges, five in
#     flight over kept-alive connections) in one curl process, each range
#     written to a file of its own;
#   upload of 50 MiB: s3 put vs s3cmd and rclone with 5 MiB parts, and two
#     curl floors: the same 5 MiB parts PUT one after another, and the same
#     parts as a multipart upload (create, parts, complete: the store then
#     joins the parts, which the first floor never asks of it);
#   upload of 200 MiB (archived): s3 put vs tar czf of the same file alone.
# Each line: wall seconds, client CPU (user+sys of it and what it waited
# for), peak RSS, and the ratios to its floor. The files written are
# removed and synced between runs, so no run pays for the one before.
# Usage: bench/s3.sh [--strict] [download-MiB] [rounds]   (default 1024 and 5;
# needs scripts/setup.sh release; --strict also the Ceph packages, which
# scripts/strict-store.sh installs)
set -euo pipefail
cd "$(dirname "$0")/.."
strict=
if [ "${1:-}" = "--strict" ]; then strict=1; shift; fi
mib=${1:-1024}
rounds=${2:-5}
./scripts/setup.sh release quillmere-cli quillmere-services quillmere-sandbox > /dev/null
bin="$PWD/build/release"
bench="$PWD/bench"
source scripts/sandbox.sh

store_args=()
ak=S3RVER
sk=S3RVER
if [ -n "$strict" ]; then
  # The store is stopped before its folder goes.
  trap 'stop_sandbox; scripts/strict-store.sh stop "$work/store"; rm -rf "$work"' EXIT
  scripts/strict-store.sh start "$work/store"
  mapfile -t store_args < "$work/store/sandbox-args"
  ak=$(jq -r .access_key "$work/store/store.json")
  sk=$(jq -r .secret_key "$work/store/store.json")
fi
echo "starting the sandbox with a ${mib} MiB object..."
start_sandbox --seed-object $((mib << 20)) "${store_args[@]}"
mkdir -p "$work/dl/bench" "$work/ranges"
cli="$bin/quillmere-cli"
store=$(jq -r .store_endpoint "$work/sb/ports.json")
# curl signs its requests as the other clients do (a strict store checks;
# s3rver takes them as they come).
printf 'aws-sigv4 = "aws:amz:us-east-1:s3"\nuser = "%s:%s"\nheader = "x-amz-content-sha256: UNSIGNED-PAYLOAD"\n' \
  "$ak" "$sk" > "$work/curlrc"
curl="curl -K $work/curlrc"
read -r meta key < <(python3 -c '
import json, sys
o = next(o for o in json.load(open(sys.argv[1]))["TESTING"] if o["meta_path"] == "bench/object.bin")
print(o["meta_id"], o["object_key"])' "$work/sb/objects.json")
url="http://$store/quillmere-objects/$key"

unset AWS_CA_BUNDLE
s3cmd="s3cmd -c /dev/null --access_key=$ak --secret_key=$sk --host=$store --host-bucket=$store --no-ssl --force"
cat > "$work/rclone.conf" <<EOF
[sb]
type = s3
provider = Other
access_key_id = $ak
secret_access_key = $sk
endpoint = http://$store
EOF
rclone="rclone --config=$work/rclone.conf"
part=5242880

# The download floor: one curl process doing the tool's ranged reads, the
# same ranges with as many in flight, each signed as above and written to a
# file of its own ("next" gives each its own range and output).
size=$((mib << 20))
for ((o = 0; o < size; o += part)); do
  [ $o -eq 0 ] || echo next
  cat "$work/curlrc"
  printf 'url = "%s"\nrange = "%d-%d"\noutput = "%s/ranges/part.%d"\nfail\nsilent\n' \
    "$url" $o $(( (o + part < size ? o + part : size) - 1 )) "$work" $((o / part))
done > "$work/ranges.curlrc"
floor="curl floor (5 ranges in flight, one process)"

echo
echo "download of ${mib} MiB"
(cd "$work/dl" && "$cli" s3 get -m "$meta" > /dev/null)
cmp -s "$work/dl/bench/object.tar" <($curl -s "$url") || echo "  (quillmere-cli download differs!)"
{
  printf '%s\t-\tcurl --parallel --parallel-max 5 --no-progress-meter -K %s\trm -f %s/ranges/*; sync\n' \
    "$floor" "$work/ranges.curlrc" "$work"
  printf 'quillmere-cli s3 get\t%s\tcd %s/dl && %s s3 get -m %s\trm -f %s/dl/bench/object.tar; sync\n' \
    "$floor" "$work" "$cli" "$meta" "$work"
  printf 'rclone copyto\t%s\t%s copyto sb:quillmere-objects/%s %s/dl/rclone.bin\trm -f %s/dl/rclone.bin; sync\n' \
    "$floor" "$rclone" "$key" "$work" "$work"
  printf 's3cmd get\t%s\t%s get s3://quillmere-objects/%s %s/dl/s3cmd.bin\trm -f %s/dl/s3cmd.bin; sync\n' \
    "$floor" "$s3cmd" "$key" "$work" "$work"
} | python3 "$bench/rounds.py" "$rounds"

echo
echo "upload of 50 MiB"
head -c $((50 << 20)) /dev/urandom > "$work/fifty.bin"
mkdir -p "$work/parts"
split -b $part -d "$work/fifty.bin" "$work/parts/part."
cat > "$work/parts.sh" <<EOF
#!/usr/bin/env bash
for p in "$work"/parts/part.*; do $curl -sf -T "\$p" "http://$store/quillmere-objects/bench/curl-\$(basename "\$p")" > /dev/null; done
EOF
cat > "$work/multipart.sh" <<EOF
#!/usr/bin/env bash
set -eo pipefail
u="http://$store/quillmere-objects/bench/curl-multipart.bin"
up=\$($curl -sf -X POST "\$u?uploads=" | sed -n 's:.*<UploadId>\(.*\)</UploadId>.*:\1:p')
xml="<CompleteMultipartUpload>"
n=0
for p in "$work"/parts/part.*; do
  n=\$((n + 1))
  etag=\$($curl -sf -T "\$p" -D - -o /dev/null "\$u?partNumber=\$n&uploadId=\$up" | tr -d '\r' | sed -n 's/^[Ee][Tt][Aa][Gg]: //p')
  xml+="<Part><PartNumber>\$n</PartNumber><ETag>\$etag</ETag></Part>"
done
$curl -sf -X POST --data-binary "\$xml</CompleteMultipartUpload>" "\$u?uploadId=\$up" > /dev/null
EOF
{
  printf 'curl floor (parts one by one)\t-\tbash %s\tsync\n' "$work/parts.sh"
  printf 'curl floor (multipart: create, parts, complete)\t-\tbash %s\tsync\n' "$work/multipart.sh"
  printf 'quillmere-cli s3 put\tcurl floor (parts one by one)|curl floor (multipart: create, parts, complete)\t%s s3 put -f %s\tsync\n' \
    "$cli" "$work/fifty.bin"
  printf 's3cmd put (5 MiB parts)\tcurl floor (parts one by one)\t%s --multipart-chunk-size-mb=5 put %s s3://quillmere-objects/bench/s3cmd.bin\tsync\n' \
    "$s3cmd" "$work/fifty.bin"
  printf 'rclone copyto (5 MiB parts)\tcurl floor (parts one by one)\t%s --ignore-times --s3-upload-cutoff=0 --s3-chunk-size=5M copyto %s sb:quillmere-objects/bench/rclone.bin\tsync\n' \
    "$rclone" "$work/fifty.bin"
} | python3 "$bench/rounds.py" "$rounds"

echo
echo "upload of 200 MiB (archived)"
head -c $((100 << 20)) /dev/urandom > "$work/big.bin"
head -c $((100 << 20)) /dev/zero >> "$work/big.bin"
{
  printf 'tar czf (same file, alone)\t-\ttar czf %s -C %s big.bin\trm -f %s; sync\n' "$work/big.tar.gz" "$work" "$work/big.tar.gz"
  printf 'quillmere-cli s3 put\ttar czf (same file, alone)\t%s s3 put -f %s\tsync\n' "$cli" "$work/big.bin"
} | python3 "$bench/rounds.py" 1
