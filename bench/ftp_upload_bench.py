#!/usr/bin/env python3
"""Loopback upload throughput of a 50 MB file with curl: into ftp-receiver and into pyftpdlib (Debian's
python3-pyftpdlib), side by side in one run. Rounds alternate between the two servers so that both see
the same machine load; the median and best of each are printed with the ratio of ours to the better one.

  bench/ftp_upload_bench.py --receiver build/native/bin/ftp-receiver [--rounds 7] [--size-mb 50]
"""
import argparse
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

USER, PASSWORD = "bench", "bench123"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, proc, timeout=20):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if proc.poll() is not None:
            raise RuntimeError("server exited early")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                s.recv(100)
                return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError("server did not start on port %d" % port)


def start_ours(receiver, root):
    port = free_port()
    # No password delay: pyftpdlib has none, and only the data transfer is compared.
    proc = subprocess.Popen([receiver, "--root", root, "--user", USER, "--password", PASSWORD, "--address",
                             "127.0.0.1", "--port", str(port), "--password-delay", "0"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_port(port, proc)
    return proc, port


def start_pyftpdlib(python, root):
    port = free_port()
    proc = subprocess.Popen([python, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", str(port), "-w", "-d", root,
                             "-u", USER, "-P", PASSWORD], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_port(port, proc)
    return proc, port


def cpu_seconds(pid):
    """User and system CPU time of a process so far (Linux)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def upload(port, source, name):
    """Bytes per second of one curl upload (curl's own measure: size over the transfer's time)."""
    result = subprocess.run(["curl", "-sS", "-T", source, "-w", "%{speed_upload} %{size_upload}",
                             "ftp://%s:%s@127.0.0.1:%d/%s" % (USER, PASSWORD, port, name)],
                            capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise RuntimeError("curl failed: " + result.stderr)
    speed, size = result.stdout.split()
    if int(float(size)) != os.path.getsize(source):
        raise RuntimeError("short upload")
    return float(speed)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--receiver", required=True)
    parser.add_argument("--python", default="/usr/bin/python3", help="a Python that has pyftpdlib")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--size-mb", type=int, default=50)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="ftp-bench-")
    servers = []
    try:
        source = os.path.join(work, "upload.bin")
        with open(source, "wb") as f:
            f.write(os.urandom(args.size_mb * 1024 * 1024))
        roots = {name: os.path.join(work, name) for name in ("ours", "pyftpdlib")}
        for root in roots.values():
            os.makedirs(root)
        ours = start_ours(args.receiver, roots["ours"])
        servers.append(ours[0])
        py = start_pyftpdlib(args.python, roots["pyftpdlib"])
        servers.append(py[0])
        ports = {"ours": ours[1], "pyftpdlib": py[1]}

        speeds = {"ours": [], "pyftpdlib": []}
        cpu = {"ours": 0.0, "pyftpdlib": 0.0}
        pids = {"ours": ours[0].pid, "pyftpdlib": py[0].pid}
        upload(ports["ours"], source, "warmup.bin")
        upload(ports["pyftpdlib"], source, "warmup.bin")
        for i in range(args.rounds):
            order = ["ours", "pyftpdlib"] if i % 2 == 0 else ["pyftpdlib", "ours"]
            for name in order:
                target = "round%d.bin" % i
                before = cpu_seconds(pids[name])
                speeds[name].append(upload(ports[name], source, target))
                cpu[name] += cpu_seconds(pids[name]) - before
                os.remove(os.path.join(roots[name], target))

        mb = 1024 * 1024
        print("Loopback upload of a %d MB file with curl, %d rounds (MB/s):" % (args.size_mb, args.rounds))
        print("%-12s %10s %10s %14s   %s" % ("server", "median", "best", "CPU s/upload", "all rounds"))
        for name in ("ours", "pyftpdlib"):
            s = speeds[name]
            print("%-12s %10.1f %10.1f %14.3f   %s" % (name, statistics.median(s) / mb, max(s) / mb,
                                                     cpu[name] / args.rounds, " ".join("%.0f" % (v / mb) for v in s)))
        better = max(statistics.median(speeds["ours"]), statistics.median(speeds["pyftpdlib"]))
        ratio = statistics.median(speeds["ours"]) / better
        verdict = "meets" if ratio >= 0.9 else "MISSES"
        print("ours / pyftpdlib median: %.2f" % (statistics.median(speeds["ours"]) / statistics.median(speeds["pyftpdlib"])))
        print("ours / better median: %.2f (%s the 0.9 target)" % (ratio, verdict))
        return 0 if ratio >= 0.9 else 1
    finally:
        for proc in servers:
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
