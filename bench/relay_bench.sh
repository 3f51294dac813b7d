#!/usr/bin/env bash
# Cost of relaying a command's output: `head -c BYTES /dev/zero` written
# straight onto a pseudo-terminal, and the same command run through the
# relay (tests' relay_driver), which puts a pseudo-terminal of its own in
# between, and through util-linux `script -qfec` (the standard relay, with a
# pseudo-terminal in between as well). All drain the outer terminal with the
# same reader; rounds are interleaved so drift affects every side alike.
# Reports the median wall times, the CPU time of the processes started, and
# the relay's ratio to the other two.
#
#   bench/relay_bench.sh [build-dir] [bytes] [rounds]
set -euo pipefail
build=${1:-build}
bytes=${2:-200000000}
rounds=${3:-5}
driver=$build/relay_driver
[ -x "$driver" ] || { echo "relay_bench: $driver not built" >&2; exit 1; }

/usr/bin/python3 - "$driver" "$bytes" "$rounds" <<'PY'
import os, pty, resource, statistics, subprocess, sys, time

driver, size, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
command = f"head -c {size} /dev/zero"

def run(argv):
    """Wall and CPU seconds to run argv with its output on a fresh pty."""
    master, slave = pty.openpty()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)
    os.close(slave)
    received = 0
    while True:
        try:
            chunk = os.read(master, 1 << 16)
        except OSError:  # EIO: every holder of the slave has closed it
            break
        if not chunk:
            break
        received += len(chunk)
    child.wait()
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    os.close(master)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    # The relay adds its one result line after the data.
    assert received >= size, f"{argv[0]}: {received} of {size} bytes arrived"
    return wall, cpu

direct, relayed, scripted = [], [], []
for _ in range(rounds):
    direct.append(run(["/bin/sh", "-c", command]))
    relayed.append(run([driver, command]))
    # util-linux script, the standard relay: a pseudo-terminal of its own in
    # between as well, without a typescript file.
    scripted.append(run(["script", "-qfec", command, "/dev/null"]))

def median(samples, i):
    return statistics.median(s[i] for s in samples)

d, r, s = median(direct, 0), median(relayed, 0), median(scripted, 0)
mib = size / (1 << 20)
print(f"bytes                {size}")
print(f"direct onto a pty    median {d:.3f} s ({mib / d:.0f} MiB/s), cpu {median(direct, 1):.3f} s")
print(f"through the relay    median {r:.3f} s ({mib / r:.0f} MiB/s), cpu {median(relayed, 1):.3f} s")
print(f"through script -qfec median {s:.3f} s ({mib / s:.0f} MiB/s), cpu {median(scripted, 1):.3f} s")
print(f"ratio relay/direct   {r / d:.2f}x")
print(f"ratio relay/script   {r / s:.2f}x")
PY
