#!/usr/bin/env bash
# Idle cost of a whole engine process: quilsrv hosting the engine with N task profiles on interval
# schedules, all waiting. Prints the CPU share of one core and the resident memory.
#
#   bench/run-idle-engine.sh [build folder=build] [seconds=60] [profiles=50]
set -euo pipefail
build="${1:-build}"
seconds="${2:-60}"
count="${3:-50}"
work="$(mktemp -d /tmp/quil-idle-engine.XXXXXX)"
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/data/LOG" "$work/run"
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<servers>'
  for i in $(seq 1 "$count"); do
    cat <<XML
  <server>
    <server_ip>127.0.0.1</server_ip>
    <server_port>21</server_port>
    <server_log_file_name>task$i.log</server_log_file_name>
    <scheduler_type_new>0</scheduler_type_new>
    <server_start_time>00:00:00</server_start_time>
    <server_stop_time>00:00:01</server_stop_time>
    <scheduler_interval>00:15:00</scheduler_interval>
    <server_status>11</server_status>
    <server_rule_cout>0</server_rule_cout>
    <rules/>
  </server>
XML
  done
  echo '</servers>'
} >"$work/data/servers.xml"

QUILLBECK_DATA_DIR="$work/data" QUILLBECK_RUNTIME_DIR="$work/run" "$build/launcher/quilsrv" >"$work/quilsrv.out" 2>&1 &
pid=$!
sleep 3
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
start=$(ticks)
sleep "$seconds"
end=$(ticks)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
threads=$(awk '/Threads/ {print $2}' "/proc/$pid/status")
awk -v t=$((end - start)) -v hz="$hz" -v s="$seconds" -v n="$count" -v rss="$rss" -v th="$threads" 'BEGIN {
  printf "engine process, %d idle profiles, %d threads, measured %d s\n", n, th, s
  printf "cpu: %.2f s = %.3f %% of one core\n", t / hz, 100 * t / hz / s
  printf "resident memory: %d KB\n", rss }'
