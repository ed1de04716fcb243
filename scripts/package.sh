#!/usr/bin/env bash
# Builds the Debian package of Quillbeck (build/package/quillbeck_<version>_<arch>.deb):
#   scripts/package.sh
# Install it with: sudo apt install ./build/package/quillbeck_*.deb
# It builds in build/default with tests off, as scripts/run.sh does: after run.sh or scripts/test.sh
# nothing is compiled again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default -DQUIL_BUILD_TESTS=OFF >/dev/null
cmake --build --preset default
rm -f build/package/quillbeck_*.deb  # the one made now is the only one there
cpack --config build/default/CPackConfig.cmake -B build/package >/dev/null
ls build/package/quillbeck_*.deb
