#!/usr/bin/env bash
# Builds and runs the end-to-end benchmark: quilsrv running task profiles on loopback vsftpd and
# sshd against lftp, curl and OpenSSH sftp. Needs root (the fixtures' test user) and lftp.
#   bench/run-engine-bench.sh [pairs=5] [files=2000] [MiB=1024] [cases=all|small|large|sync|delete|busy] [tuned|defaults]
#                              [protocols=all|ftp|ftps|sftp]
set -euo pipefail
cd "$(dirname "$0")/.."
command -v curl >/dev/null || { apt-get update -qq && apt-get install -y -qq --no-install-recommends curl; }
command -v lftp >/dev/null || { apt-get update -qq && apt-get install -y -qq --no-install-recommends lftp; }
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUIL_BUILD_DESKTOP=OFF -DQUIL_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j4 --target engine_bench
exec build-bench/bench/engine_bench "$@"
