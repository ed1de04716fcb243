#!/usr/bin/env bash
# Where the time of each file of the small-files FTP download goes, for the engine and for lftp:
# runs the engine benchmark's FTP folder cases with both traced (strace with a seccomp filter, so
# only the traced calls slow down: the control connection's sends and receives, and lftp's reads
# and writes) and prints, for each traced download, the median times of one file's steps:
#   send      -> passive  the server's answer to EPSV/PASV (from the command that asked for it)
#   passive   -> 150      the data connection and the transfer's command
#   150       -> 226      the data, the data connection's close, the server's end of transfer
#   226       -> next     up to the next file's EPSV (at once where the download sends it as it ends:
#                         this side's own work then falls in send -> passive)
# The benchmark's ratios printed on the way are of traced runs: they are no timing.
# Needs root and lftp, as bench/run-engine-bench.sh; run it under the benchmarks' lock:
#   flock /work/wt/bench.lock bench/profile-ftp-download.sh [files=2000]
set -euo pipefail
cd "$(dirname "$0")/.."
command -v strace >/dev/null || { apt-get update -qq && apt-get install -y -qq --no-install-recommends strace; }
command -v lftp >/dev/null || { apt-get update -qq && apt-get install -y -qq --no-install-recommends lftp; }
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUIL_BUILD_DESKTOP=OFF -DQUIL_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j4 --target engine_bench quilsrv
traces=$(mktemp -d /tmp/ftp-profile.XXXXXX)
mkdir "$traces/bin"
cat >"$traces/bin/quilsrv" <<EOF
#!/usr/bin/env bash
strace -f --seccomp-bpf -e trace=sendto,recvfrom -tt -s 60 -o "$traces/engine.\$\$" "$PWD/build-bench/launcher/quilsrv" &
tracer=\$!
# The benchmark stops the engine with SIGTERM: it goes to the engine, not to its tracer.
trap 'kill -TERM \$(pgrep -P \$tracer); wait \$tracer; exit 0' TERM
wait \$tracer
EOF
cat >"$traces/bin/lftp" <<EOF
#!/bin/sh
exec strace -f --seccomp-bpf -e trace=read,write -tt -s 60 -o "$traces/lftp.\$\$" /usr/bin/lftp "\$@"
EOF
chmod +x "$traces/bin/quilsrv" "$traces/bin/lftp"
PATH="$traces/bin:$PATH" QUIL_BENCH_QUILSRV="$traces/bin/quilsrv" \
  build-bench/bench/engine_bench 5 "${1:-2000}" 0 small tuned ftp || true
python3 - "$traces" <<'EOF'
import glob, os, re, statistics, sys

def seconds(line):
    h, m, s = line.split()[1].split(':')
    return int(h) * 3600 + int(m) * 60 + float(s)

for path in sorted(glob.glob(os.path.join(sys.argv[1], '*.*'))):
    steps = []  # (kind, time) of the control connection's events
    for line in open(path, errors='replace'):
        if re.search(r'"(EPSV\\r\\n|PASV\\r\\n)', line): steps.append(('send', seconds(line)))
        elif re.search(r'"(229|227) ', line): steps.append(('passive', seconds(line)))
        elif '"150 ' in line: steps.append(('150', seconds(line)))
        elif '"226 ' in line: steps.append(('226', seconds(line)))
    if not any('RETR' in line for line in open(path, errors='replace')): continue
    parts = [[], [], [], []]
    kinds = ['send', 'passive', '150', '226', 'send']
    for i in range(len(steps) - 4):
        if [k for k, _ in steps[i:i + 5]] == kinds:
            for j in range(4): parts[j].append(steps[i + j + 1][1] - steps[i + j][1])
    if len(parts[0]) < 100: continue
    ms = [1000 * statistics.median(p) for p in parts]
    print(f'{os.path.basename(path):>14} {len(parts[0])} files: send->passive {ms[0]:.3f}  passive->150 {ms[1]:.3f}'
          f'  150->226 {ms[2]:.3f}  226->next {ms[3]:.3f}  (ms, medians)')
EOF
rm -rf "$traces"
