#!/usr/bin/env bash
# Shows every window of the desktop program under a virtual X display, on a sample data folder, and
# saves a PNG of each in each language: screenshots/<language>/<window>.png (or the folder given).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The virtual display, and a font with Korean letters for the Korean pictures.
missing=()
for p in xvfb fonts-nanum; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
out="${1:-screenshots}"
cmake --preset default >/dev/null
cmake --build --preset default --target quillbeck_screenshots
mkdir -p "$out"
QUILLBECK_DATA_DIR="$(mktemp -d)" QUILLBECK_RUNTIME_DIR="$(mktemp -d)" \
  xvfb-run -a -s "-screen 0 1280x1024x24" build/default/desktop/main/quillbeck_screenshots "$out"
