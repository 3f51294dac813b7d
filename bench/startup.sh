#!/usr/bin/env bash
# Whole-process start-up cost of `nolu-agent version` and `nolu-agent
# not_found ''` with current configuration files, as ratios against the floor
# program (bench/startup_floor.cpp: reads and parses the same two JSON files),
# measured in the same run. Uses a throwaway HOME; no network.
#
#   bench/startup.sh [path/to/nolu-agent] [path/to/startup_floor] [runs]
set -euo pipefail
bin=${1:-build/nolu-agent}
floor=${2:-$(dirname "$bin")/startup_floor}
runs=${3:-200}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home NOLU_AGENT_ACCESS_KEY=bench NOLU_AGENT_SECRET_KEY=bench
"$bin" version >/dev/null  # first run writes the files and probes the host

/usr/bin/python3 - "$bin" "$floor" "$runs" <<'PY'
import statistics, subprocess, sys, time
bin, floor, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])

def measure(argv):
    samples = []
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(argv, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL, check=True)
        samples.append(time.perf_counter() - t)
    return statistics.median(samples)

# Interleave rounds so drift affects every side alike.
rounds = {"floor": [], "version": [], "not_found ''": []}
for _ in range(5):
    rounds["floor"].append(measure([floor]))
    rounds["version"].append(measure([bin, "version"]))
    rounds["not_found ''"].append(measure([bin, "not_found", ""]))
f = statistics.median(rounds["floor"])
print(f"floor program            median {f * 1e3:.2f} ms")
for name in ("version", "not_found ''"):
    m = statistics.median(rounds[name])
    print(f"nolu-agent {name:<13} median {m * 1e3:.2f} ms   ratio {m / f:.2f}x")
PY
