#!/usr/bin/env bash
# The desktop program's log pane and main window, each case in a process of its own, offscreen.
# Compares the log pane's load with `tail -n 1000` of the same file.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default -DQUIL_BUILD_BENCH=ON >/dev/null
cmake --build --preset default --target bench_desktop quilcore >/dev/null
bench=build/default/bench/bench_desktop
export QT_QPA_PLATFORM=offscreen
run() {
  local data run
  data="$(mktemp -d)"; run="$(mktemp -d)"
  QUILLBECK_DATA_DIR="$data" QUILLBECK_RUNTIME_DIR="$run" "$bench" "$@" 2>/dev/null
  if [ "$1" = log ]; then
    local start end
    start=$(date +%s%N); tail -n 1000 "$data/LOG/bench.log" >/dev/null; end=$(date +%s%N)
    echo "  tail -n 1000 of the same file: $(( (end - start) / 1000000 )) ms"
  fi
  rm -rf "$data" "$run"
}
run log 2
run log 200
run window 10
run window 1000
