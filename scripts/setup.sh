#!/usr/bin/env bash
# One-step set-up: installs the dependencies and builds build/nolu-agent.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOLU_WERROR=ON -DBUILD_TESTING=OFF
cmake --build build
echo "built: $(pwd)/build/nolu-agent"
