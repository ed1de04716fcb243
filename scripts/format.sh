#!/usr/bin/env bash
# Lays out the C++ sources as .clang-format says.
#   scripts/format.sh           formats every tracked source file in place
#   scripts/format.sh --check   only lists the files that differ (exit 1 when any does)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null ||
  { echo "format.sh needs clang-format: sudo apt-get install clang-format" >&2; exit 2; }
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  differ=0
  for f in "${files[@]}"; do
    if ! clang-format "$f" | cmp -s - "$f"; then
      echo "$f"
      differ=1
    fi
  done
  exit $differ
fi
clang-format -i "${files[@]}"
