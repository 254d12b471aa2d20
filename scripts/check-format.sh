#!/usr/bin/env bash
# Fails when a C++ source of the repository differs from what the repository's .clang-format
# makes of it. Usage: scripts/check-format.sh [CLANG_FORMAT]
set -euo pipefail
cd "$(dirname "$0")/.."
format=${1:-clang-format}
find zvcore zvimproc zvgui zvp_imageio vek_utils hm_api hm_plugin_CUDA hemtrel testsupport bench \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.cu' \) -print0 |
    xargs -0 "$format" --dry-run --Werror
