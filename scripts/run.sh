#!/usr/bin/env bash
# Installs what the build needs, builds the product and runs the service launcher in the
# foreground on the per-user data folder (Ctrl+C stops it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default -DQUIL_BUILD_TESTS=OFF >/dev/null
cmake --build --preset default --target quilcore quilsrv quillbeck
exec build/default/launcher/quilsrv "$@"
