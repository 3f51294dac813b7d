#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer) in build-fuzz/ and runs each one for a bounded time, starting
# from its seeds in fuzz/corpus/<target without "fuzz_">/. Fails on any
# crash, leak, time-out or sanitizer report; the input that caused it is
# left in build-fuzz/artifacts/.
#
#   scripts/fuzz.sh              every target, 20 s each
#   NOLU_FUZZ_SECONDS=300 scripts/fuzz.sh fuzz_zel_stream
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${NOLU_FUZZ_SECONDS:-20}
build=build-fuzz
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DNOLU_FUZZ=ON -DBUILD_TESTING=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz_targets

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

# Leaks count as failures; a report ends the run at once.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/artifacts"
failed=()
summary=()
for target in "${targets[@]}"; do
  seeds=fuzz/corpus/${target#fuzz_}
  work=$build/corpus/${target#fuzz_}
  mkdir -p "$work"
  [ -d "$seeds" ] || seeds=
  log=$build/$target.log
  echo "== $target: ${seconds}s"
  # New inputs go to the working corpus; the seeds in the tree stay as they are.
  if "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$work" ${seeds:+"$seeds"} >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    summary+=("$target: ${runs:-?} executions")
  else
    tail -n 40 "$log"
    failed+=("$target")
    summary+=("$target: FAILED (see $log)")
  fi
done

printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
