#!/bin/sh
# Starts a private MariaDB server for the tests in DIR (on a free loopback
# port) with a user "robot" and a fresh password; writes DIR/address and
# DIR/password. Stop it with stop.sh DIR.
set -eu
dir=$1
[ -f "$dir/pid" ] && "$(dirname "$0")/stop.sh" "$dir" || true
rm -rf "$dir"
mkdir -p "$dir"
user=$(id -un)
mariadb-install-db --no-defaults --user="$user" --datadir="$dir/data" \
  --auth-root-authentication-method=normal --skip-test-db > "$dir/install.log" 2>&1
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mariadbd --no-defaults --user="$user" --datadir="$dir/data" --socket="$dir/sock" \
  --port="$port" --bind-address=127.0.0.1 --pid-file="$dir/pid" --log-error="$dir/error.log" \
  < /dev/null > /dev/null 2>&1 &
i=0
until mariadb-admin --no-defaults -S "$dir/sock" -uroot ping > /dev/null 2>&1; do
  i=$((i + 1))
  [ $i -lt 300 ] || { echo "MariaDB did not start:"; tail -20 "$dir/error.log"; exit 1; }
  sleep 0.1
done
password=$(openssl rand -hex 8)
mariadb --no-defaults -S "$dir/sock" -uroot -e \
  "CREATE USER 'robot'@'127.0.0.1' IDENTIFIED BY '$password';
   GRANT ALL PRIVILEGES ON *.* TO 'robot'@'127.0.0.1';"
echo "127.0.0.1:$port" > "$dir/address"
echo "$password" > "$dir/password"
echo "MariaDB for the tests on 127.0.0.1:$port"
