#!/usr/bin/env bash
# Builds the test tree with AddressSanitizer and UndefinedBehaviorSanitizer
# (warnings as errors) and runs every test: unit, integration and end-to-end.
# The benchmarks are built too, so that they keep compiling; they are run by
# hand (bench/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
# -O1 and line tables only (-g1): what the sanitizers need for exact reports,
# at about two thirds of the compile time of -O2 -g on two cores.
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DNOLU_WERROR=ON -DNOLU_SANITIZE=ON \
  -DNOLU_BUILD_BENCHMARKS=ON
cmake --build build-tests
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build-tests --output-on-failure -j2 "$@"
# The binary as shipped is built without sanitizers, and loads libcurl and
# readline with their own symbols first, which a sanitizer runtime refuses:
# the network, provider and line-editing tests run once more against it.
if [ -f build/CMakeCache.txt ]; then
  cmake --build build --target nolu-agent
  python=$(sed -n 's/^NOLU_PYTHON3:FILEPATH=//p' build-tests/CMakeCache.txt)
  NOLU_AGENT_BIN=$PWD/build/nolu-agent NOLU_BUILD_DIR=$PWD/build-tests \
    "${python:-python3}" -m pytest -q -p no:cacheprovider tests/e2e/test_network.py tests/e2e/test_openai.py \
    tests/e2e/test_commands.py tests/e2e/test_suggestion_loop.py
fi
