#!/usr/bin/python3
"""A job of A3 600 dpi colour pages (7016 x 9921 pixels, about 200 MB of bitmap each) through a
Windows build under Wine: what a 32-bit host, with its 2 GB of address space, gets of it.

The scanner simulator delivers the pages over FTP into pelvor.ds; acquire.exe takes them by native
transfer (the application holds one page at a time, as a real one would) and samples its own
address space. Prints the pages that arrived, the messages the source showed, the condition code
of the job's end, the peak of the process's address space and the time of the job.

Every page must arrive, or a page that cannot be held must end the job with a numbered message
and TWCC_LOWMEMORY, the host surviving: exit status 0 for either, 1 otherwise.
Needs a display (xvfb-run).

usage: large_pages.py --build BUILD_DIR --source SOURCE_DIR [--pages N] [--xfer native|memory]
                      [--keep-pages] [--expect either|all|low-memory]"""

import argparse
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scan_latency import Bench  # noqa: E402

WIDTH, HEIGHT, DPI = 7016, 9921, 600  # A3 (297 x 420 mm) at 600 dpi


def make_pages(folder):
    """Three distinct A3 600 dpi colour JPEG pages, made once."""
    os.makedirs(folder, exist_ok=True)
    for n in (1, 2, 3):
        path = os.path.join(folder, "color-%d-p%d.jpg" % (DPI, n))
        if os.path.exists(path):
            continue
        draw = []
        for i in range(n):
            draw += ["-fill", "#%02x3020" % (0x40 * (i + 1)), "-draw",
                     "rectangle %d,%d %d,%d" % (500 + 1200 * i, 500, 1400 + 1200 * i, 1400)]
        subprocess.run(["convert", "-size", "%dx%d" % (WIDTH, HEIGHT), "xc:white", "-fill", "#2040c0", "-draw",
                        "rectangle 800,3000 6200,9000"] + draw +
                       ["-density", str(DPI), "-units", "PixelsPerInch", "-quality", "85", path + ".tmp.jpg"],
                       check=True)
        os.rename(path + ".tmp.jpg", path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--pages", type=int, default=4)
    parser.add_argument("--xfer", default="native", choices=("native", "memory"))
    parser.add_argument("--keep-pages", action="store_true",
                        help="the application holds every page until the end (native transfer)")
    parser.add_argument("--expect", choices=("either", "all", "low-memory"), default="either",
                        help="the outcome that passes: every page, a clean low-memory end, or either")
    args = parser.parse_args()
    folder = os.path.join(os.path.abspath(args.build), "fixtures", "a3-600-color")
    make_pages(folder)
    args.pages_folder = folder
    bench = Bench(argparse.Namespace(build=args.build, source=args.source, pages=folder))
    try:
        port, _ = bench.start_sim("a3", ["--sheets", str(args.pages)])
        bench.install({1: ("A3 Scanner", port)})
        cmd = [bench.winerun, os.path.join(bench.bin, "acquire.exe"), "--source", "A3 Scanner", "--xfer", args.xfer,
               "--no-save", "--answer-boxes", "ok", "--timeout", "300", "--address-space",
               "--cap", "ICAP_PIXELTYPE=2", "--cap", "ICAP_XRESOLUTION=%d:fix32" % DPI,
               "--cap", "ICAP_YRESOLUTION=%d:fix32" % DPI, "--cap", "ICAP_SUPPORTEDSIZES=11"]
        if args.keep_pages:
            cmd.append("--keep-pages")
        start = time.monotonic()
        proc = subprocess.run(cmd, env=bench.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=900, cwd=bench.work)
        seconds = time.monotonic() - start
    finally:
        bench.close()
    text = proc.stdout
    pages = re.findall(r"^page: \d+ width=(\d+) height=(\d+)", text, re.M)
    boxes = re.findall(r"^box: (.*)$", text, re.M)
    result = re.search(r"^RESULT (.*)$", text, re.M)
    peak = re.search(r"^address space: peak (\d+) MB committed of (\d+) MB", text, re.M)
    ends = re.findall(r"^endxfer: page=\d+ rc=\S+ count=-?\d+ cc=(\S+)", text, re.M)
    print("A3 600 dpi colour job, %d pages asked, %s transfer, %s build" % (args.pages, args.xfer,
                                                                           os.path.basename(args.build.rstrip("/"))))
    print("  pages arrived: %d (%s)" % (len(pages), ", ".join("%sx%s" % p for p in pages)))
    print("  messages: %s" % ("; ".join(boxes) if boxes else "none"))
    print("  peak address space: %s" % ("%s MB committed of %s MB" % peak.groups() if peak else "not reported"))
    print("  time: %.1f s (acquire exit %d)" % (seconds, proc.returncode))
    print("  result: %s" % (result.group(1) if result else "none (the host did not finish)"))
    complete = len(pages) == args.pages and result and result.group(1).startswith("status=ok")
    low_memory = result and "TWCC_LOWMEMORY" in text and boxes and proc.returncode in (0, 1)
    passed = {"either": complete or low_memory, "all": complete, "low-memory": low_memory and not complete}
    if not passed[args.expect]:
        print("\n".join(text.splitlines()[-60:]))
        print("FAIL")
        return 1
    print("PASS: %s" % ("every page arrived" if complete else "the page that could not be held was refused cleanly"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
