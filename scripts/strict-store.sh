#!/usr/bin/env bash
# A strict S3 store for the tests and the demo: a single-node Ceph cluster
# (one monitor, one manager, one OSD on bluestore in a sparse file, pools of
# size 1) with its RADOS gateway on loopback, plain HTTP and HTTPS with a
# throwaway CA. Every piece of state lives in DIR; nothing goes to
# /var/lib/ceph or /etc/ceph.
#
#   scripts/strict-store.sh install      Debian's Ceph packages (only those missing)
#   scripts/strict-store.sh start DIR    install, then bring the store up from nothing
#   scripts/strict-store.sh stop DIR     end the processes start left in DIR/pids
#
# Once ready, start writes DIR/store.json:
#   {"endpoint": "127.0.0.1:P", "https_endpoint": "https://localhost:Q",
#    "ca_bundle": "DIR/ca.pem", "access_key": ..., "secret_key": ...,
#    "buckets": {"objects": ..., "archive": ..., "maps": ...}}
# and the same as quillmere-sandbox options in DIR/sandbox-args (one a line).
set -euo pipefail

PKGS=(ceph-mon ceph-mgr ceph-osd radosgw ceph-common)
BUCKETS=(quillmere-objects quillmere-archive bucket-task-map)

die() { echo "strict-store: $*" >&2; exit 1; }

source "$(dirname "$0")/debian-packages.sh"
install_packages() {
  local log
  log=$(mktemp /tmp/strict-store-packages.XXXXXX.log)
  install_missing strict-store "$log" "${PKGS[@]}"
  rm -f "$log"
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# wait_for SECONDS WHAT COMMAND...: runs COMMAND every 0.2 s until it
# succeeds, failing after SECONDS.
wait_for() {
  local seconds=$1 what=$2 i
  shift 2
  for ((i = 0; i < seconds * 5; i++)); do
    "$@" > /dev/null 2>&1 && return 0
    sleep 0.2
  done
  die "$what not ready within ${seconds}s (logs in $dir/log)"
}

# Starts a daemon in the foreground of a process of its own, its pid kept.
spawn() {
  local name=$1
  shift
  setsid "$@" -f > "$dir/log/$name.out" 2>&1 < /dev/null &
  echo "$! $name" >> "$dir/pids"
}

stop_store() {
  local dir=$1 pid name i
  [ -f "$dir/pids" ] || return 0
  # The gateway first, the monitor last: the others talk to it while stopping.
  for name in radosgw ceph-mgr ceph-osd ceph-mon; do
    while read -r pid n; do
      [ "$n" = "$name" ] && kill "$pid" 2>/dev/null || true
    done < "$dir/pids"
    while read -r pid n; do
      [ "$n" = "$name" ] || continue
      for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
    done < "$dir/pids"
  done
  rm -f "$dir/pids"
}

make_certs() {
  local c=$dir/tls
  mkdir -p "$c"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=strict store throwaway CA" \
    -keyout "$c/ca-key.pem" -out "$c/ca.pem" > /dev/null 2>&1
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$c/key.pem" -out "$c/req.pem" > /dev/null 2>&1
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$c/ext"
  openssl x509 -req -in "$c/req.pem" -CA "$c/ca.pem" -CAkey "$c/ca-key.pem" -CAcreateserial \
    -days 2 -extfile "$c/ext" -out "$c/cert.pem" > /dev/null 2>&1
  cp "$c/ca.pem" "$dir/ca.pem"
}

start_store() {
  dir=$1
  local started=$SECONDS
  [ -f "$dir/pids" ] && stop_store "$dir"
  rm -rf "$dir"
  mkdir -p "$dir/log" "$dir/run" "$dir/mon" "$dir/osd" "$dir/mgr" "$dir/rgw"
  dir=$(cd "$dir" && pwd)
  # A start that fails leaves nothing running.
  trap 'stop_store "$dir"' EXIT

  local fsid mon_port http_port https_port osd_uuid conf=$dir/ceph.conf
  fsid=$(python3 -c 'import uuid; print(uuid.uuid4())')
  osd_uuid=$(python3 -c 'import uuid; print(uuid.uuid4())')
  mon_port=$(free_port)
  http_port=$(free_port)
  https_port=$(free_port)
  while [ "$https_port" = "$http_port" ]; do https_port=$(free_port); done
  make_certs

  cat > "$conf" <<EOF
[global]
fsid = $fsid
mon host = [v2:127.0.0.1:$mon_port]
ms bind msgr1 = false
auth allow insecure global id reclaim = false
run dir = $dir/run
admin socket = $dir/run/\$name.asok
log file = $dir/log/\$name.log
pid file = $dir/run/\$name.pid
keyring = $dir/keyring
osd pool default size = 1
osd pool default min size = 1
osd pool default pg num = 8
osd pool default pgp num = 8
osd pool default pg autoscale mode = off
osd crush chooseleaf type = 0
mon allow pool size one = true
mon allow pool delete = true
mon warn on pool no redundancy = false
mon data avail warn = 5
mon data avail crit = 2
osd objectstore = bluestore
bluestore block create = true
bluestore block size = 10737418240
bluestore fsck on mount = false
bluestore cache size = 134217728
osd memory target = 939524096
osd max object name len = 460
osd max object namespace len = 64
[mon]
mon data = $dir/mon/\$cluster-\$id
[mgr]
mgr data = $dir/mgr/\$cluster-\$id
[osd]
osd data = $dir/osd/\$cluster-\$id
[client.rgw.strict]
rgw data = $dir/rgw
rgw frontends = beast endpoint=127.0.0.1:$http_port ssl_endpoint=127.0.0.1:$https_port ssl_certificate=$dir/tls/cert.pem ssl_private_key=$dir/tls/key.pem
rgw thread pool size = 64
EOF
  local ceph=(ceph -c "$conf" --connect-timeout 20)

  # One keyring for every daemon and the admin: each finds its own entity.
  ceph-authtool --create-keyring "$dir/keyring" --gen-key -n mon. --cap mon 'allow *' > /dev/null
  ceph-authtool "$dir/keyring" --gen-key -n client.admin --cap mon 'allow *' --cap osd 'allow *' \
    --cap mgr 'allow *' --cap mds 'allow *' > /dev/null
  ceph-authtool "$dir/keyring" --gen-key -n mgr.x --cap mon 'allow profile mgr' --cap osd 'allow *' \
    --cap mds 'allow *' > /dev/null
  ceph-authtool "$dir/keyring" --gen-key -n client.rgw.strict --cap mon 'allow rw' \
    --cap osd 'allow rwx' --cap mgr 'allow rw' > /dev/null
  ceph-authtool "$dir/keyring" --gen-key -n osd.0 --cap mon 'allow profile osd' \
    --cap mgr 'allow profile osd' --cap osd 'allow *' > /dev/null
  monmaptool --create --addv a "[v2:127.0.0.1:$mon_port]" --fsid "$fsid" "$dir/monmap" > /dev/null
  ceph-mon -c "$conf" --mkfs -i a --monmap "$dir/monmap" --keyring "$dir/keyring" \
    > "$dir/log/mon-mkfs.out" 2>&1 || die "monitor mkfs failed (see $dir/log)"
  spawn ceph-mon ceph-mon -c "$conf" -i a
  wait_for 30 "monitor" "${ceph[@]}" mon stat

  mkdir -p "$dir/mgr/ceph-x"
  spawn ceph-mgr ceph-mgr -c "$conf" -i x

  local id osd_key
  osd_key=$(ceph-authtool "$dir/keyring" -n osd.0 -p)
  printf '{"cephx_secret": "%s"}' "$osd_key" > "$dir/osd-secret.json"
  id=$("${ceph[@]}" osd new "$osd_uuid" -i "$dir/osd-secret.json")
  [ "$id" = 0 ] || die "the new OSD is osd.$id, not osd.0"
  mkdir -p "$dir/osd/ceph-$id"
  ceph-osd -c "$conf" -i "$id" --mkfs --osd-uuid "$osd_uuid" \
    > "$dir/log/osd-mkfs.out" 2>&1 || die "OSD mkfs failed (see $dir/log)"
  spawn ceph-osd ceph-osd -c "$conf" -i "$id"
  wait_for 60 "OSD" sh -c "${ceph[*]} osd dump 2>/dev/null | grep -q '^osd.$id up'"

  spawn radosgw radosgw -c "$conf" -n client.rgw.strict
  wait_for 60 "gateway" curl -fsS -o /dev/null "http://127.0.0.1:$http_port/"

  local ak sk
  ak=$(python3 -c 'import secrets, string; print("".join(secrets.choice(string.ascii_uppercase + string.digits) for _ in range(20)))')
  sk=$(python3 -c 'import secrets; print(secrets.token_urlsafe(30))')
  radosgw-admin -c "$conf" -n client.rgw.strict user create --uid=quillmere \
    --display-name="quillmere tests" --access-key="$ak" --secret-key="$sk" \
    > "$dir/log/user.out" 2>&1 || die "user create failed (see $dir/log/user.out)"
  local b
  for b in "${BUCKETS[@]}"; do
    s3cmd --no-ssl --host="127.0.0.1:$http_port" --host-bucket="127.0.0.1:$http_port" \
      --access_key="$ak" --secret_key="$sk" --region=us-east-1 -c /dev/null mb "s3://$b" \
      >> "$dir/log/buckets.out" 2>&1 || die "bucket $b not made (see $dir/log/buckets.out)"
  done

  python3 - "$dir" "$http_port" "$https_port" "$ak" "$sk" "${BUCKETS[@]}" <<'EOF'
import json, os, sys
d, http, https, ak, sk, objects, archive, maps = sys.argv[1:]
doc = {"endpoint": f"127.0.0.1:{http}", "https_endpoint": f"https://localhost:{https}",
       "ca_bundle": f"{d}/ca.pem", "access_key": ak, "secret_key": sk,
       "buckets": {"objects": objects, "archive": archive, "maps": maps}}
args = ["--store-endpoint", doc["endpoint"], "--store-access-key", ak, "--store-secret-key", sk,
        "--store-bucket", objects, "--store-archive-bucket", archive, "--store-map-bucket", maps]
for name, text in (("store.json", json.dumps(doc, indent=2) + "\n"), ("sandbox-args", "\n".join(args) + "\n")):
    with open(f"{d}/{name}.tmp", "w") as f:
        f.write(text)
    os.chmod(f"{d}/{name}.tmp", 0o600)
    os.rename(f"{d}/{name}.tmp", f"{d}/{name}")
EOF
  trap - EXIT
  echo "strict-store: ready in $((SECONDS - started))s: http://127.0.0.1:$http_port, https://localhost:$https_port ($dir/store.json)" >&2
}

case "${1:-}" in
  install) install_packages ;;
  start) [ $# -eq 2 ] || die "usage: $0 start DIR"; install_packages; start_store "$2" ;;
  stop) [ $# -eq 2 ] || die "usage: $0 stop DIR"; stop_store "$2" ;;
  *) echo "usage: $0 install | start DIR | stop DIR" >&2; exit 2 ;;
esac
