#!/usr/bin/env python3
# The engine's start, from quilsrv's process start to the first byte of a task's log, on a new
# data folder (the built-in files are written) or an existing one (they are there), on a quiet
# disk or beside another process that writes gigabytes to the same file system without syncing
# (a file of 3 GiB rewritten from its start, over and over, as the engine bench's busy case does).
# The task's server refuses the connection, so the log's first line comes with the first run.
#
# Usage: bench/engine-start.py new|existing quiet|busy [starts=5] [strace-output-prefix]
#   QUILSRV=path      the launcher to time (default: build/default/launcher/quilsrv)
#   OTHER=path        another build, started right after each start on a folder in the same state
#   QUIL_START_WORK   the folder the data folders, the channel folder and the writer's file go in
#                     (default /work/tmp-start: it must be on the disk being measured)
#   TRACE_SET         strace's -e argument when an strace prefix is given (default trace=all)
# Each start gets a data folder of its own; the writer runs 8 s before the first start.
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
QUILSRV = os.environ.get("QUILSRV", os.path.join(HERE, "..", "build", "default", "launcher", "quilsrv"))
WORK = os.environ.get("QUIL_START_WORK", "/work/tmp-start")
TASK = ('<?xml version="1.0"?>\r\n<servers><server><server_ip>127.0.0.1</server_ip><server_port>1</server_port>'
        '<server_user_name>u</server_user_name><server_user_password>p</server_user_password>'
        '<protocol_type>0</protocol_type><server_status>11</server_status><relogin_count>0</relogin_count>'
        '<scheduler_type_new>0</scheduler_type_new><scheduler_interval>00:00:01</scheduler_interval>'
        '<server_start_time>00:00:00</server_start_time><server_stop_time>23:59:59</server_stop_time>'
        '<server_log_file_name>task.log</server_log_file_name><server_log_max_size>1000000</server_log_max_size>'
        '<server_rule_cout>0</server_rule_cout></server></servers>')

# The writer is a process of its own, so that the timing loop here never waits for it.
WRITER = """
import os
fd = os.open(%r, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
block = b"b" * (4 << 20)
size, at = 3 << 30, 0
while True:
    os.pwrite(fd, block, at)
    at = (at + len(block)) %% size
"""


def start_once(program, data, trace=None):
    """Seconds from the process start to the task log's first byte (None: never came)."""
    env = dict(os.environ, QUILLBECK_DATA_DIR=data + "/", QUILLBECK_RUNTIME_DIR=WORK + "/run")
    env.pop("NOTIFY_SOCKET", None)
    command = [program]
    if trace:
        command = ["strace", "-f", "-tt", "-T", "-o", trace, "-e", os.environ.get("TRACE_SET", "trace=all")] + command
    log = data + "/LOG/task.log"
    # Opened before the clock starts: on the busy disk making (or emptying) it waits too.
    output = open(data + "/quilsrv.out", "wb")
    began = time.monotonic()
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)
    output.close()
    first = None
    while time.monotonic() - began < 120 and process.poll() is None:
        try:
            if os.path.getsize(log) > 0:
                first = time.monotonic() - began
                break
        except OSError:
            pass
        time.sleep(0.002)
    if trace:  # strace passes no SIGTERM on: stop the engine itself
        for child in open(f"/proc/{process.pid}/task/{process.pid}/children").read().split():
            os.kill(int(child), signal.SIGTERM)
    else:
        process.send_signal(signal.SIGTERM)
    process.wait()
    return first


def fresh_data_folder(data, program, existing, busy):
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(data + "/LOG")
    with open(data + "/servers.xml", "w") as servers:
        servers.write(TASK)
    if existing:  # a first start makes the files; its log goes
        start_once(program, data)
        os.unlink(data + "/LOG/task.log")
        if busy:
            time.sleep(1)


def main():
    mode, disk = sys.argv[1], sys.argv[2]
    starts = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    trace = sys.argv[4] if len(sys.argv) > 4 else None
    busy = disk == "busy"
    other = os.environ.get("OTHER")
    os.makedirs(WORK + "/run", exist_ok=True)
    writer_file = WORK + "/busy-writer.bin"
    writer = subprocess.Popen([sys.executable, "-c", WRITER % writer_file]) if busy else None
    mine, others = [], []
    try:
        if writer:
            time.sleep(8)  # the writer's data piles up first
        for i in range(starts):
            data = f"{WORK}/data-{mode}-{i}"
            fresh_data_folder(data, QUILSRV, mode == "existing", busy)
            mine.append(start_once(QUILSRV, data, trace and f"{trace}.{i}"))
            if other:
                fresh_data_folder(data, other, mode == "existing", busy)
                others.append(start_once(other, data))
            shutil.rmtree(data, ignore_errors=True)
    finally:
        if writer:
            writer.kill()
            writer.wait()
            os.unlink(writer_file)

    def text(values):
        return " ".join(f"{v:.2f}" if v is not None else "none" for v in values)

    load = open("/proc/loadavg").read().split()[0]
    print(f"{mode} data folder, {disk} disk: {text(mine)}" + (f" | other build: {text(others)}" if other else "") +
          f" (load {load})")


main()
