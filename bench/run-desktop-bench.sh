#!/usr/bin/env bash
# The desktop program's log pane (against tail -c of the same file, in alternating pairs) and its
# main window on many tasks (five runs each, every run in a process of its own), offscreen.
#   bench/run-desktop-bench.sh [pairs=5]
set -euo pipefail
cd "$(dirname "$0")/.."
pairs="${1:-5}"
cmake --preset default -DQUIL_BUILD_BENCH=ON >/dev/null
cmake --build --preset default --target bench_desktop quilcore >/dev/null
bench=build/default/bench/bench_desktop
export QT_QPA_PLATFORM=offscreen
in_fresh_folders() {
  local data run status=0
  data="$(mktemp -d)"; run="$(mktemp -d)"
  QUILLBECK_DATA_DIR="$data/" QUILLBECK_RUNTIME_DIR="$run" "$bench" "$@" 2>/dev/null || status=$?
  rm -rf "$data" "$run"
  return $status
}
# Five runs of the window case: the median and min-max of the first-show time; the memory of each.
window() {
  local shown=() line
  for _ in 1 2 3 4 5; do
    line="$(in_fresh_folders window "$1")" || { echo "window with $1 tasks: run failed"; return; }
    echo "  $line"
    shown+=("$(sed -n 's/.*first show after \([0-9]*\) ms.*/\1/p' <<<"$line")")
  done
  printf '%s\n' "${shown[@]}" | sort -n |
    awk -v n="$1" '{ v[NR] = $1 } END { printf "window with %d tasks: first show median %d ms (%d-%d), %d runs\n", n, v[3], v[1], v[5], NR }'
}
in_fresh_folders log 2 "$pairs"
in_fresh_folders log 200 "$pairs"
window 10
window 1000
