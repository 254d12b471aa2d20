#!/usr/bin/env bash
# Sets up the machine, builds the program with its libraries and plug-ins (optimised, without
# the tests) and starts Hemtrel.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLAINE_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)"

# A desktop program needs a screen; without one, say how to get a virtual one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "Hemtrel is built in $build/bin, but there is no display to show its window on." >&2
    echo "Start it on a virtual X server with:" >&2
    echo "    xvfb-run -a -s \"-screen 0 1280x1024x24\" $build/bin/Hemtrel" >&2
    exit 1
fi
exec "$build/bin/Hemtrel" "$@"
