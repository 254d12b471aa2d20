#!/usr/bin/env bash
# Sets up the machine, builds the program and its libraries (optimised) and starts Hemtrel.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$(nproc)"

if [ -x "$build/bin/Hemtrel" ]; then
    exec "$build/bin/Hemtrel" "$@"
fi
echo "Built the libraries in $build/bin; the Hemtrel program is not part of this build yet."
