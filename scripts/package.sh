#!/usr/bin/env bash
# Builds the Debian package of Quillbeck (build/package/package/quillbeck_<version>_<arch>.deb):
#   scripts/package.sh
# Install it with: sudo apt install ./build/package/package/quillbeck_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"
(cd "$build" && cpack --config CPackConfig.cmake)
ls "$build"/package/quillbeck_*.deb
