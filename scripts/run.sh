#!/usr/bin/env bash
# Installs what the build needs, builds the product and runs it on the per-user data folder:
# with a desktop ($DISPLAY or $WAYLAND_DISPLAY set) the desktop program, which loads the engine
# itself; without one the service launcher in the foreground (Ctrl+C stops it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default -DQUIL_BUILD_TESTS=OFF >/dev/null
cmake --build --preset default --target quilcore quilsrv quillbeck
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/default/desktop/main/quillbeck "$@"
fi
# quilsrv hosts the engine in service mode, whose data folder is the all-users one; run by hand it
# works on your own data folder instead.
export QUILLBECK_DATA_DIR="${QUILLBECK_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/Quillbeck}"
exec build/default/launcher/quilsrv "$@"
