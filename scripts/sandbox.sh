# Sourced by the demo and the benchmarks (after setting $bin, the build
# folder): a scratch folder $work removed on exit, and the local sandbox
# platform run in $work/sb, stopped on exit.

work=$(mktemp -d)
sandbox_pid=

stop_sandbox() {
  if [ -n "$sandbox_pid" ]; then
    kill "$sandbox_pid" 2>/dev/null || true
    wait "$sandbox_pid" 2>/dev/null || true
  fi
  sandbox_pid=
}
cleanup() {
  stop_sandbox
  rm -rf "$work"
}
trap cleanup EXIT

# start_sandbox [sandbox arguments...]: a fresh state in $work/sb, HOME in
# $work/home with TESTING selected; the sandbox's log and a failure when it
# does not come up within two minutes (large seeds take a while).
start_sandbox() {
  rm -rf "$work/sb"
  "$bin/sandbox/quillmere-sandbox" --state "$work/sb" "$@" > "$work/sb.log" 2>&1 &
  sandbox_pid=$!
  for _ in $(seq 1 1200); do [ -f "$work/sb/ports.json" ] && break; sleep 0.1; done
  [ -f "$work/sb/ports.json" ] || { cat "$work/sb.log" >&2; exit 1; }
  export HOME="$work/home" QUILLMERE_DEPLOYMENT="$work/sb/deployment.yaml"
  mkdir -p "$HOME"
  "$bin/quillmere-cli" env set TESTING > /dev/null
}
