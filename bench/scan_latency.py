#!/usr/bin/python3
"""Page latency of the scan job under Wine (64-bit or 32-bit, as the build is): how long the application waits for a page once the
scanner has delivered it, against decoding the same page in the same run with libjpeg-turbo alone,
in a process of this build under the same Wine (reference_decode.exe: the file already in memory,
decoded into a plain page buffer that exists).

A4 300 dpi colour JPEG pages come from the scanner simulator over FTP into pelvor.ds; acquire.exe
takes them by native transfer without saving them and stamps every MSG_XFERREADY and every
MSG_ENDXFER with the wall clock, which the simulator's record of each finished upload shares.

1. Latency: a job of 24 pages, one every 0.6 s, so that the source is always waiting when a page
   arrives. Per page: from the end of its upload (simulator record) to the moment the page is
   ready for the application (MSG_XFERREADY for the first page, the return of the MSG_ENDXFER
   before it for the others). Median against the median in-process decode of the same files.
   Goal: at most 1.10 x.
2. Backlog: a job of 20 pages that are all delivered before the application starts the first
   transfer (it waits 3 s after MSG_XFERREADY). Total time from the first transfer to the end of
   the job against its floor done one page after another: 20 x (in-process decode + a fresh
   block of the page's size, taken, touched and given back, as every page goes to the application
   in a new block). Goal: at most 0.75 x, which only a source that decodes the waiting pages
   before the application asks for them can reach.
3. Context: this build's reader (decode_bench.exe: file read, decode, bitmap) on one page.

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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "win"))
import win_build  # noqa: E402

TALVO_KEY = r"HKEY_CURRENT_USER\Software\Talvo Corporation\Talvo Document Scan"
LATENCY_PAGES = 24
LATENCY_PAGE_DELAY = 0.6
BACKLOG_PAGES = 20
BACKLOG_WAIT = 3.0
LATENCY_GOAL = 1.10
BACKLOG_GOAL = 0.75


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
        """This build's reader under Wine on one page: the whole read in seconds, median."""
        proc = subprocess.run([self.winerun, os.path.join(self.bin, "decode_bench.exe"), wine_path(path), "--runs",
                               "10"], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=300)
        m = re.search(r"median ([\d.]+) ms ", proc.stdout)
        if not m:
            raise RuntimeError("decode_bench failed:\n" + proc.stdout[-2000:])
        return float(m.group(1)) / 1e3

    def reference(self, files, runs=15):
        """The in-process yardstick under this Wine: (decode times, fresh block times) in seconds,
        every file in every run."""
        proc = subprocess.run([self.winerun, os.path.join(self.bin, "reference_decode.exe")] +
                              [wine_path(f) for f in files] + ["--runs", str(runs)], env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
        d = re.search(r"^decode times: ([\d. ]+)$", proc.stdout, re.M)
        b = re.search(r"^block times: ([\d. ]+)$", proc.stdout, re.M)
        if proc.returncode != 0 or not d or not b:
            raise RuntimeError("reference_decode failed:\n" + proc.stdout[-2000:])
        return [float(t) / 1e3 for t in d.group(1).split()], [float(t) / 1e3 for t in b.group(1).split()]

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

        ref_before, block_before = bench.reference(files)
        ready, _, _ = bench.acquire("Latency Scanner")
        delivered = uploads(lat_record)
        # From the end of the upload, or from the call if the page was there before it.
        latencies = [ready[n][1] - max(delivered[n]["time"], ready[n][0]) for n in sorted(delivered) if n in ready]
        early = sum(1 for n in delivered if n in ready and ready[n][0] > delivered[n]["time"])
        if len(latencies) != LATENCY_PAGES:
            raise RuntimeError("%d of %d pages timed" % (len(latencies), LATENCY_PAGES))
        _, starts, ends = bench.acquire("Backlog Scanner", "--first-xfer-delay", str(BACKLOG_WAIT))
        delivered = uploads(bl_record)
        ref_after, block_after = bench.reference(files)
        decode = bench.decode_steps(files[0])
    finally:
        bench.close()

    # Measured before and after the scans, so that both see the machine's load of this run.
    ref = statistics.median(ref_before + ref_after)
    block = statistics.median(block_before + block_after)
    print("in-process decode under this Wine, A4 300 dpi colour JPEG (%s): median %.2f ms of %d runs "
          "(before the scans %.2f ms, after %.2f ms)"
          % (", ".join(os.path.basename(f) for f in files), ref * 1e3, len(ref_before + ref_after),
             statistics.median(ref_before) * 1e3, statistics.median(ref_after) * 1e3))
    print("fresh page-sized block under this Wine: median %.2f ms of %d runs" % (block * 1e3,
                                                                              len(block_before + block_after)))

    median = statistics.median(latencies)
    ratio = median / ref
    print("latency, end of upload to page ready for the application, %d pages: median %.1f ms "
          "(min %.1f, max %.1f)" % (len(latencies), median * 1e3, min(latencies) * 1e3, max(latencies) * 1e3))
    print("  per page (ms): " + " ".join("%.0f" % (x * 1e3) for x in latencies))
    if early:
        print("  (%d pages had arrived before the application asked for them)" % early)
    latency_ok = ratio <= LATENCY_GOAL
    print("  ratio to the in-process decode %.3f x, goal <= %.2f x: %s"
          % (ratio, LATENCY_GOAL, "PASS" if latency_ok else "FAIL"))

    backlog_ok = False
    total = None
    if len(ends) != BACKLOG_PAGES or len(delivered) != BACKLOG_PAGES:
        print("backlog: %d pages transferred, %d delivered: FAIL" % (len(ends), len(delivered)))
    elif max(e["time"] for e in delivered.values()) >= starts[0]:
        print("backlog: the pages were not all delivered before the first transfer "
              "(last upload %.3f s after it): FAIL" % (max(e["time"] for e in delivered.values()) - starts[0]))
    else:
        total = ends[-1] - starts[0]
        floor = BACKLOG_PAGES * (ref + block)
        ratio = total / floor
        backlog_ok = ratio <= BACKLOG_GOAL
        print("backlog, %d pages delivered before the first transfer: first transfer to end of job %.1f ms, "
              "%d x (in-process decode + fresh block) %.1f ms" % (BACKLOG_PAGES, total * 1e3, BACKLOG_PAGES,
                                                                  floor * 1e3))
        print("  ratio %.3f x, goal <= %.2f x: %s" % (ratio, BACKLOG_GOAL, "PASS" if backlog_ok else "FAIL"))
    # The same figures unrounded, in seconds, for tools/perf_report.py.
    print("figures: latency=%r reference=%r block=%r backlog=%r reader=%r"
          % (median, ref, block, -1.0 if total is None else total, decode))
    print("context: this build's reader under Wine (file read, decode, bitmap) takes %.2f ms per page, "
          "%.3f x the in-process decode" % (decode * 1e3, decode / ref))
    return 0 if latency_ok and backlog_ok else 1


if __name__ == "__main__":
    sys.exit(main())
