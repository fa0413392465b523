#!/usr/bin/python3
"""Page latency of the scan job under Wine (64-bit or 32-bit, as the build is): how long the application waits for a page once the
scanner has delivered it, against decoding the same page with djpeg in the same run.

A4 300 dpi colour JPEG pages come from the scanner simulator over FTP into pelvor.ds; acquire.exe
takes them by native transfer without saving them and stamps every MSG_XFERREADY and every
MSG_ENDXFER with the wall clock, which the simulator's record of each finished upload shares.

1. Latency: a job of 24 pages, one every 0.6 s, so that the source is always waiting when a page
   arrives. Per page: from the end of its upload (simulator record) to the moment the page is
   ready for the application (MSG_XFERREADY for the first page, the return of the MSG_ENDXFER
   before it for the others). Median against the median djpeg time of the same files.
   Goal: at most 1.15 x djpeg.
2. Backlog: a job of 20 pages that are all delivered before the application starts the first
   transfer (it waits 3 s after MSG_XFERREADY). Total time from the first transfer to the end of
   the job against 20 x djpeg. Goal: at most 1.3 x.
3. Context: this build's reader (decode_bench.exe) on one page, and what allocating and first
   filling a block of the page's size costs on this machine (each page goes to the application in
   a new block).

Prints the figures, the ratios, the goals and PASS or FAIL; exits 0 when both goals are met.
Message boxes and the progress indicator need a display: run under xvfb-run.

usage: scan_latency.py --build BUILD_DIR --source SOURCE_DIR --pages FIXTURE_DIR"""

import argparse
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "win"))
import win_build  # noqa: E402

TALVO_KEY = r"HKEY_CURRENT_USER\Software\Talvo Corporation\Talvo Document Scan"
LATENCY_PAGES = 24
LATENCY_PAGE_DELAY = 0.6
BACKLOG_PAGES = 20
BACKLOG_WAIT = 3.0
LATENCY_GOAL = 1.15
BACKLOG_GOAL = 1.3


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Bench:
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.source = os.path.abspath(args.source)
        self.pages = os.path.abspath(args.pages)
        self.bin = os.path.join(self.build, "bin")
        self.work = os.path.join(self.build, "bench-scan")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.prefix = os.path.join(self.build, "prefix-bench-scan")
        home = self.prefix + ".home"
        os.makedirs(home, exist_ok=True)
        self.winerun = os.path.join(self.source, "tools", "wine", "winerun.sh")
        self.env = dict(os.environ, TALVO_WINEPREFIX=self.prefix, WINEPREFIX=self.prefix, HOME=home)
        self.env.pop("XDG_CONFIG_HOME", None)
        self.sims = []
        subprocess.run([self.winerun, "--prefix"], env=self.env, check=True, stdout=subprocess.DEVNULL)
        # No window manager runs on the virtual display: Wine would wait up to 2 s for one to
        # withdraw each window it hides (the progress indicator at the end of every job).
        subprocess.run([self.winerun, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N",
                        "/f"], env=self.env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wineserver = subprocess.Popen(["/usr/lib/wine/wineserver", "-p", "-f"], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start_sim(self, name, options):
        record = os.path.join(self.work, "%s.jsonl" % name)
        sim = os.path.join(self.source, "tools", "scanner-sim", "scanner_sim.py")
        proc = subprocess.Popen(["/usr/bin/python3", sim, "--port", "0", "--record", record, "--pages", self.pages,
                                 "--image-format", "jpg", "--duplex", "false"] + options,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.sims.append(proc)
        line = proc.stdout.readline().strip()
        if not line.startswith("listening on "):
            raise RuntimeError("simulator %s did not start: %r" % (name, line))
        return int(line.rsplit(":", 1)[1]), record

    def install(self, units):
        """units: {unit number: (name, simulator port)}"""
        folder = os.path.join(self.prefix, "drive_c", "windows", win_build.twain_folder(self.bin), "talvo")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for unit in units:
            shutil.copy(os.path.join(self.bin, "pelvor.ds"),
                        os.path.join(folder, "pelvor.ds" if unit == 1 else "pelvor%d.ds" % unit))
        for code in ("ENU", "LOC"):
            shutil.copy(os.path.join(self.bin, "pelvor%s.dll" % code), folder)
        templates = os.path.join(self.source, "resources", "templates")
        for name in os.listdir(templates):
            shutil.copy(os.path.join(templates, name), folder)
        subprocess.run([self.winerun, "reg", "delete", r"HKEY_CURRENT_USER\Software\Talvo Corporation", "/f"],
                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        lines = ["REGEDIT4", "", "[%s\\Client]" % TALVO_KEY, '"FileTransferMode"=dword:00000001',
                 '"FtpPort"=dword:%08x' % free_port(), ""]
        for unit, (name, port) in units.items():
            lines += ["[%s\\Unit%d]" % (TALVO_KEY, unit), '"Name"="%s"' % name, '"NetAddr"="127.0.0.1"',
                      '"Port"=dword:%08x' % port, ""]
        reg = os.path.join(self.work, "units.reg")
        with open(reg, "w", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        subprocess.run([self.winerun, "reg", "import", wine_path(reg)], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def acquire(self, name, *args):
        cmd = [self.winerun, os.path.join(self.bin, "acquire.exe"), "--source", name, "--xfer", "native",
               "--no-save", "--timestamps", "--answer-boxes", "ok", "--timeout", "120",
               "--cap", "ICAP_PIXELTYPE=2", "--cap", "ICAP_XRESOLUTION=300:fix32",
               "--cap", "ICAP_YRESOLUTION=300:fix32"] + list(args)
        proc = subprocess.run(cmd, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=400, cwd=self.work)
        text = proc.stdout
        if not re.search(r"^RESULT status=ok", text, re.M):
            raise RuntimeError("acquire failed:\n" + "\n".join(text.splitlines()[-40:]))
        boxes = re.findall(r"^box: (.*)$", text, re.M)
        if boxes:
            raise RuntimeError("the source showed messages: %s" % boxes)
        # Page n is ready for the application: MSG_XFERREADY for the first page, the return of the
        # MSG_ENDXFER of page n - 1 for the others; (time the wait began, time it ended).
        m = re.search(r"^XFERREADY 1 t=([\d.]+)", text, re.M)
        ready = {1: (0.0, float(m.group(1)))}
        for m in re.finditer(r"^endxfer: page=(\d+) rc=\S+ count=(-?\d+) cc=\S+ t0=([\d.]+) t=([\d.]+)", text, re.M):
            if int(m.group(2)) != 0:
                ready[int(m.group(1)) + 1] = (float(m.group(3)), float(m.group(4)))
        ends = [float(t) for t in re.findall(r"^endxfer: .* t=([\d.]+)", text, re.M)]
        starts = [float(t) for t in re.findall(r"^TRANSFER \d+ t=([\d.]+)", text, re.M)]
        return ready, starts, ends

    def decode_steps(self, path):
        """This build's reader under Wine on one page: (whole read, allocating and filling a bitmap
        of the page's size) in seconds, medians."""
        proc = subprocess.run([self.winerun, os.path.join(self.bin, "decode_bench.exe"), wine_path(path), "--runs",
                               "10"], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=300)
        m = re.search(r"median ([\d.]+) ms .*allocate and fill the \d+-byte bitmap ([\d.]+)\)", proc.stdout)
        if not m:
            raise RuntimeError("decode_bench failed:\n" + proc.stdout[-2000:])
        return float(m.group(1)) / 1e3, float(m.group(2)) / 1e3

    def close(self):
        for proc in self.sims:
            proc.terminate()
            proc.wait(timeout=10)
            proc.stdout.close()
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.wineserver.wait(timeout=30)


def uploads(record):
    with open(record) as f:
        events = [json.loads(line) for line in f if line.strip()]
    return {e["page"]: e for e in events if e["event"] == "page" and e["result"] == "delivered"}


def djpeg_seconds(files, runs=15):
    """Wall times of `djpeg` decoding each file, as a user would run it."""
    times = []
    for _ in range(runs):
        for path in files:
            start = time.perf_counter()
            subprocess.run(["djpeg", "-outfile", os.devnull, path], check=True)
            times.append(time.perf_counter() - start)
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--pages", required=True)
    args = parser.parse_args()
    files = sorted(os.path.join(os.path.abspath(args.pages), f) for f in os.listdir(args.pages)
                   if re.match(r"color-300-p\d+\.jpg$", f))
    if not files:
        print("no A4 300 dpi colour JPEG pages in %s" % args.pages)
        return 2

    bench = Bench(args)
    try:
        lat_port, lat_record = bench.start_sim("latency", ["--sheets", str(LATENCY_PAGES),
                                                           "--page-delay", str(LATENCY_PAGE_DELAY)])
        bl_port, bl_record = bench.start_sim("backlog", ["--sheets", str(BACKLOG_PAGES)])
        bench.install({1: ("Latency Scanner", lat_port), 2: ("Backlog Scanner", bl_port)})

        djpeg_before = djpeg_seconds(files)
        ready, _, _ = bench.acquire("Latency Scanner")
        delivered = uploads(lat_record)
        # From the end of the upload, or from the call if the page was there before it.
        latencies = [ready[n][1] - max(delivered[n]["time"], ready[n][0]) for n in sorted(delivered) if n in ready]
        early = sum(1 for n in delivered if n in ready and ready[n][0] > delivered[n]["time"])
        if len(latencies) != LATENCY_PAGES:
            raise RuntimeError("%d of %d pages timed" % (len(latencies), LATENCY_PAGES))
        _, starts, ends = bench.acquire("Backlog Scanner", "--first-xfer-delay", str(BACKLOG_WAIT))
        delivered = uploads(bl_record)
        djpeg_after = djpeg_seconds(files)
        decode = bench.decode_steps(files[0])
    finally:
        bench.close()

    # Measured before and after the scans, so that both see the machine's load of this run.
    djpeg = statistics.median(djpeg_before + djpeg_after)
    print("djpeg, A4 300 dpi colour JPEG (%s): median %.1f ms of %d runs (before the scans %.1f ms, after %.1f ms)"
          % (", ".join(os.path.basename(f) for f in files), djpeg * 1e3, len(djpeg_before + djpeg_after),
             statistics.median(djpeg_before) * 1e3, statistics.median(djpeg_after) * 1e3))

    median = statistics.median(latencies)
    ratio = median / djpeg
    print("latency, end of upload to page ready for the application, %d pages: median %.1f ms "
          "(min %.1f, max %.1f)" % (len(latencies), median * 1e3, min(latencies) * 1e3, max(latencies) * 1e3))
    print("  per page (ms): " + " ".join("%.0f" % (x * 1e3) for x in latencies))
    if early:
        print("  (%d pages had arrived before the application asked for them)" % early)
    latency_ok = ratio <= LATENCY_GOAL
    print("  ratio to djpeg %.2f x, goal <= %.2f x: %s" % (ratio, LATENCY_GOAL, "PASS" if latency_ok else "FAIL"))

    backlog_ok = False
    if len(ends) != BACKLOG_PAGES or len(delivered) != BACKLOG_PAGES:
        print("backlog: %d pages transferred, %d delivered: FAIL" % (len(ends), len(delivered)))
    elif max(e["time"] for e in delivered.values()) >= starts[0]:
        print("backlog: the pages were not all delivered before the first transfer "
              "(last upload %.3f s after it): FAIL" % (max(e["time"] for e in delivered.values()) - starts[0]))
    else:
        total = ends[-1] - starts[0]
        budget = BACKLOG_PAGES * djpeg
        ratio = total / budget
        backlog_ok = ratio <= BACKLOG_GOAL
        print("backlog, %d pages delivered before the first transfer: first transfer to end of job %.0f ms, "
              "%d x djpeg %.0f ms" % (BACKLOG_PAGES, total * 1e3, BACKLOG_PAGES, budget * 1e3))
        print("  ratio %.2f x, goal <= %.2f x: %s" % (ratio, BACKLOG_GOAL, "PASS" if backlog_ok else "FAIL"))
    # Every page is handed over in a new block that the application frees: what fresh memory costs
    # on this machine bounds the backlog, however fast the decoding.
    print("context: this build's reader under Wine takes %.1f ms per page; allocating and first filling a "
          "block of the page's size alone takes %.1f ms (%d pages: %.0f ms)"
          % (decode[0] * 1e3, decode[1] * 1e3, BACKLOG_PAGES, BACKLOG_PAGES * decode[1] * 1e3))
    return 0 if latency_ok and backlog_ok else 1


if __name__ == "__main__":
    sys.exit(main())
