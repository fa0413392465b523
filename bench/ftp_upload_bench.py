#!/usr/bin/env python3
"""Loopback upload times into ftp-receiver and into pyftpdlib (Debian's python3-pyftpdlib), side by side in
one run. Each round is one whole upload as a scanner makes it, timed from connecting until "226": log in,
open the data connection, send the file (a page file into the scan folder; ours runs with the job
account's rules: allowed peer, page names, page-size limit, free-disk reserve). Rounds alternate between the two servers so that both see the
same machine load. Per server and file size it prints the median, best and slowest round, the MB/s of the
median and best round, and the server's CPU time per upload.

  bench/ftp_upload_bench.py --receiver build/native/bin/ftp-receiver [--rounds 7] [--size-mb 50 ...]
                            [--client ftplib|curl-active|curl] [--min-ratio 0.9]

A round is a stall when it is slower than 3 x a yardstick and more than 50 ms over it. The run fails
(exit 1) when, at any size,
  - a round of ours is a stall against our median round (stalls in fewer than half of the rounds);
  - our median round is a stall against pyftpdlib's median round (stalls in half of the rounds or more);
  - the MB/s of our median round is below --min-ratio (0.9) x pyftpdlib's. Rounds of a few milliseconds
    are mostly connection set-up and thread wake-ups, so for page sizes on a busy machine --min-ratio 0
    leaves only the stall checks.

Clients (each the same for both servers):
  ftplib       Python's ftplib in passive mode (PASV); it waits on no timer of its own. The default.
  curl-active  curl in active mode (EPRT: the server connects to curl).
  curl         curl in passive mode (EPSV). When the EPSV reply is already there at curl's first look
               (right after sending), curl 7.88 starts the data connection only when its 200 ms
               happy-eyeballs timer, started with the control connection, runs out. A server that
               answers within a fraction of a millisecond (ours) meets this in many rounds, a slower
               one (pyftpdlib) in few, so this client shows a stall that is curl's.
"""
import argparse
import ftplib
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

USER, PASSWORD = "bench", "bench123"
SCAN_FOLDER = "Talvo-Scans-1"
MAX_PAGE_BYTES = 1 << 30  # the 64-bit build's page limit
DISK_RESERVE = 256 << 20
SERVERS = ("ours", "pyftpdlib")
STALL_FACTOR = 3.0        # a stall is this many times slower than its yardstick ...
STALL_MIN_EXTRA_S = 0.050  # ... and at least this much slower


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
    # No password delay: pyftpdlib has none, and only the upload itself is compared.
    # The rules of a job's account: the scanner's address only, page files in the scan folder, the
    # page-size limit and the free-disk reserve (checked while the file is written).
    proc = subprocess.Popen([receiver, "--root", root, "--user", USER, "--password", PASSWORD, "--address",
                             "127.0.0.1", "--port", str(port), "--password-delay", "0",
                             "--allow-peer", "127.0.0.1", "--upload-folder", "/" + SCAN_FOLDER,
                             "--max-file-bytes", str(MAX_PAGE_BYTES), "--disk-reserve-bytes", str(DISK_RESERVE)],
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


def upload_ftplib(port, source, name):
    """Seconds from connecting until "226" for one upload with ftplib."""
    start = time.perf_counter()
    ftp = ftplib.FTP()
    try:
        ftp.connect("127.0.0.1", port, timeout=60)
        ftp.login(USER, PASSWORD)
        with open(source, "rb") as f:
            reply = ftp.storbinary("STOR " + name, f, blocksize=256 * 1024)
        elapsed = time.perf_counter() - start
        if not reply.startswith("226"):
            raise RuntimeError("upload ended with: " + reply)
        ftp.quit()
    finally:
        ftp.close()
    return elapsed


def upload_curl(port, source, name, active):
    """Seconds from connecting until "226" for one upload with curl (curl's own time_total)."""
    command = ["curl", "-sS", "-T", source, "-w", "%{time_total} %{size_upload}"]
    if active:
        command += ["--ftp-port", "127.0.0.1"]
    command.append("ftp://%s:%s@127.0.0.1:%d/%s" % (USER, PASSWORD, port, name))
    result = subprocess.run(command, capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise RuntimeError("curl failed: " + result.stderr)
    seconds, size = result.stdout.split()
    if int(float(size)) != os.path.getsize(source):
        raise RuntimeError("short upload")
    return float(seconds)


def upload(client, port, source, name):
    if client == "ftplib":
        return upload_ftplib(port, source, name)
    return upload_curl(port, source, name, active=client == "curl-active")


def stall_limit(yardstick):
    """Round times above this are stalls."""
    return max(STALL_FACTOR * yardstick, yardstick + STALL_MIN_EXTRA_S)


def stalls(times):
    limit = stall_limit(statistics.median(times))
    return [t for t in times if t > limit]


def size_text(size_mb):
    return ("%g" % size_mb) + " MB"


def run_size(args, size_mb, work, roots, ports, pids):
    """Runs the rounds of one file size; returns the list of failures (empty when it passes)."""
    size = int(size_mb * 1024 * 1024)
    source = os.path.join(work, "upload.bin")
    with open(source, "wb") as f:
        f.write(os.urandom(size))
    times = {name: [] for name in SERVERS}
    cpu = {name: 0.0 for name in SERVERS}
    for name in SERVERS:
        upload(args.client, ports[name], source, SCAN_FOLDER + "/image-0001.tif")
    for i in range(args.rounds):
        order = SERVERS if i % 2 == 0 else tuple(reversed(SERVERS))
        for name in order:
            target = "%s/image-%04d.tif" % (SCAN_FOLDER, i + 2)
            before = cpu_seconds(pids[name])
            times[name].append(upload(args.client, ports[name], source, target))
            cpu[name] += cpu_seconds(pids[name]) - before
            stored = os.path.join(roots[name], target)
            if os.path.getsize(stored) != size:
                raise RuntimeError("%s stored %d of %d bytes" % (name, os.path.getsize(stored), size))
            os.remove(stored)

    mb = 1024.0 * 1024.0
    print("\nUpload of a %s file with %s, %d rounds (round: connect until 226):" %
          (size_text(size_mb), args.client, args.rounds))
    print("%-10s %9s %9s %9s %11s %9s %8s %7s   %s" % ("server", "median", "best", "slowest", "median", "best",
                                                       "CPU", "stalls", "all rounds (ms)"))
    print("%-10s %9s %9s %9s %11s %9s %8s %7s" % ("", "ms", "ms", "ms", "MB/s", "MB/s", "ms/upl", ""))
    for name in SERVERS:
        t = times[name]
        print("%-10s %9.1f %9.1f %9.1f %11.1f %9.1f %8.1f %7d   %s" % (
            name, statistics.median(t) * 1e3, min(t) * 1e3, max(t) * 1e3, size / statistics.median(t) / mb,
            size / min(t) / mb, cpu[name] / args.rounds * 1e3, len(stalls(t)),
            " ".join("%.0f" % (v * 1e3) for v in t)))

    failures = []
    label = size_text(size_mb)
    ours, theirs = times["ours"], times["pyftpdlib"]
    limit = stall_limit(statistics.median(ours))
    slow = stalls(ours)
    if slow:
        failures.append("%s: %d of our rounds stalled (slowest %.0f ms; a stall is over %.0f ms: %g x our median "
                        "of %.1f ms and %d ms over it)" %
                        (label, len(slow), max(slow) * 1e3, limit * 1e3, STALL_FACTOR,
                         statistics.median(ours) * 1e3, STALL_MIN_EXTRA_S * 1e3))
    else:
        print("no stall in our rounds (slowest %.1f ms; a stall would be over %.1f ms)" % (max(ours) * 1e3,
                                                                                        limit * 1e3))
    if statistics.median(ours) > stall_limit(statistics.median(theirs)):
        failures.append("%s: our median round of %.0f ms stalled against pyftpdlib's %.1f ms" %
                        (label, statistics.median(ours) * 1e3, statistics.median(theirs) * 1e3))
    ratio = statistics.median(theirs) / statistics.median(ours)  # the time ratio is the MB/s ratio
    if args.min_ratio > 0:
        verdict = "meets" if ratio >= args.min_ratio else "MISSES"
        print("ours / pyftpdlib median MB/s: %.2f (%s the %g target)" % (ratio, verdict, args.min_ratio))
        if ratio < args.min_ratio:
            failures.append("%s: our median MB/s is %.2f x pyftpdlib's" % (label, ratio))
    else:
        print("ours / pyftpdlib median MB/s: %.2f" % ratio)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--receiver", required=True)
    parser.add_argument("--python", default="/usr/bin/python3", help="a Python that has pyftpdlib")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--size-mb", type=float, nargs="+", default=[50.0],
                        help="file sizes in MB, each measured on its own (pages are 1-25 MB)")
    parser.add_argument("--client", choices=("ftplib", "curl-active", "curl"), default="ftplib")
    parser.add_argument("--min-ratio", type=float, default=0.9,
                        help="least ours / pyftpdlib median MB/s (0: not checked)")
    args = parser.parse_args()
    if args.rounds < 1 or any(s <= 0 for s in args.size_mb):
        parser.error("--rounds and --size-mb must be positive")

    work = tempfile.mkdtemp(prefix="ftp-bench-")
    servers = []
    try:
        roots = {name: os.path.join(work, name) for name in SERVERS}
        for root in roots.values():
            os.makedirs(os.path.join(root, SCAN_FOLDER))
        ours = start_ours(args.receiver, roots["ours"])
        servers.append(ours[0])
        py = start_pyftpdlib(args.python, roots["pyftpdlib"])
        servers.append(py[0])
        ports = {"ours": ours[1], "pyftpdlib": py[1]}
        pids = {"ours": ours[0].pid, "pyftpdlib": py[0].pid}

        failures = []
        for size_mb in args.size_mb:
            failures += run_size(args, size_mb, work, roots, ports, pids)
        print()
        for failure in failures:
            print("FAIL " + failure)
        if not failures:
            print("PASS: no stall at any size" + (", medians within the target" if args.min_ratio > 0 else ""))
        return 1 if failures else 0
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
