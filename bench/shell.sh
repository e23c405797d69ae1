#!/usr/bin/env bash
# A remote shell printing a burst: `robot shell create` runs in a real
# pseudo-terminal against the sandbox, types `cat FILE; exit` and the
# terminal is read as fast as it can be. Prints the throughput, the tool's
# CPU (user+sys, over wall time and per MiB) and peak RSS, and the sandbox's
# CPU per MiB and peak RSS during the burst, beside the same `cat` into a
# local pseudo-terminal read the same way, in the same run: one in its
# default mode, as the robot's own terminal is, and one in raw mode, as the
# tool's terminal is. The raw one's CPU is about what writing those bytes
# into a pseudo-terminal costs (the kernel's work), which the tool pays too.
# Beside them, a bare C++ gRPC client (bench/bare_client/bare_shell.cpp) does
# the same transfer through the same sandbox into a raw pseudo-terminal: the
# floor of the path, what any client of that stream would reach; and once
# more with the tool's fixed 1 MiB receive window instead of gRPC's growing one.
# Figures are medians over the runs, peak RSS the highest.
# Usage: bench/shell.sh [MiB] [burst MiB] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-50}
burst=${2:-300}
runs=${3:-3}
./scripts/setup.sh release quillmere-cli quillmere-services quillmere-sandbox bench_bare_shell > /dev/null
bin="$PWD/build/release"
source scripts/sandbox.sh
start_sandbox
robot=$(jq -r '.TESTING[0].id' "$work/sb/fleet.json")
port=$(jq -r '.ports.TESTING' "$work/sb/ports.json")

# Lines of 79 printable characters, as a long listing or log would print.
python3 - "$work/out.txt" "$mib" "$work/burst.txt" "$burst" <<'EOF'
import sys
line = (bytes(range(0x21, 0x7f)) * 2)[:79] + b"\n"
for path, n in ((sys.argv[1], int(sys.argv[2])), (sys.argv[3], int(sys.argv[4]))):
    with open(path, "wb") as f:
        block = line * (1 << 14)
        left = n << 20
        while left > 0:
            f.write(block[:left])
            left -= len(block)
EOF

cat > "$work/drive.py" <<'EOF'
import fcntl, os, resource, struct, sys, termios, time, tty

mode, path, cli, robot, sandbox, bare, target, ca = sys.argv[1:9]
size = os.path.getsize(path)
tick = os.sysconf("SC_CLK_TCK")

def spawn(argv, raw=False):
    master, slave = os.openpty()
    if raw:
        tty.setraw(slave)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
    pid = os.fork()
    if pid == 0:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.close(master)
        os.close(slave)
        os.execv(argv[0], argv)
    return pid, master, slave

def read_until(master, needle, got=b""):
    while needle not in got:
        got += os.read(master, 1 << 16)
    return got

def drain(master):
    n = 0
    try:
        while True:
            chunk = os.read(master, 1 << 16)
            if not chunk:
                break
            n += len(chunk)
    except OSError:  # EIO: the last holder of the terminal has gone
        pass
    return n

def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick

def sandbox_reset():
    with open(f"/proc/{sandbox}/clear_refs", "w") as f:
        f.write("5")  # the peak RSS starts again from the current one

def sandbox_peak():
    for l in open(f"/proc/{sandbox}/status"):
        if l.startswith("VmHWM:"):
            return int(l.split()[1]) / 1024

# Bytes the burst arrives as: the robot's terminal turns each "\n" into "\r\n".
expected = size + size // 80
if mode.startswith("local"):
    raw = mode == "local-raw"
    pid, master, slave = spawn(["/bin/cat", path], raw=raw)
    os.close(slave)
    t0 = time.monotonic()
    n = drain(master)
    wall = time.monotonic() - t0
    _, _, ru = os.wait4(pid, 0)
    cpu = ru.ru_utime + ru.ru_stime
    rss = ru.ru_maxrss / 1024
    sb = sb_cpu = 0.0
    ok = n == (size if raw else expected)
else:
    if mode.startswith("bare"):
        # Raw, as the tool makes its own terminal; it types the command itself
        # on the first byte it reads.
        argv, keys = [bare, target, ca, robot, path], b"\r"
        if mode == "bare-bounded":
            argv.append(str(1 << 20))
        pid, master, slave = spawn(argv, raw=True)
    else:
        argv = [cli, "robot", "shell", "create", "-r", robot]
        keys = b"cat " + path.encode() + b"; exit\r"
        pid, master, slave = spawn(argv)
    os.close(slave)
    read_until(master, b"robot$ ")
    sandbox_reset()
    cpu0, sb_cpu0 = cpu_seconds(pid), cpu_seconds(sandbox)
    t0 = time.monotonic()
    os.write(master, keys)
    n = drain(master)
    wall = time.monotonic() - t0
    _, _, ru = os.wait4(pid, 0)
    cpu = ru.ru_utime + ru.ru_stime - cpu0
    rss = ru.ru_maxrss / 1024
    sb = sandbox_peak()
    sb_cpu = cpu_seconds(sandbox) - sb_cpu0
    ok = n >= expected
print(f"{wall:.3f} {cpu:.3f} {rss:.1f} {sb:.1f} {size / wall / (1 << 20):.1f} {int(ok)} "
      f"{cpu * 1000 / (size / (1 << 20)):.2f} {sb_cpu * 1000 / (size / (1 << 20)):.2f}")
EOF

run() {  # mode file -> "wall cpu rss sandbox_rss MiB/s ok cpu_ms/MiB sandbox_cpu_ms/MiB"
  python3 "$work/drive.py" "$1" "$2" "$bin/quillmere-cli" "$robot" "$sandbox_pid" \
    "$bin/bench/bench_bare_shell" "localhost:$port" "$work/sb/ca.pem" 2> "$work/err"
}
report() {  # label "wall cpu rss sb mibs ok cpu_per_mib sb_cpu_per_mib"
  local label=$1 wall cpu rss sb mibs ok per sb_per
  read -r wall cpu rss sb mibs ok per sb_per <<< "$2"
  [ "$ok" = 1 ] || echo "  $label: output incomplete!"
  printf '  %-34s %6.1f MiB/s  cpu/wall %5.1f%%  cpu %5.2f ms/MiB  rss %6.1f MiB' "$label" "$mibs" \
    "$(echo "$cpu * 100 / $wall" | bc -l)" "$per" "$rss"
  [ "$sb" = 0.0 ] && echo || printf '  (sandbox: cpu %5.2f ms/MiB, peak rss %6.1f MiB)\n' "$sb_per" "$sb"
}
median() {  # each figure's median over the runs (the machine is shared); peaks: the highest
  python3 -c 'import statistics, sys
rows = [l.split() for l in sys.stdin if l.strip()]
col = lambda i: [float(r[i]) for r in rows]
pick = {2: max, 3: max, 5: min}
print(" ".join(str(int(min(col(i))) if i == 5 else pick.get(i, statistics.median)(col(i)))
               for i in range(len(rows[0]))))'
}

ratio() {  # label "line" "reference line": ratio of their throughputs
  printf '  throughput ratio %s %.2f\n' "$1" \
    "$(echo "$(cut -d' ' -f5 <<< "$2") / $(cut -d' ' -f5 <<< "$3")" | bc -l)"
}

echo "cat of $mib MiB (medians of $runs runs)"
: > "$work/local" && : > "$work/raw" && : > "$work/bare" && : > "$work/bounded" && : > "$work/tool"
for ((i = 0; i < runs; i++)); do
  run local "$work/out.txt" >> "$work/local"
  run local-raw "$work/out.txt" >> "$work/raw"
  run bare "$work/out.txt" >> "$work/bare"
  run bare-bounded "$work/out.txt" >> "$work/bounded"
  run tool "$work/out.txt" >> "$work/tool"
done
local_line=$(median < "$work/local")
bare_line=$(median < "$work/bare")
tool_line=$(median < "$work/tool")
report "local pty (reference)" "$local_line"
report "local raw pty (reference)" "$(median < "$work/raw")"
report "bare gRPC client (floor of path)" "$bare_line"
report "bare client, 1 MiB window" "$(median < "$work/bounded")"
report "quillmere-cli robot shell create" "$tool_line"
ratio "bare client/local pty" "$bare_line" "$local_line"
ratio "tool/local pty" "$tool_line" "$local_line"
ratio "tool/bare client" "$tool_line" "$bare_line"

echo "burst of $burst MiB (medians of $runs runs)"
: > "$work/local" && : > "$work/bare" && : > "$work/tool"
for ((i = 0; i < runs; i++)); do
  run local "$work/burst.txt" >> "$work/local"
  run bare "$work/burst.txt" >> "$work/bare"
  run tool "$work/burst.txt" >> "$work/tool"
done
bare_line=$(median < "$work/bare")
tool_line=$(median < "$work/tool")
report "local pty (reference)" "$(median < "$work/local")"
report "bare gRPC client (floor of path)" "$bare_line"
report "quillmere-cli robot shell create" "$tool_line"
ratio "tool/bare client" "$tool_line" "$bare_line"
