#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test through ctest.
#   scripts/test.sh [preset]      preset: default (the default) or asan
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
scripts/setup.sh --test
# Tests on explicitly: scripts/run.sh and scripts/package.sh configure the same build folder without them.
cmake --preset "$preset" -DQUIL_BUILD_TESTS=ON >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
