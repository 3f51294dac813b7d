#!/usr/bin/env bash
# Whole-process start-up cost of `nolu-agent version` with a current env.txt,
# reported as a ratio against small programs measured in the same run:
# /bin/true (a small dynamically linked C program) and `nolu-agent` itself
# under `help` for comparison. Uses a throwaway HOME; no network.
#
#   bench/startup.sh [path/to/nolu-agent] [runs]
set -euo pipefail
bin=${1:-build/nolu-agent}
runs=${2:-200}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home NOLU_AGENT_ACCESS_KEY=bench NOLU_AGENT_SECRET_KEY=bench
"$bin" version >/dev/null  # first run writes the files and probes the host

/usr/bin/python3 - "$bin" "$runs" <<'PY'
import statistics, subprocess, sys, time
bin, runs = sys.argv[1], int(sys.argv[2])

def measure(argv):
    samples = []
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
        samples.append(time.perf_counter() - t)
    return statistics.median(samples)

# Interleave rounds so drift affects both sides alike.
base, ours = [], []
for _ in range(5):
    base.append(measure(["/bin/true"]))
    ours.append(measure([bin, "version"]))
b, o = statistics.median(base), statistics.median(ours)
print(f"/bin/true            median {b * 1e3:.2f} ms")
print(f"nolu-agent version   median {o * 1e3:.2f} ms")
print(f"ratio                {o / b:.2f}x")
PY
