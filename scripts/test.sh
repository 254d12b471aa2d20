#!/usr/bin/env bash
# Sets up the machine, builds every library and test with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build=build-tests
# The order in which each GoogleTest program runs its tests; the same seed repeats it.
seed=${QUILLAINE_TEST_SEED:-1215}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLAINE_SANITIZE=ON \
    -DQUILLAINE_BUILD_BENCH=OFF -DQUILLAINE_TEST_SEED="$seed"
cmake --build "$build" --parallel "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "Test programs run their tests in an order shuffled with seed $seed;" \
    "QUILLAINE_TEST_SEED=$seed scripts/test.sh repeats it."
# Many tests wait on Python, files or a virtual screen: two entries per core keep the cores busy.
ctest --test-dir "$build" --output-on-failure --parallel "$((2 * $(nproc)))"
