#!/usr/bin/python3
"""Runs every benchmark of the project and prints one table: each figure, the reference it is
measured against in the same run, the ratio, the goal, and whether it holds.

Every reference is the tightest fair one: the same work done by the plainest means in the same
conditions. Decoding is set against libjpeg-turbo or libtiff decoding the file, already in memory,
into a plain page buffer that exists, in a process of ours (bench/reference_decode.h): natively for
the native rows, and the Windows build of the same program under the same Wine for the Wine rows,
so that no program start, file writing or emulation falls on one side only. The backlog's floor is
that decode plus a fresh page-sized block (taken, touched, given back) per page, one after another.

The benchmarks (each can also be run alone; see the README):
  SOAP exchange        bench/soap_vs_curl.py (native): one GetJobList with the simulator, against curl
  FTP receive          target bench_ftp (native): 50 MB uploads into ftp-receiver, against pyftpdlib
  page latency         target bench_scan (wine64): upload complete to page ready, against the
                       in-process decode under wine64 (reference_decode.exe)
  page backlog         target bench_scan (wine64): 20 waiting pages, against
                       20 x (in-process decode + fresh page-sized block) under wine64
  the same two, 32-bit target bench_scan of the win32 build, under the 32-bit Wine
  quarter turn         target bench_image (native): A4 300 dpi, against memcpy of the same bytes
  decode               target bench_image (native): A4 JPEG and A4 G4 TIFF against the in-process
                       decode (libjpeg-turbo, libtiff)
  memory transfer      target bench_transfer (native): 128 KiB buffers, against memcpy
  peak memory          target bench_transfer (native): one page loaded, turned and transferred

Ratios are of wall times (what a user waits for); where a benchmark also measures CPU time, that
ratio is shown beside it, as it is the fairer figure on a loaded machine. Ratios are compared with
their goals unrounded and printed with three decimals.

usage: perf_report.py [--root DIR] [--only NAME...]   (the builds native, win64 and win32 must exist)
Exit status 0 when every goal holds, 1 otherwise, 2 when a benchmark could not run."""

import argparse
import os
import re
import subprocess
import sys


class Row:
    def __init__(self, figure, ours, reference, ratio, goal, at_most=True, cpu_ratio=None):
        self.figure, self.ours, self.reference, self.ratio = figure, ours, reference, ratio
        self.goal, self.at_most, self.cpu_ratio = goal, at_most, cpu_ratio

    def holds(self):
        if self.goal is None:
            return None
        return self.ratio <= self.goal if self.at_most else self.ratio >= self.goal


def run(cmd, cwd, timeout=1800):
    print("== " + " ".join(cmd), file=sys.stderr, flush=True)
    proc = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout)
    return proc.stdout


def need(pattern, text, what):
    m = re.search(pattern, text, re.M)
    if not m:
        tail = "\n".join(text.splitlines()[-30:])
        raise RuntimeError("%s: no figure in the output (%s)\n%s" % (what, pattern, tail))
    return m


def soap(root):
    out = run(["/usr/bin/python3", os.path.join(root, "bench", "soap_vs_curl.py"), os.path.join(root, "build", "native")],
              root)
    ours = float(need(r"ours \(CSoapLayer::Call\)\s+([\d.]+) ms", out, "SOAP").group(1))
    curl = float(need(r"^\s+curl\s+([\d.]+) ms", out, "SOAP").group(1))
    return [Row("SOAP exchange (GetJobList, loopback)", "%.2f ms" % ours, "curl %.2f ms" % curl, ours / curl, 1.5)]


def ftp(root):
    out = run(["cmake", "--build", os.path.join(root, "build", "native"), "--target", "bench_ftp"], root)
    m = need(r"^ours\s+[\d.]+\s+[\d.]+\s+[\d.]+\s+([\d.]+)", out, "FTP")
    p = need(r"^pyftpdlib\s+[\d.]+\s+[\d.]+\s+[\d.]+\s+([\d.]+)", out, "FTP")
    ours, theirs = float(m.group(1)), float(p.group(1))
    return [Row("FTP receive, 50 MB upload (median MB/s)", "%.0f MB/s" % ours, "pyftpdlib %.0f MB/s" % theirs,
                ours / theirs, 0.9, at_most=False)]


def scan_rows(root, build, arch):
    out = run(["cmake", "--build", os.path.join(root, "build", build), "--target", "bench_scan"], root)
    m = need(r"^figures: latency=([\d.e-]+) reference=([\d.e-]+) block=([\d.e-]+) backlog=(-?[\d.e-]+) "
             r"reader=([\d.e-]+)", out, "scan")
    lat, ref, block, backlog, reader = (float(m.group(i)) for i in range(1, 6))
    if backlog < 0:
        raise RuntimeError("scan: the backlog was not measured\n" + "\n".join(out.splitlines()[-30:]))
    floor = 20 * (ref + block)
    return [
        Row("page complete to MSG_XFERREADY (%s, median)" % arch, "%.2f ms" % (lat * 1e3),
            "in-process decode %.2f ms" % (ref * 1e3), lat / ref, 1.10),
        Row("20-page backlog, first transfer to end (%s)" % arch, "%.1f ms" % (backlog * 1e3),
            "20 x (decode + fresh block) %.1f ms" % (floor * 1e3), backlog / floor, 0.75),
        Row("  context: this build's reader, one page (%s)" % arch, "%.2f ms" % (reader * 1e3),
            "in-process decode %.2f ms" % (ref * 1e3), reader / ref, None),
        Row("  context: fresh page-sized block (%s)" % arch, "%.2f ms" % (block * 1e3),
            "in-process decode %.2f ms" % (ref * 1e3), block / ref, None),
    ]


def scan(root):
    return scan_rows(root, "win64", "wine64")


def scan32(root):
    """The same figures for the 32-bit build under the 32-bit Wine, where this machine runs it."""
    probe = subprocess.run([os.path.join(root, "tools", "wine", "probe32.sh"), "--wine"], stdout=subprocess.PIPE,
                           text=True)
    if probe.returncode != 0:
        print("32-bit page latency and backlog not run: " + probe.stdout.strip())
        return []
    return scan_rows(root, "win32", "32-bit Wine")


def image(root):
    out = run(["cmake", "--build", os.path.join(root, "build", "native"), "--target", "bench_image"], root)
    rows = []

    def ratio(name):
        m = need(r"^ratio %s\s+wall\s+([\d.]+)\s+cpu\s+([\d.]+)\s+\(\s*([\d.]+) ms /\s+([\d.]+) ms" % re.escape(name),
                 out, "image")
        return float(m.group(1)), float(m.group(2)), float(m.group(3)), float(m.group(4))

    for depth, goal in (("24", 3.0), ("8", 3.0), ("1", 6.0)):
        wall, cpu, ours, ref = ratio("rotate%s/memcpy" % depth)
        rows.append(Row("quarter turn, A4 300 dpi %s-bit" % depth, "%.2f ms" % ours, "memcpy %.2f ms" % ref, wall, goal,
                        cpu_ratio=cpu))
    wall, cpu, ours, ref = ratio("load-jpeg/libjpeg-in-process")
    rows.append(Row("decode A4 300 dpi colour JPEG", "%.2f ms" % ours, "libjpeg-turbo in process %.2f ms" % ref, wall,
                    1.15, cpu_ratio=cpu))
    wall, cpu, ours, ref = ratio("load-g4/libtiff-in-process")
    rows.append(Row("decode A4 300 dpi G4 TIFF", "%.2f ms" % ours, "libtiff in process %.2f ms" % ref, wall, 1.15,
                    cpu_ratio=cpu))
    return rows


def transfer(root):
    out = run(["cmake", "--build", os.path.join(root, "build", "native"), "--target", "bench_transfer"], root)
    rows = []
    for depth, goal in (("24", 2.0), ("8", 1.5), ("1", 1.5)):
        m = need(r"^\s+%s-bit: wall\s+([\d.]+) vs\s+([\d.]+) ms ratio ([\d.]+) \| cpu .* ratio ([\d.]+)" % depth, out,
                 "transfer")
        rows.append(Row("memory transfer, 128 KiB buffers, %s-bit" % depth, "%.3f ms" % float(m.group(1)),
                        "memcpy %.3f ms" % float(m.group(2)), float(m.group(3)), goal, cpu_ratio=float(m.group(4))))
    m = need(r"bitmap ([\d.]+) MiB, peak above .* ([\d.]+) MiB, ratio ([\d.]+)", out, "peak memory")
    rows.append(Row("peak memory, one page loaded, turned, transferred", "%.1f MiB" % float(m.group(2)),
                    "bitmap %.1f MiB" % float(m.group(1)), float(m.group(3)), 2.0))
    return rows


BENCHMARKS = {"soap": soap, "ftp": ftp, "scan": scan, "scan32": scan32, "image": image, "transfer": transfer}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--only", nargs="+", choices=sorted(BENCHMARKS))
    args = parser.parse_args()
    rows, broken = [], []
    for name, fn in BENCHMARKS.items():
        if args.only and name not in args.only:
            continue
        try:
            rows += fn(args.root)
        except (RuntimeError, subprocess.TimeoutExpired) as e:
            broken.append("%s: %s" % (name, e))

    head = ("figure", "ours", "reference (same run)", "ratio", "cpu ratio", "goal", "holds")
    table = []
    for r in rows:
        goal = "" if r.goal is None else ("<= %.2f" % r.goal if r.at_most else ">= %.2f" % r.goal)
        holds = r.holds()
        table.append((r.figure, r.ours, r.reference, "%.3f" % r.ratio,
                      "" if r.cpu_ratio is None else "%.3f" % r.cpu_ratio, goal,
                      "" if holds is None else ("yes" if holds else "NO")))
    widths = [max(len(str(x[i])) for x in [head] + table) for i in range(len(head))]
    print()
    for line in [head] + table:
        print("  ".join(str(v).ljust(w) for v, w in zip(line, widths)).rstrip())
    for b in broken:
        print("\nCOULD NOT RUN " + b)
    if broken:
        return 2
    failed = [r.figure for r in rows if r.holds() is False]
    print("\n%d of %d goals hold" % (sum(1 for r in rows if r.holds()), sum(1 for r in rows if r.goal is not None)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
