#!/usr/bin/env bash
# Builds and runs the FTP/FTPS benchmark: our transport against curl (one large file each way)
# and lftp's mirror (many small files), on a loopback vsftpd. Needs root (the fixture's test user).
#   bench/run-ftp-bench.sh [size-MiB=1024] [file-count=2000] [pairs=5]
# It measures the build users run: the default preset's settings (RelWithDebInfo, as scripts/run.sh
# and scripts/package.sh build), in a folder of its own so that build/default keeps its options.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v curl >/dev/null || { apt-get update -qq && apt-get install -y -qq --no-install-recommends curl; }
command -v lftp >/dev/null || { apt-get update -qq && apt-get install -y -qq --no-install-recommends lftp; }
cmake --preset default -B build/bench-ftp -DQUIL_BUILD_DESKTOP=OFF -DQUIL_BUILD_TESTS=ON -DQUIL_BUILD_BENCH=ON >/dev/null
cmake --build build/bench-ftp -j4 --target ftp_bench
exec build/bench-ftp/bench/ftp_bench "${1:-1024}" "${2:-2000}" "${3:-5}"
