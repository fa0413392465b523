#!/usr/bin/python3
"""The scan job end to end under Wine: pelvor.ds (as the numbered copy of the unit a case uses)
with its language libraries and request templates in a Wine prefix of its own (kept between runs
of the suite), every unit pointing at a scanner simulator with its own behaviour, and acquire.exe
taking the pages through the test source manager without user interface.

Covers FTP delivery (PASV, EPSV, active; IPv4 and IPv6) and shared-folder delivery, native,
memory and file transfers, black-and-white, grey and colour pages as TIFF and JPEG, duplex,
quarter turns, CAP_XFERCOUNT, the pending counts, the clean-up of received files (and their
keeping with RetainFiles), the job's FTP account ending with the session, the scanner's faults
(with the message the user sees, the condition code and no hang), a hostile or broken scanner (a
job that stops moving, invented and huge status words, job ids with markup, control characters or
too many characters) and, over everything the suite did, that no secret reached the diagnostic log.

Every page is compared pixel by pixel (ImageMagick) with the fixture that the simulator's record
names for it. Message boxes are answered by acquire.exe (--answer-boxes) and matched against the
English texts by their resource ids. Message boxes need a display: run under xvfb-run.

usage: scan_e2e.py --build BUILD_DIR --source SOURCE_DIR --pages FIXTURE_DIR"""

import argparse
import base64
import ftplib
import json
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import win_build  # noqa: E402

ARGS = None
TALVO_KEY = r"HKEY_CURRENT_USER\Software\Talvo Corporation\Talvo Document Scan"
AEDEBUG_KEY = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug"

# Credentials of the suite; each must also be absent from the log at the end. The web service
# wants Basic base64(password:user).
WS_USER, WS_PASSWORD = "scanop", "Wsp-SecretKq"
SHARE_USER, SHARE_PASSWORD = "scanshare", "Sfp-SecretVm"
NO_ANSWER_LIMIT = 3  # seconds ("NoAnswerLimit" of the Debug section)
JOB_STALL_LIMIT = 3  # seconds ("JobStallSeconds" of the Debug section, set for the stall cases only)

# Simulators: name -> (listen address, options). Each is one unit (pelvor.ds, pelvor2.ds, ...).
# Jobs have three sheets; the duplex scanner's job two sheets, four pages.
SIMULATORS = {
    "pasv": ("127.0.0.1", ["--ftp-mode", "pasv", "--image-format", "tif"]),
    "epsv-jpeg": ("127.0.0.1", ["--ftp-mode", "epsv", "--image-format", "jpg"]),
    "active": ("127.0.0.1", ["--ftp-mode", "active", "--image-format", "tif"]),
    "ipv6": ("::1", ["--ftp-mode", "epsv", "--image-format", "jpg"]),
    "ipv6-active": ("::1", ["--ftp-mode", "active", "--image-format", "tif"]),
    "share": ("127.0.0.1", ["--image-format", "jpg"]),
    "duplex": ("127.0.0.1", ["--image-format", "jpg", "--sheets", "2"]),
    # The soak: a 200-page job whose pages arrive after random delays.
    "soak": ("127.0.0.1", ["--image-format", "jpg", "--sheets", "200", "--page-delay", "0",
                           "--page-delay-max", "0.08"]),
    "401": ("127.0.0.1", ["--force-401", "--fault-ops", "ExecuteJobTemplate"]),
    "500": ("127.0.0.1", ["--fault-500", "--fault-ops", "ExecuteJobTemplate"]),
    "slow": ("127.0.0.1", ["--answer-delay", "0.4"]),
    "split": ("127.0.0.1", ["--split-writes", "3", "--split-pause", "0.1"]),
    "continue-separate": ("127.0.0.1", ["--continue-100", "separate", "--split-pause", "0.1"]),
    "continue-joined": ("127.0.0.1", ["--continue-100", "joined"]),
    "http10": ("127.0.0.1", ["--http10"]),
    "held": ("127.0.0.1", ["--hold-polls", "25"]),
    "cancelled": ("127.0.0.1", ["--cancel-after-page", "1"]),
    "unknown-status": ("127.0.0.1", ["--schedule", "created:1,warming:3"]),
    "joblist-fails": ("127.0.0.1", ["--fault-500", "--fault-ops", "GetJobList", "--fault-count", "3"]),
    "gone": ("127.0.0.1", ["--page-delay", "2"]),
    "dropped": ("127.0.0.1", ["--drop-upload", "2"]),
    "lost": ("127.0.0.1", ["--lose-page", "2", "--lose-page-complete"]),
    "feeder": ("127.0.0.1", ["--dadf-original-exist", "false,false,true"]),
    "empty-id": ("127.0.0.1", ["--empty-job-id"]),
    # A hostile or broken scanner.
    "stalled": ("127.0.0.1", ["--stall-after-pages", "1"]),
    "held-for-ever": ("127.0.0.1", ["--hold-polls", "1000000"]),
    "fresh-words": ("127.0.0.1", ["--fresh-status-words", "--page-delay", "1"]),
    "huge-word": ("127.0.0.1", ["--status-word-bytes", "100000", "--page-delay", "0.3"]),
    "markup-id": ("127.0.0.1", ["--hostile-job-id", "markup"]),
    "long-id": ("127.0.0.1", ["--hostile-job-id", "long"]),
    "control-id": ("127.0.0.1", ["--hostile-job-id", "control"]),
}

BW, GREY, COLOUR = "ICAP_PIXELTYPE=0", "ICAP_PIXELTYPE=1", "ICAP_PIXELTYPE=2"
LOW_DPI = ["--cap", "ICAP_XRESOLUTION=200:fix32", "--cap", "ICAP_YRESOLUTION=200:fix32"]

# The wire command of each FTP data-connection mode, as the source logs what it receives.
DATA_COMMAND = {"pasv": "PASV", "epsv": "EPSV", "active": "PORT"}


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def scramble(text):
    """The legacy stored form of a credential (read by the source like the protected one)."""
    key = "271828182"
    out = "".join(chr(ord(c) ^ (ord(key[i % 9]) & 0x1F)) for i, c in enumerate(text))
    if not all(32 <= ord(c) < 127 for c in out):
        raise ValueError("choose another test credential: %r scrambles to unprintable text" % text)
    return out


def reg_text(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


class Texts:
    """The English message texts by resource id, as patterns of the text a message box shows."""

    def __init__(self, source):
        lang = os.path.join(source, "resources", "lang")
        with open(os.path.join(lang, "resource_ids.h"), encoding="utf-8") as f:
            self.names = {int(m.group(2)): m.group(1)
                          for m in re.finditer(r"^#define\s+(IDS_\w+)\s+(\d+)", f.read(), re.M)}
        self.texts = {}
        with open(os.path.join(lang, "en", "strings.rc"), encoding="utf-8") as f:
            for line in f:
                m = re.match(r'\s*(IDS_\w+)\s+"((?:[^"]|"")*)"', line)
                if m:
                    self.texts[m.group(1)] = m.group(2).replace('""', '"').replace("\\n", "\n")

    def text(self, ident):
        name = self.names.get(ident)
        if name is None or name not in self.texts:
            raise AssertionError("message text %d is not in the English resources" % ident)
        return self.texts[name]

    def pattern(self, ident):
        """The text with its printf fields as groups; line ends as the box reader shows them."""
        out = ""
        for piece in re.split(r"(%[-+ #0]*\d*(?:\.\d+)?[sdufx%])", self.text(ident).replace("\n", " ")):
            if piece == "%%":
                out += "%"
            elif piece.startswith("%") and piece[-1] in "du":
                out += r"(-?\d+)"
            elif piece.startswith("%") and piece[-1] == "x":
                out += r"([0-9a-f]+)"
            elif piece.startswith("%") and piece[-1] == "f":
                out += r"(-?[\d.]+)"
            elif piece.startswith("%") and piece[-1] == "s":
                out += r"(.*)"
            else:
                out += re.escape(piece)
        return re.compile(out + r"\s*$", re.S)

    def identify(self, box):
        """(id, fields) of the one English text the box shows, or (None, box) when none fits."""
        for ident in sorted(self.names):
            name = self.names[ident]
            if name in self.texts:
                m = self.pattern(ident).match(box)
                if m:
                    return ident, m.groups()
        return None, box


class Sim:
    def __init__(self, name, host, options, work, pages, share):
        self.name, self.host = name, host
        self.record = os.path.join(work, "sim-%s.jsonl" % name)
        sim = os.path.join(ARGS.source, "tools", "scanner-sim", "scanner_sim.py")
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", sim, "--host", host, "--port", "0", "--record", self.record,
             "--user", WS_USER, "--password", WS_PASSWORD, "--pages", pages, "--share", share,
             "--sheets", "3"] + options,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.port = None

    def wait_ready(self):
        line = self.proc.stdout.readline().strip()
        if not line.startswith("listening on "):
            raise RuntimeError("simulator %s did not start: %r" % (self.name, line))
        self.port = int(line.rsplit(":", 1)[1])

    def events(self):
        try:
            # The simulator may be writing its last line: only whole lines count.
            with open(self.record, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.endswith("\n") and line.strip()]
        except FileNotFoundError:
            return []

    def stop(self, kill=False):
        if self.proc.poll() is None:
            if kill:
                self.proc.kill()
            else:
                self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()


def free_port():
    """A TCP port free on both loopback addresses, for the source's FTP receiver."""
    for _ in range(50):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s4:
            s4.bind(("127.0.0.1", 0))
            port = s4.getsockname()[1]
            try:
                with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s6:
                    s6.bind(("::1", port))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port for the FTP receiver")


class Run:
    """What one acquire.exe run printed, and what the simulator recorded meanwhile."""

    def __init__(self, text, returncode, elapsed, events, out):
        self.text, self.returncode, self.elapsed, self.events, self.out = text, returncode, elapsed, events, out
        m = re.search(r"^RESULT (.*)$", text, re.M)
        self.fields = dict(kv.split("=", 1) for kv in m.group(1).split() if "=" in kv) if m else {}
        self.pages = [dict(kv.split("=", 1) for kv in m.group(1).split())
                      for m in re.finditer(r"^page: \d+ (.*)$", text, re.M)]
        self.endxfers = [dict(kv.split("=", 1) for kv in m.group(1).split())
                         for m in re.finditer(r"^endxfer: (.*)$", text, re.M)]
        self.boxes = re.findall(r"^box: (.*)$", text, re.M)
        m = re.search(r"^---- source log ----\n(.*)^---- end of source log ----", text, re.M | re.S)
        self.log = m.group(1) if m else ""
        templates = [e for e in events if e["event"] == "job_template" and e.get("job_id")]
        self.job_id = templates[-1]["job_id"] if templates else None
        self.template = templates[-1]["values"] if templates else {}

    def delivered(self):
        """The pages the scanner delivered in this run's job, in page order."""
        return sorted((e for e in self.events if e["event"] == "page" and e["job_id"] == self.job_id
                       and e["result"] == "delivered"), key=lambda e: e["page"])

    def requests(self, operation=None):
        return [e for e in self.events if e["event"] == "request"
                and (operation is None or e.get("operation") == operation)]

    def statuses(self):
        return [e["status"] for e in self.events if e["event"] == "job_status" and e["job_id"] == self.job_id]

    def describe(self):
        return "\n--- acquire output (%.1f s, exit %s) ---\n%s" % (self.elapsed, self.returncode, self.text)


class Env:
    def __init__(self):
        self.build = os.path.abspath(ARGS.build)
        self.source = os.path.abspath(ARGS.source)
        self.pages = os.path.abspath(ARGS.pages)
        with open(os.path.join(self.pages, "pages.json")) as f:
            self.manifest = {e["file"]: e for e in json.load(f)["files"]}
        self.bin = os.path.join(self.build, "bin")
        self.work = os.path.join(self.build, "scan-e2e")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        # One prefix for the whole suite, kept between runs of it (making one takes long); its
        # home folder holds the desktop with the diagnostic log, so it stays beside it.
        self.prefix = os.path.join(self.build, "prefix-scan-e2e")
        home = self.prefix + ".home"
        os.makedirs(home, exist_ok=True)
        self.winerun = os.path.join(self.source, "tools", "wine", "winerun.sh")
        self.env = dict(os.environ, TALVO_WINEPREFIX=self.prefix, HOME=home, WINEPREFIX=self.prefix)
        self.env.pop("XDG_CONFIG_HOME", None)
        self.texts = Texts(self.source)
        self.logs = []  # the source's log of every run
        self.sims = {}
        self.refs = {}
        subprocess.run([self.winerun, "--prefix"], env=self.env, check=True, stdout=subprocess.DEVNULL)
        self.wineserver = subprocess.Popen(["/usr/lib/wine/wineserver", "-p", "-f"], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # Whatever an earlier run left: the product's settings, the installed sources, the
            # share and scan folders.
            subprocess.run([self.winerun, "reg", "delete", r"HKEY_CURRENT_USER\Software\Talvo Corporation", "/f"],
                           env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            # A crash ends the program at once with Wine's report of it, instead of a debugger
            # that may wait for ever.
            self.wine("reg", "add", AEDEBUG_KEY, "/v", "Debugger", "/t", "REG_SZ", "/d", "cmd.exe /c exit", "/f")
            self.wine("reg", "add", AEDEBUG_KEY, "/v", "Auto", "/t", "REG_SZ", "/d", "1", "/f")
            temp = self.wine_output("cmd", "/c", "echo", "%TEMP%").strip().splitlines()[-1].strip()
            if not re.match(r"^[A-Za-z]:\\", temp):
                raise RuntimeError("no temporary folder in the prefix: %r" % temp)
            self.temp = os.path.join(self.prefix, "dosdevices", temp[0].lower() + ":",
                                     *temp[3:].rstrip("\\").split("\\"))
            for name in os.listdir(self.temp):
                if name.startswith("Talvo-Scans-") or name.startswith("Talvo-Job-"):
                    shutil.rmtree(os.path.join(self.temp, name))
            self.share_root = os.path.join(self.prefix, "drive_c", "TalvoShare")
            shutil.rmtree(self.share_root, ignore_errors=True)
            os.makedirs(self.share_root)
            shutil.rmtree(os.path.join(self.prefix, "drive_c", "windows", win_build.twain_folder(self.bin), "talvo"), ignore_errors=True)
            for name, (host, options) in SIMULATORS.items():
                self.sims[name] = Sim(name, host, options, self.work, self.pages, self.share_root)
            for sim in self.sims.values():
                sim.wait_ready()
            self.units = {}  # simulator name -> (unit number, source name)
            for n, name in enumerate(SIMULATORS, start=1):
                self.units[name] = (n, "Scan %s" % name)
            self.ftp_port = free_port()
            self.install()
        except Exception:
            self.close()
            raise

    def install(self):
        # Each unit is served by its numbered copy of the source. A run puts only the copy of its
        # unit where the source manager looks: the manager loads every source it finds for each
        # application that lists them, which would cost seconds per run.
        self.sources = os.path.join(self.prefix, "drive_c", "windows", win_build.twain_folder(self.bin), "talvo")
        os.makedirs(self.sources, exist_ok=True)
        self.ds = os.path.join(self.work, "pelvor.ds")
        shutil.copy(os.path.join(self.bin, "pelvor.ds"), self.ds)
        for code in ("ENU", "LOC"):
            shutil.copy(os.path.join(self.bin, "pelvor%s.dll" % code), self.sources)
        templates = os.path.join(self.source, "resources", "templates")
        for name in os.listdir(templates):
            shutil.copy(os.path.join(templates, name), self.sources)
        lines = ["REGEDIT4", "",
                 "[%s\\Client]" % TALVO_KEY,
                 '"FileTransferMode"=dword:00000001',
                 '"FtpPort"=dword:%08x' % self.ftp_port,
                 '"PublicFolder"=%s' % reg_text("C:\\TalvoShare"),
                 '"ShareName"="TalvoShare"',
                 '"UserName"=%s' % reg_text(scramble(SHARE_USER)),
                 '"Password"=%s' % reg_text(scramble(SHARE_PASSWORD)), "",
                 "[%s\\Debug]" % TALVO_KEY,
                 '"NoAnswerLimit"=dword:%08x' % NO_ANSWER_LIMIT, ""]
        for name, (unit, title) in self.units.items():
            sim = self.sims[name]
            lines += ["[%s\\Unit%d]" % (TALVO_KEY, unit), '"Name"=%s' % reg_text(title),
                      '"NetAddr"="%s"' % sim.host, '"Port"=dword:%08x' % sim.port,
                      '"User"=%s' % reg_text(scramble(WS_USER)), '"Password"=%s' % reg_text(scramble(WS_PASSWORD)), ""]
        reg = os.path.join(self.work, "units.reg")
        with open(reg, "w", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        self.wine("reg", "import", wine_path(reg))

    def ds_name(self, sim_name):
        unit = self.units[sim_name][0]
        return "pelvor.ds" if unit == 1 else "pelvor%d.ds" % unit

    def put_source(self, sim_name):
        for name in os.listdir(self.sources):
            if name.lower().endswith(".ds"):
                os.remove(os.path.join(self.sources, name))
        os.link(self.ds, os.path.join(self.sources, self.ds_name(sim_name)))

    def wine(self, *args):
        subprocess.run([self.winerun] + list(args), env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)

    def wine_output(self, *args):
        return subprocess.run([self.winerun] + list(args), env=self.env, check=True, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=120, text=True).stdout

    def set_value(self, section, value, number):
        """Sets a DWORD of the product's registry key (None deletes it)."""
        key = "%s\\%s" % (TALVO_KEY, section)
        if number is None:
            subprocess.run([self.winerun, "reg", "delete", key, "/v", value, "/f"], env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        else:
            self.wine("reg", "add", key, "/v", value, "/t", "REG_DWORD", "/d", str(number), "/f")

    def job_folders(self):
        """The FTP jobs' home folders in the temporary folder (Talvo-Job-<random>)."""
        return sorted(n for n in os.listdir(self.temp) if n.startswith("Talvo-Job-"))

    def scan_folder(self, sim_name, mode="ftp"):
        """The unit's scan folder: in the share, or (FTP) inside the newest job folder that has one."""
        unit = self.units[sim_name][0]
        if mode != "ftp":
            return os.path.join(self.share_root, "Talvo-Scans-%d" % unit)
        found = [os.path.join(self.temp, job, "Talvo-Scans-%d" % unit) for job in self.job_folders()]
        found = [f for f in found if os.path.isdir(f)]
        if found:
            return max(found, key=os.path.getmtime)
        return os.path.join(self.temp, "Talvo-Scans-%d" % unit)

    def acquire(self, sim_name, *args, timeout=120, watch=None, answer="ok"):
        """Runs acquire.exe against the unit of a simulator. watch(line or None) is called for
        every output line and about every 0.1 s meanwhile.

        acquire.exe prints a result line on every path. A run that failed within a second with no
        output at all and no request at the simulator never reached the program (Wine's loader
        gave up, seen once in hundreds of runs): it is said on stderr and started once more."""
        run = self._acquire_once(sim_name, *args, timeout=timeout, watch=watch, answer=answer)
        if run.returncode not in (0, None) and not run.text.strip() and not run.events and run.elapsed < 1:
            sys.stderr.write("acquire.exe ended at once with exit %s and printed nothing; started once more\n"
                             % run.returncode)
            run = self._acquire_once(sim_name, *args, timeout=timeout, watch=watch, answer=answer)
        return run

    def _acquire_once(self, sim_name, *args, timeout, watch, answer):
        sim = self.sims[sim_name]
        self.put_source(sim_name)
        before = len(sim.events())
        out = os.path.join(self.work, "run-%s-%d" % (sim_name, time.monotonic_ns()))
        os.makedirs(out)
        cmd = [self.winerun, os.path.join(self.bin, "acquire.exe"), "--source", self.units[sim_name][1],
               "--out", wine_path(out), "--timeout", "60", "--show-log", "--answer-boxes", answer] + list(args)
        start = time.monotonic()
        proc = subprocess.Popen(cmd, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                cwd=out, errors="replace")
        lines = queue.Queue()

        def read():
            try:
                for line in proc.stdout:
                    lines.put(line)
            finally:
                lines.put(None)
                proc.stdout.close()

        # Wine programs that the run starts (the desktop process, the debugger after a crash)
        # inherit the output pipe and may outlive acquire.exe: the run ends with the process, and
        # what they print within a few seconds after it is still taken.
        threading.Thread(target=read, daemon=True).start()
        text, hung, exited = [], False, None
        while True:
            try:
                line = lines.get(timeout=0.1)
            except queue.Empty:
                line = ""
            if line is None:
                break
            if line:
                text.append(line)
            if watch:
                try:
                    watch(line.rstrip("\n") if line else None)
                except BaseException:
                    proc.kill()  # a failed check must not leave the run holding the receiver's port
                    proc.wait()
                    raise
            now = time.monotonic()
            if exited is None and proc.poll() is not None:
                exited = now
            if exited is not None and (now - exited > (5 if proc.returncode not in (0, 1) else 0.5)):
                break
            if exited is None and now - start > timeout:
                hung = True
                proc.kill()
                proc.wait()
                exited = now
        if exited is None:  # the output ended first
            proc.wait()
            exited = time.monotonic()
        elapsed = exited - start if exited is not None else time.monotonic() - start
        run = Run("".join(text), proc.returncode, elapsed, sim.events()[before:], out)
        self.logs.append(run.log)
        crash = re.search(r"^wine: Unhandled .*$", run.text, re.M)
        if crash:
            raise AssertionError("the application crashed: %s%s" % (crash.group(0), run.describe()))
        if hung:
            raise AssertionError("acquire did not end within %d s%s" % (timeout, run.describe()))
        return run

    def reference(self, fixture, turn=0):
        """The fixture decoded to PNG, turned clockwise by the given degrees."""
        key = (fixture, turn)
        if key not in self.refs:
            out = os.path.join(self.work, "ref-%s-%d.png" % (fixture, turn))
            cmd = ["convert", os.path.join(self.pages, fixture)]
            if turn:
                cmd += ["-rotate", str(turn)]
            subprocess.run(cmd + [out], check=True)
            self.refs[key] = out
        return self.refs[key]

    def close(self):
        for sim in self.sims.values():
            sim.stop()
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        try:
            self.wineserver.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.wineserver.kill()


def differing_pixels(a, b):
    proc = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
    try:
        return float(proc.stderr.strip().split()[0])
    except (ValueError, IndexError):
        raise AssertionError("compare failed for %s / %s: %s" % (a, b, proc.stderr))


def ftp_login(host, port, user, password):
    """"ok" when the account can log in; otherwise how it was refused."""
    try:
        ftp = ftplib.FTP()
        ftp.connect(host, port, timeout=10)
    except ConnectionRefusedError:
        return "connection refused"
    except OSError as e:
        return "no connection: %s" % e
    try:
        ftp.login(user, password)
        ftp.quit()
        return "ok"
    except ftplib.error_perm as e:
        return "login refused: %s" % e
    except (OSError, EOFError, ftplib.Error) as e:
        return "failed: %s" % e
    finally:
        ftp.close()


class ScanJob(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = Env()

    @classmethod
    def tearDownClass(cls):
        cls.env.close()

    # ---- checks shared by the cases

    def box_ids(self, run):
        """[(id, fields)] of the run's message boxes; a box with no English text fails the test."""
        found = []
        for box in run.boxes:
            ident, fields = self.env.texts.identify(box)
            self.assertIsNotNone(ident, "a message box with an unknown text: %r%s" % (box, run.describe()))
            found.append((ident, fields))
        return found

    def assertBoxes(self, run, expected, allowed=()):
        """The run's message boxes are exactly `expected` (ids, in order), besides any in `allowed`."""
        ids = [i for i, _ in self.box_ids(run) if i not in allowed]
        self.assertEqual(ids, list(expected), "message boxes%s" % run.describe())

    def assertPages(self, run, turn=0, xfer="native", file_format=None, partial=False, sample=1):
        """Every page equals the file the scanner delivered for it: size, resolution, pixels, and for
        a file transfer in the received file's own format the very bytes. partial: the job ended
        early, so the pages transferred may be fewer than the pages delivered. sample: pixels are
        compared for every sample-th page and the last (sizes for all)."""
        delivered = run.delivered()
        self.assertTrue(delivered, "the scanner delivered nothing%s" % run.describe())
        if partial:
            self.assertLessEqual(len(run.pages), len(delivered), "pages transferred%s" % run.describe())
        else:
            self.assertEqual(len(run.pages), len(delivered), "pages transferred%s" % run.describe())
        for index, (line, page) in enumerate(zip(run.pages, delivered)):
            fixture = page["fixture"]
            info = self.env.manifest[fixture]
            saved = os.path.join(run.out, os.path.basename(line["file"].replace("\\", "/")))
            where = "page %d (%s, %s)%s" % (page["page"], fixture, saved, run.describe())
            width, height = (info["height"], info["width"]) if turn in (90, 270) else (info["width"], info["height"])
            self.assertEqual((int(line["width"]), int(line["height"])), (width, height), where)
            self.assertAlmostEqual(float(line["xres"]), info["dpi"], places=1, msg=where)
            self.assertAlmostEqual(float(line["yres"]), info["dpi"], places=1, msg=where)
            self.assertEqual(int(line["bpp"]), {"bw": 1, "gray": 8, "color": 24}[info["kind"]], where)
            if xfer == "file" and file_format in ("tiff", "jfif") and \
                    fixture.endswith({"tiff": ".tif", "jfif": ".jpg"}[file_format]) and not turn:
                with open(saved, "rb") as a, open(os.path.join(self.env.pages, fixture), "rb") as b:
                    self.assertEqual(a.read(), b.read(), "the received file is handed over unchanged: " + where)
            elif index % sample == 0 or index == len(delivered) - 1:
                self.assertEqual(differing_pixels(saved, self.env.reference(fixture, turn)), 0, where)

    def assertPending(self, run, pages):
        """MSG_ENDXFER reports -1 while pages follow and 0 after the last, with no condition."""
        counts = [int(e["count"]) for e in run.endxfers]
        self.assertEqual(counts, [-1] * (pages - 1) + [0], "pending counts%s" % run.describe())
        self.assertEqual([e["rc"] for e in run.endxfers], ["SUCCESS"] * pages, run.describe())
        self.assertEqual([e["cc"] for e in run.endxfers], ["TWCC_SUCCESS"] * pages, run.describe())

    def assertCleanedUp(self, run, sim_name, mode="ftp"):
        folder = self.env.scan_folder(sim_name, mode)
        # The scan folder goes with its files, in the share as in the job's own folder.
        left = os.listdir(folder) if os.path.isdir(folder) else []
        self.assertEqual(left, [], "received files left in %s%s" % (folder, run.describe()))
        self.assertFalse(os.path.exists(folder), "the scan folder is removed at close: %s%s"
                         % (folder, run.describe()))
        if mode == "ftp":
            # The job's home goes with it: nothing of the job is left in the temporary folder.
            self.assertEqual(self.env.job_folders(), [], "job folders left in %s%s" % (self.env.temp, run.describe()))

    def assertSucceeded(self, run, sim_name, pages=3, mode="ftp", **page_args):
        self.assertEqual(run.fields.get("status"), "ok", run.describe())
        self.assertEqual(int(run.fields.get("pages", -1)), pages, run.describe())
        self.assertEqual(len(run.delivered()), pages, "pages the scanner delivered%s" % run.describe())
        self.assertPages(run, **page_args)
        self.assertPending(run, pages)
        self.assertCleanedUp(run, sim_name, mode)

    # ---- delivery and transfers

    # (simulator, delivery, pixel type, transfer, file format, extra capabilities)
    DELIVERY = [
        ("pasv", "ftp", COLOUR, "native", None, []),
        ("pasv", "ftp", BW, "memory", None, []),
        ("epsv-jpeg", "ftp", GREY, "memory", None, []),
        ("epsv-jpeg", "ftp", COLOUR, "file", "jfif", []),
        ("active", "ftp", BW, "file", "tiff", []),
        ("active", "ftp", GREY, "file", "bmp", []),
        ("ipv6", "ftp", COLOUR, "native", None, []),
        ("ipv6-active", "ftp", GREY, "file", "tiff", []),
        ("share", "share", COLOUR, "memory", None, []),
        ("share", "share", BW, "native", None, []),
        ("share", "share", GREY, "file", "jfif", []),
        ("duplex", "ftp", GREY, "native", None, ["--cap", "CAP_FEEDERENABLED=1:bool",
                                                 "--cap", "CAP_DUPLEXENABLED=1:bool"]),
    ]

    def test_1_delivery_and_transfers(self):
        for sim, mode, pixel, xfer, file_format, extra in self.DELIVERY:
            with self.subTest(sim=sim, pixel=pixel, xfer=xfer, format=file_format):
                args = ["--cap", pixel, "--xfer", xfer] + LOW_DPI + extra
                if file_format:
                    args += ["--format", file_format]
                if mode == "share":
                    self.env.set_value("Client", "FileTransferMode", 0)
                try:
                    run = self.env.acquire(sim, *args)
                finally:
                    if mode == "share":
                        self.env.set_value("Client", "FileTransferMode", 1)
                pages = 4 if sim == "duplex" else 3
                self.assertSucceeded(run, sim, pages=pages, mode=mode, xfer=xfer, file_format=file_format)
                self.assertBoxes(run, [], allowed=(232,) if SIMULATORS[sim][0] == "::1" else ())
                repo = run.template.get("Repository", "")
                if mode == "share":
                    self.assertTrue(repo.startswith("smb://"), repo)
                    self.assertEqual(run.template.get("OperatorName"), SHARE_USER)
                else:
                    self.assertTrue(repo.startswith("ftp://[::1]:" if SIMULATORS[sim][0] == "::1"
                                                    else "ftp://127.0.0.1:"), repo)
                    self.assertTrue(repo.rstrip("/").endswith(":%d" % self.env.ftp_port), repo)
                    self.assertTrue(run.template.get("OperatorName", "").startswith("TalvoUnit"), run.template)
                    self.assertRegex(run.template.get("Password", ""), r"^[0-9a-f]{8}$")
                    # The data connections went the way the scanner was set to.
                    mode_option = SIMULATORS[sim][1][SIMULATORS[sim][1].index("--ftp-mode") + 1] \
                        if "--ftp-mode" in SIMULATORS[sim][1] else "pasv"
                    command = DATA_COMMAND[mode_option]
                    if SIMULATORS[sim][0] == "::1":
                        command = {"PASV": "EPSV", "PORT": "EPRT"}.get(command, command)
                    self.assertRegex(run.log, r"FTP: Received: .*>\s+%s\b" % command, "data connections")
                if sim == "duplex":
                    self.assertEqual(run.template.get("Duplex"), "Duplex")

    def test_2_rotation(self):
        for sim, pixel, xfer, turn in (("pasv", COLOUR, "native", 90), ("pasv", BW, "memory", 180),
                                       ("epsv-jpeg", GREY, "native", 270)):
            with self.subTest(pixel=pixel, turn=turn):
                run = self.env.acquire(sim, "--cap", pixel, "--xfer", xfer, "--cap",
                                       "ICAP_ROTATION=%d:fix32" % turn, *LOW_DPI)
                self.assertSucceeded(run, sim, turn=turn, xfer=xfer)
                self.assertBoxes(run, [])

    def test_3_retain_files_keeps_what_arrived(self):
        self.env.set_value("Debug", "RetainFiles", 1)
        try:
            run = self.env.acquire("pasv", "--cap", COLOUR, *LOW_DPI)
        finally:
            self.env.set_value("Debug", "RetainFiles", None)
        self.assertEqual(run.fields.get("status"), "ok", run.describe())
        self.assertPages(run)
        folder = self.env.scan_folder("pasv")
        delivered = run.delivered()
        self.assertEqual(sorted(os.listdir(folder)) if os.path.isdir(folder) else [],
                         [p["file"] for p in delivered], "files kept in %s%s" % (folder, run.describe()))
        for page in delivered:
            with open(os.path.join(folder, page["file"]), "rb") as a, \
                    open(os.path.join(self.env.pages, page["fixture"]), "rb") as b:
                self.assertEqual(a.read(), b.read(), page["file"])
        # What was kept stays until somebody removes it; the next job has a job folder of its own,
        # and without RetainFiles that folder goes at close.
        shutil.rmtree(os.path.dirname(folder))
        run = self.env.acquire("pasv", "--cap", GREY, *LOW_DPI)
        self.assertSucceeded(run, "pasv")

    def test_4_transfer_count_one_takes_one_page(self):
        run = self.env.acquire("pasv", "--cap", COLOUR, "--cap", "CAP_XFERCOUNT=1:int16", *LOW_DPI)
        self.assertEqual(run.fields.get("status"), "ok", run.describe())
        self.assertEqual(run.fields.get("pages"), "1", run.describe())
        self.assertEqual([int(e["count"]) for e in run.endxfers], [0], run.describe())
        self.assertEqual(len(run.pages), 1)
        line, first = run.pages[0], run.delivered()[0]
        saved = os.path.join(run.out, os.path.basename(line["file"].replace("\\", "/")))
        self.assertEqual(differing_pixels(saved, self.env.reference(first["fixture"])), 0, run.describe())
        self.assertBoxes(run, [])
        self.assertCleanedUp(run, "pasv")

    def test_5_ftp_account_lives_only_as_long_as_the_session(self):
        # The held job leaves time to log in with the job's account while the source waits.
        sim = self.env.sims["held"]
        before = len(sim.events())
        seen = {}

        def watch(line):
            if "during" not in seen:
                for e in sim.events()[before:]:
                    if e["event"] == "job_template" and e.get("job_id"):
                        v = e["values"]
                        seen["account"] = (v["OperatorName"], v["Password"])
                        seen["during"] = ftp_login("127.0.0.1", self.env.ftp_port, *seen["account"])
            if line and line.startswith("closed ") and "account" in seen:
                seen["after"] = ftp_login("127.0.0.1", self.env.ftp_port, *seen["account"])

        run = self.env.acquire("held", "--cap", COLOUR, "--wait-after-close", "4", *LOW_DPI, watch=watch)
        self.assertSucceeded(run, "held")
        self.assertIn("held", run.statuses(), "the scanner held the job")
        self.assertEqual(seen.get("during"), "ok", "login with the job's account during the job%s" % run.describe())
        self.assertIn("after", seen, run.describe())
        self.assertNotEqual(seen["after"], "ok", "the job's account is gone once the source is closed")
        self.assertBoxes(run, [])

    # ---- faults

    OK = {"status": "ok", "pages": 3, "boxes": []}
    # (simulator, what proves that the fault happened, expectation)
    FAULTS = [
        ("401", lambda r: any(e.get("injected") == "401" for e in r.requests("ExecuteJobTemplate")),
         {"status": "failed", "enable": "TWCC_OPERATIONERROR", "pages": 0, "boxes": [215]}),
        ("500", lambda r: any(e.get("injected") == "500" for e in r.requests("ExecuteJobTemplate")),
         {"status": "failed", "enable": "TWCC_OPERATIONERROR", "pages": 0, "boxes": [215]}),
        ("slow", lambda r: all("delay" in str(e.get("faults")) for e in r.requests()), OK),
        ("split", lambda r: all("split" in str(e.get("faults")) for e in r.requests()), OK),
        ("continue-separate", lambda r: all("100" in str(e.get("faults")) for e in r.requests()), OK),
        ("continue-joined", lambda r: all("100" in str(e.get("faults")) for e in r.requests()), OK),
        # Only an HTTP/1.1 200 answer counts: an HTTP/1.0 service is refused at the first request,
        # with the status line as the error, and no job is sent.
        ("http10", lambda r: all("http10" in str(e.get("faults")).lower() for e in r.requests()),
         {"status": "failed", "pages": 0, "boxes": [221], "refused": True}),
        ("held", lambda r: "held" in r.statuses(), OK),
        # A job id that cannot go back to the scanner ends the scan before the job is watched.
        ("empty-id", lambda r: any(e.get("job_id") for e in r.requests("ExecuteJobTemplate")),
         {"status": "failed", "enable": "TWCC_OPERATIONERROR", "pages": 0, "boxes": [243]}),
        ("unknown-status", lambda r: any("warming" in (e.get("reported") or []) for e in r.requests("GetJobList")),
         {"status": "ok", "pages": 3, "boxes": [223]}),
        ("joblist-fails", lambda r: sum(e.get("injected") == "500" for e in r.requests("GetJobList")) == 3,
         {"status": "ok", "pages": 3, "boxes": [222]}),
        # The scanner's cancel is the first result of the call: TWRC_CANCEL with TWCC_BUMMER.
        ("cancelled", lambda r: r.statuses()[-1:] == ["canceled"],
         {"status": "failed", "pages": 1, "boxes": [237], "end": ("TWCC_BUMMER",)}),
        # A page lost in transit is reported as such, not as the scanner's cancel. An upload cut off
        # ends its data connection as a complete one does: when the source reads the cut file before
        # the scanner reports the break, it reports the page as damaged (241) instead.
        ("dropped", lambda r: any(e["event"] == "page" and e["result"] == "dropped" for e in r.events),
         {"status": "failed", "pages": 1, "boxes": [(239, 241)], "end": ("TWCC_OPERATIONERROR",)}),
        ("lost", lambda r: any(e["event"] == "page" and e["result"] == "lost" for e in r.events),
         {"status": "failed", "pages": 1, "boxes": [239], "end": ("TWCC_OPERATIONERROR",)}),
    ]

    def test_6_scanner_faults(self):
        for sim, proof, want in self.FAULTS:
            with self.subTest(fault=sim):
                run = self.env.acquire(sim, "--cap", COLOUR, *LOW_DPI)
                self.assertTrue(proof(run), "the simulator did not show the fault%s" % run.describe())
                self.assertEqual(run.fields.get("status"), want["status"], run.describe())
                boxes = self.box_ids(run)
                self.assertEqual(len(boxes), len(want["boxes"]), "message boxes%s" % run.describe())
                for (ident, fields), expected in zip(boxes, want["boxes"]):
                    self.assertIn(ident, expected if isinstance(expected, tuple) else (expected,), run.describe())
                    if ident in (239, 241):
                        self.assertEqual(fields[0], "2", "the message names the missing page%s" % run.describe())
                if want.get("refused"):
                    self.assertEqual(len(run.pages), 0, run.describe())
                    self.assertEqual(run.requests("ExecuteJobTemplate"), [], "no job was sent%s" % run.describe())
                    continue
                if "enable" in want:
                    self.assertEqual(run.fields.get("reason"), "enable", run.describe())
                    self.assertEqual(run.fields.get("cc"), want["enable"], run.describe())
                    self.assertEqual(run.requests("GetJobList"), [], "no job was watched")
                    self.assertCleanedUp(run, sim)
                    continue
                pages = want["pages"] if isinstance(want["pages"], tuple) else (want["pages"],)
                self.assertIn(len(run.pages), pages, run.describe())
                if want["status"] == "ok":
                    self.assertSucceeded(run, sim)
                    continue
                # A job that went wrong ends the transfers with the condition, not as a clean end.
                self.assertPages(run, partial=True)
                last = run.endxfers[-1]
                self.assertEqual(int(last["count"]), 0, run.describe())
                self.assertIn(last["cc"], want["end"], run.describe())
                self.assertCleanedUp(run, sim)

    def test_6b_hostile_scanner(self):
        # A job that stops moving is given up after the stall limit: after a page, and while it is
        # held before it runs. It is cancelled at the scanner by its id.
        self.env.set_value("Debug", "JobStallSeconds", JOB_STALL_LIMIT)
        try:
            for sim, pages in (("stalled", 1), ("held-for-ever", 0)):
                with self.subTest(hostile=sim):
                    run = self.env.acquire(sim, "--cap", COLOUR, *LOW_DPI)
                    self.assertEqual(run.fields.get("status"), "failed", run.describe())
                    self.assertEqual(len(run.pages), pages, run.describe())
                    boxes = self.box_ids(run)
                    self.assertEqual([i for i, _ in boxes], [242], run.describe())
                    self.assertEqual(boxes[0][1][0], str(JOB_STALL_LIMIT), run.describe())
                    cancels = run.requests("OperateJob")
                    self.assertEqual([e.get("job_id") for e in cancels], [run.job_id], run.describe())
                    self.assertGreaterEqual(run.elapsed, JOB_STALL_LIMIT, run.describe())
                    self.assertLess(run.elapsed, JOB_STALL_LIMIT + 30, run.describe())
                    if pages:
                        self.assertPages(run, partial=True)
                        last = run.endxfers[-1]
                        self.assertEqual((int(last["count"]), last["cc"]), (0, "TWCC_OPERATIONERROR"), run.describe())
                    else:
                        self.assertEqual(run.fields.get("reason"), "enable", run.describe())
                        self.assertEqual(run.fields.get("cc"), "TWCC_OPERATIONERROR", run.describe())
                    self.assertCleanedUp(run, sim)
        finally:
            self.env.set_value("Debug", "JobStallSeconds", None)

        # Unknown status words: one box per job, whatever the scanner invents; scanner text is cut.
        run = self.env.acquire("fresh-words", "--cap", COLOUR, *LOW_DPI)
        words = {w for e in run.requests("GetJobList") for w in e.get("reported") or [] if w.startswith("unheard-")}
        self.assertGreater(len(words), 1, "the scanner sent new words%s" % run.describe())
        self.assertSucceeded(run, "fresh-words")
        self.assertBoxes(run, [223])
        logged = re.findall(r"^unknown job status: (.*)$", run.log, re.M)
        self.assertEqual(len(logged), len(set(logged)), "each word logged once%s" % run.describe())

        run = self.env.acquire("huge-word", "--cap", COLOUR, *LOW_DPI)
        self.assertSucceeded(run, "huge-word")
        boxes = self.box_ids(run)
        self.assertEqual([i for i, _ in boxes], [223], run.describe())
        self.assertEqual(boxes[0][1][0], "W" * 256 + "...", run.describe())
        self.assertNotIn("W" * 300, run.log, "the whole word reached the log")

        # A job id with markup goes back escaped: the scanner finds its job by the id it gave.
        run = self.env.acquire("markup-id", "--cap", COLOUR, *LOW_DPI)
        self.assertSucceeded(run, "markup-id")
        self.assertBoxes(run, [])
        self.assertIn("</job:JobID>", run.job_id)
        polls = run.requests("GetJobList")
        self.assertTrue(polls, run.describe())
        for e in polls:
            self.assertEqual(e.get("job_id"), run.job_id, run.describe())
            self.assertNotIn(run.job_id, e["body"], "the id went out as markup")

        # A job id that is too long or holds control characters is refused: the job is not
        # watched, and the scan fails with the message and the code.
        for sim in ("long-id", "control-id"):
            with self.subTest(hostile=sim):
                run = self.env.acquire(sim, "--cap", COLOUR, *LOW_DPI)
                self.assertTrue(run.requests("ExecuteJobTemplate"), run.describe())
                self.assertEqual(run.fields.get("status"), "failed", run.describe())
                self.assertEqual(run.fields.get("reason"), "enable", run.describe())
                self.assertEqual(run.fields.get("cc"), "TWCC_OPERATIONERROR", run.describe())
                self.assertBoxes(run, [243])
                self.assertEqual(run.requests("GetJobList"), [], "the job is not watched%s" % run.describe())
                self.assertCleanedUp(run, sim)

    def test_7_scanner_gone_mid_job(self):
        sim = self.env.sims["gone"]
        before = len(sim.events())
        killed = {}

        def watch(line):
            if "at" not in killed and any(e["event"] == "page" and e["page"] == 1 for e in sim.events()[before:]):
                sim.proc.send_signal(signal.SIGKILL)
                killed["at"] = time.monotonic()

        start = time.monotonic()
        run = self.env.acquire("gone", "--cap", COLOUR, *LOW_DPI, watch=watch, timeout=90)
        self.assertIn("at", killed, "page 1 never came%s" % run.describe())
        self.assertEqual(run.fields.get("status"), "failed", run.describe())
        self.assertEqual(len(run.pages), 1, run.describe())
        self.assertPages(run)
        boxes = self.box_ids(run)
        silent = [f for i, f in boxes if i == 240]
        self.assertEqual(len(silent), 1, "the scanner-not-answering message, once%s" % run.describe())
        self.assertEqual(silent[0][0], str(NO_ANSWER_LIMIT), run.describe())
        self.assertEqual([i for i, _ in boxes if i not in (222, 240)], [], run.describe())
        last = run.endxfers[-1]
        self.assertEqual((int(last["count"]), last["cc"]), (0, "TWCC_OPERATIONERROR"), run.describe())
        # The wait honours the limit: not shorter, and not much longer.
        ended = start + run.elapsed
        self.assertGreaterEqual(ended - killed["at"], NO_ANSWER_LIMIT, run.describe())
        self.assertLess(ended - killed["at"], NO_ANSWER_LIMIT + 25, run.describe())
        self.assertCleanedUp(run, "gone")

    def test_8_feeder_prompt_until_originals_appear(self):
        run = self.env.acquire("feeder", "--cap", COLOUR, "--cap", "CAP_FEEDERENABLED=1:bool", *LOW_DPI)
        status = [e for e in run.requests("GetAttribute")
                  if any(o.endswith(":scannerStatus") for o in e.get("objects") or [])]
        # Each "no originals" answer is one prompt, answered with OK; then the job runs.
        self.assertEqual(len(status), 3, "feeder status queries%s" % run.describe())
        self.assertBoxes(run, [234, 234])
        self.assertSucceeded(run, "feeder")

    def test_8b_soak_a_200_page_job_with_random_page_delays(self):
        run = self.env.acquire("soak", "--cap", BW, "--timeout", "600", *LOW_DPI, timeout=900)
        self.assertSucceeded(run, "soak", pages=200, sample=25)

    def test_8c_fifty_jobs_in_one_session_without_growth(self):
        # The process's resident memory and open descriptors (sockets and files), read from Linux
        # after each job; Wine answers the process's own handle and memory queries with zeros.
        figures = []

        def sample(line):
            if line and line.startswith("job: "):
                pids = subprocess.run(["pgrep", "-f", "acquire.exe --source " + self.env.units["pasv"][1]],
                                      stdout=subprocess.PIPE, text=True).stdout.split()
                rss, fds = 0, 0
                for pid in pids:
                    try:
                        # Only this suite's program: another run of the suite may scan at the same time.
                        with open("/proc/%s/environ" % pid, "rb") as f:
                            if ("WINEPREFIX=" + self.env.prefix).encode() not in f.read().split(b"\0"):
                                continue
                        with open("/proc/%s/status" % pid) as f:
                            rss += int(re.search(r"^VmRSS:\s+(\d+)", f.read(), re.M).group(1))
                        fds += len(os.listdir("/proc/%s/fd" % pid))
                    except (OSError, AttributeError):
                        pass
                figures.append((rss, fds))

        run = self.env.acquire("pasv", "--cap", BW, "--jobs", "50", "--no-save", *LOW_DPI, timeout=1200,
                               watch=sample)
        self.assertEqual(run.fields.get("status"), "ok", run.describe())
        jobs = [dict(kv.split("=", 1) for kv in m.group(1).split())
                for m in re.finditer(r"^job: \d+ (.*)$", run.text, re.M)]
        self.assertEqual(len(jobs), 50, run.describe())
        self.assertTrue(all(j["pages"] == "3" for j in jobs), run.describe())
        self.assertEqual(run.fields.get("pages"), "150", run.describe())
        # Between the 10th and the last job: at most 16 more descriptors and 8 MiB more resident memory.
        self.assertEqual(len(figures), 50, "samples taken")
        (rss10, fds10), (rss50, fds50) = figures[9], figures[-1]
        self.assertGreater(rss10, 0, "the process was found")
        print("\n50 jobs: resident memory %d -> %d KiB (%+d), descriptors %d -> %d (%+d)" % (
            rss10, rss50, rss50 - rss10, fds10, fds50, fds50 - fds10))
        self.assertLessEqual(rss50 - rss10, 8192, run.describe())
        self.assertLessEqual(fds50 - fds10, 16, run.describe())

    def test_9_no_secret_in_clear_after_the_suite(self):
        logs = [log for log in self.env.logs if log]
        self.assertTrue(logs, "no run wrote a log")
        self.assertTrue(any("PrepareNextTransfer" in log for log in logs), "the logs are the scan jobs'")
        secrets = {"web-service password": WS_PASSWORD,
                   "web-service credentials": base64.b64encode(("%s:%s" % (WS_PASSWORD, WS_USER)).encode()).decode(),
                   "shared-folder password": SHARE_PASSWORD}
        for name, sim in self.env.sims.items():
            for e in sim.events():
                if e["event"] == "job_template" and e.get("values", {}).get("Password"):
                    secrets["job password of %s job %s" % (name, e.get("job_id"))] = e["values"]["Password"]
        self.assertTrue(any(k.startswith("job password") for k in secrets), "no FTP job was recorded")
        # What the scanner received must have carried the secrets, or the check means nothing.
        share_jobs = [e for e in self.env.sims["share"].events() if e["event"] == "job_template"]
        self.assertIn(SHARE_PASSWORD, [e["values"].get("Password") for e in share_jobs])
        for name, secret in secrets.items():
            for log in logs:
                self.assertNotIn(secret, log, "the %s is in the log" % name)
        # The user's registry (the prefix's user.reg is its export), the temporary folder with the
        # FTP scan folders, and the shared folder: no secret in clear, in ASCII or UTF-16.
        places = [os.path.join(self.env.prefix, "user.reg"), os.path.join(self.env.prefix, "system.reg"),
                  self.env.temp, self.env.share_root, self.env.prefix + ".home"]
        files = []
        for place in places:
            if os.path.isfile(place):
                files.append(place)
            for root, _, names in os.walk(place):
                files.extend(os.path.join(root, n) for n in names)
        self.assertTrue(any(f.endswith("user.reg") for f in files), places)
        for path in files:
            if os.path.islink(path) or os.path.getsize(path) > 256 << 20:
                continue
            with open(path, "rb") as f:
                data = f.read()
            for name, secret in secrets.items():
                for encoded in (secret.encode("utf-8"), secret.encode("utf-16-le")):
                    self.assertNotIn(encoded, data, "the %s is in %s" % (name, path))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--pages", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
