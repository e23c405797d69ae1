#!/usr/bin/env python3
"""Runs commands in alternating rounds and prints each one's medians beside
its floor's, measured in the same rounds, so that a busy machine slows both
alike. Each round runs them in another order (shuffled, the same every
time the script runs): on a virtual machine a run can pay for the one
before it (the page cache it freed), and no command should always follow
the same one.

Usage: rounds.py ROUNDS < spec
Each spec line, tab-separated: label, floor labels ('|' between several;
'-' for none), command, and an optional command run after each run of it,
not measured (cleanup).
Commands run under bash with their output discarded. A line per label:
median wall and CPU (user+system, of the command and everything it waited
for), the spread of the wall times (min-max, the noise), peak RSS of the
largest process, and the ratios to each floor's medians.
"""
import os
import random
import statistics
import subprocess
import sys
import time


def run(command):
    devnull = os.open(os.devnull, os.O_WRONLY)
    start = time.monotonic()
    proc = subprocess.Popen(["bash", "-c", command], stdout=devnull, stderr=subprocess.PIPE)
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    os.close(devnull)
    if status != 0:
        sys.exit(f"failed ({status}): {command}\n{err.decode(errors='replace')[-600:]}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def main():
    rounds = int(sys.argv[1])
    specs = []
    for line in sys.stdin:
        if not line.strip():
            continue
        fields = line.rstrip("\n").split("\t")
        label, floor, command = fields[:3]
        cleanup = fields[3] if len(fields) > 3 else ""
        specs.append((label, floor, command, cleanup))
    results = {label: [] for label, *_ in specs}
    order = random.Random(1)
    for _ in range(rounds):
        for label, _, command, cleanup in order.sample(specs, len(specs)):
            results[label].append(run(command))
            if cleanup:
                subprocess.run(["bash", "-c", cleanup], check=True)
    med = {label: [statistics.median(r[i] for r in runs) for i in range(3)]
           for label, runs in results.items()}
    width = max(len(label) for label in med)
    for label, floor, *_ in specs:
        wall, cpu, rss = med[label]
        walls = [r[0] for r in results[label]]
        line = (f"  {label:<{width}}  wall {wall:7.3f} s ({min(walls):.3f}-{max(walls):.3f})"
                f"  cpu {cpu * 1000:8.1f} ms  rss {rss:6.1f} MiB")
        print(line, flush=True)
        for f in floor.split("|") if floor != "-" else []:
            fwall, fcpu, frss = med[f]
            print(f"  {'':<{width}}  vs {f}: wall x{wall / fwall:.2f}  cpu x{cpu / fcpu:.2f}"
                  f"  rss x{rss / frss:.2f}", flush=True)
    print(f"  (medians of {rounds} alternating rounds)")


main()
