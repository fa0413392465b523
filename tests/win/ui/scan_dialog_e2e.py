#!/usr/bin/python3
"""The scan dialog end to end under Wine: pelvor.ds (and numbered copies, one per unit) with its
language libraries and request templates in a Wine prefix of its own, each unit pointing at a
scanner simulator, and acquire.exe enabling the source with its user interface through the test
source manager. scan_dialog_driver.exe plays the user: it finds the dialog in acquire's process and
sends it the window messages that clicks, choices and keys produce.

Covers every control's effect on its capability (read by acquire with MSG_GETCURRENT after the
dialog has closed), the lists of a colour-less scanner, paper sizes set by the application, the
scale and custom size checks of OK, the brightness arrows, a stored sharpness moved onto its step,
the settings-only mode (MSG_CLOSEDSOK, Cancel saving nothing), a 3-page scan with the dialog
disabled while it runs, stored preferences restored in a new process (never over a capability the
application set), a failed scan reported once, and keyboard navigation through the application's
message loop. Message boxes are answered by acquire.exe (--answer-boxes) and need a display: run
under xvfb-run.

usage: scan_dialog_e2e.py --build BUILD_DIR --source SOURCE_DIR --pages FIXTURE_DIR"""

import argparse
import os
import queue
import re
import shutil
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

# Capability ids as acquire.exe prints them.
PIXELTYPE, FEEDERENABLED, DUPLEXENABLED = 0x0101, 0x1002, 0x1013
AUTOBRIGHT, BRIGHTNESS, CONTRAST, ORIENTATION = 0x1100, 0x1101, 0x1103, 0x1110
XRESOLUTION, YRESOLUTION, ROTATION, SUPPORTEDSIZES = 0x1118, 0x1119, 0x1121, 0x1122
XSCALING, YSCALING, FLIPROTATION = 0x1124, 0x1125, 0x1136
SHARPNESS, SATURATION, BACKGROUND, AUTOCONTRAST = 0x9106, 0x9107, 0x9108, 0x9109
AUTOSATURATION, AUTOSHARPNESS, DOCTYPE, AUTOPIXELTYPE = 0x910A, 0x910B, 0x910C, 0x910E
PAPERMODE, BLEEDTHRU, AUTOPAPERSOURCE = 0x910F, 0x9110, 0x9111

# Controls of the scan dialog.
IDOK, IDCANCEL = 1, 2
PIXEL, SIDES, DOC, BRIGHT_BAR, SHARP_BAR, CONTRAST_BAR, SAT_BAR = 1030, 1031, 1032, 1033, 1034, 1037, 1038
BACKGROUND_BOX, AUTO_SHARP, AUTO_SAT, AUTO_CONTRAST, AUTO_BRIGHT = 1039, 1040, 1041, 1042, 1043
ROTATE, MODE, PAPER, SOURCE, RESOLUTION, SCALE, SCALE_BAR = 1045, 1046, 1047, 1048, 1049, 1050, 1079
WIDTH, HEIGHT, BLEEDTHRU_BOX = 1080, 1082, 1131
PIXEL_ICON, SIDES_ICON, ORIENT_ICON = 1122, 1124, 1123
SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN, SB_THUMBPOSITION, SB_THUMBTRACK, SB_TOP, SB_BOTTOM = range(8)

SIMULATORS = {
    "colour": ["--sheets", "3", "--image-format", "jpg"],
    "mono": ["--color-mode", "monochrome", "--duplex", "false", "--sheets", "3"],
    "failing": ["--fault-500", "--fault-ops", "ExecuteJobTemplate"],
}
SCAN_FAILED = "The scan could not be completed."


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def free_port():
    """A TCP port free on loopback, for the source's FTP receiver."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Sim:
    def __init__(self, name, options, work, pages, share):
        self.name = name
        sim = os.path.join(ARGS.source, "tools", "scanner-sim", "scanner_sim.py")
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", sim, "--host", "127.0.0.1", "--port", "0", "--pages", pages, "--share", share,
             "--record", os.path.join(work, "sim-%s.jsonl" % name), "--name", "MF 4020"] + options,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline().strip()
        if not line.startswith("listening on "):
            raise RuntimeError("simulator %s did not start: %r" % (name, line))
        self.port = int(line.rsplit(":", 1)[1])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()


class Lines:
    """The lines a process prints, read on a thread of their own."""

    def __init__(self, stream):
        self.queue = queue.Queue()
        self.seen = []
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in stream:
            self.queue.put(line.rstrip("\r\n"))
        self.queue.put(None)

    def next(self, timeout):
        line = self.queue.get(timeout=timeout)
        if line is not None:
            self.seen.append(line)
        return line

    def wait_for(self, pattern, timeout=60):
        """The first line (from now on) matching pattern; the lines before it are kept."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no line matching %r within %d s" % (pattern, timeout))
            try:
                line = self.next(left)
            except queue.Empty:
                continue
            if line is None:
                raise AssertionError("the program ended before a line matching %r" % pattern)
            if re.search(pattern, line):
                return line

    def drain(self, timeout=90):
        while True:
            try:
                if self.next(timeout) is None:
                    return
            except queue.Empty:
                return


class Driver:
    """scan_dialog_driver.exe, kept running for the whole suite."""

    def __init__(self, env):
        self.proc = subprocess.Popen([env.winerun, os.path.join(env.bin, "scan_dialog_driver.exe")], env=env.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True, errors="replace")
        self.lines = Lines(self.proc.stdout)

    def __call__(self, *words, timeout=60):
        command = " ".join(str(w) for w in words)
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        while True:
            answer = self.lines.next(timeout)
            if answer is None:
                raise AssertionError("the driver ended at %r" % command)
            if answer.startswith("ok") or answer.startswith("error"):
                break
        if answer.startswith("error"):
            raise AssertionError("%s: %s" % (command, answer))
        return answer[3:]

    def control(self, ident):
        answer = self("control", ident)
        head, _, text = answer.partition(" text=")
        fields = dict(kv.split("=", 1) for kv in head.split())
        out = {k: int(v) for k, v in fields.items()}
        out["text"] = text
        return out

    def items(self, ident):
        answer = self("items", ident)
        return answer.split("|") if answer else []

    def focus(self):
        return int(self("focus").split("=", 1)[1])

    def stop(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.close()
            self.proc.wait(timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


class Run:
    def __init__(self, lines, returncode):
        self.text = "\n".join(lines)
        self.returncode = returncode
        m = re.search(r"^RESULT (.*)$", self.text, re.M)
        self.fields = dict(kv.split("=", 1) for kv in m.group(1).split() if "=" in kv) if m else {}
        self.events = re.findall(r"^event: (\S+)$", self.text, re.M)
        self.boxes = re.findall(r"^box: (.*)$", self.text, re.M)
        self.pages = [dict(kv.split("=", 1) for kv in m.group(1).split())
                      for m in re.finditer(r"^page: \d+ (.*)$", self.text, re.M)]
        after = self.text.split("caps after close:", 1)
        self.caps = {}
        if len(after) == 2:
            for m in re.finditer(r"^current: 0x([0-9a-f]{4}) \S+=t\d+ (\S+)", after[1], re.M):
                try:
                    self.caps[int(m.group(1), 16)] = float(m.group(2))
                except ValueError:
                    pass

    def describe(self):
        return "\n--- acquire output (exit %s) ---\n%s" % (self.returncode, self.text)


class Env:
    def __init__(self):
        self.build = os.path.abspath(ARGS.build)
        self.source = os.path.abspath(ARGS.source)
        self.bin = os.path.join(self.build, "bin")
        self.work = os.path.join(self.build, "scan-dialog-e2e")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.prefix = os.path.join(self.build, "prefix-scan-dialog-e2e")
        home = self.prefix + ".home"
        os.makedirs(home, exist_ok=True)
        self.winerun = os.path.join(self.source, "tools", "wine", "winerun.sh")
        self.env = dict(os.environ, TALVO_WINEPREFIX=self.prefix, HOME=home, WINEPREFIX=self.prefix,
                        TALVO_WINE_LOCALE="en_US.UTF-8")
        self.env.pop("XDG_CONFIG_HOME", None)
        self.sims = {}
        self.driver = None
        subprocess.run([self.winerun, "--prefix"], env=self.env, check=True, stdout=subprocess.DEVNULL)
        self.wineserver = subprocess.Popen(["/usr/lib/wine/wineserver", "-p", "-f"], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.share = os.path.join(self.prefix, "drive_c", "TalvoShare")
            shutil.rmtree(self.share, ignore_errors=True)
            os.makedirs(self.share)
            for name, options in SIMULATORS.items():
                self.sims[name] = Sim(name, options, self.work, os.path.abspath(ARGS.pages), self.share)
            self.units = {name: n for n, name in enumerate(SIMULATORS, start=1)}
            self.install()
            self.driver = Driver(self)
        except Exception:
            self.close()
            raise

    def install(self):
        subprocess.run([self.winerun, "reg", "delete", r"HKEY_CURRENT_USER\Software\Talvo Corporation", "/f"],
                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        folder = os.path.join(self.prefix, "drive_c", "windows", win_build.twain_folder(self.bin), "talvo")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, unit in self.units.items():
            shutil.copy(os.path.join(self.bin, "pelvor.ds"),
                        os.path.join(folder, "pelvor.ds" if unit == 1 else "pelvor%d.ds" % unit))
        for code in ("ENU", "LOC"):
            shutil.copy(os.path.join(self.bin, "pelvor%s.dll" % code), folder)
        templates = os.path.join(self.source, "resources", "templates")
        for name in os.listdir(templates):
            shutil.copy(os.path.join(templates, name), folder)
        # Pages arrive over FTP on a port of this run.
        lines = ["REGEDIT4", "", "[%s\\Client]" % TALVO_KEY, '"FileTransferMode"=dword:00000001',
                 '"FtpPort"=dword:%08x' % free_port(), ""]
        for name, unit in self.units.items():
            lines += ["[%s\\Unit%d]" % (TALVO_KEY, unit), '"Name"="Scan %s"' % name, '"NetAddr"="127.0.0.1"',
                      '"Port"=dword:%08x' % self.sims[name].port, ""]
        reg = os.path.join(self.work, "units.reg")
        with open(reg, "w", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        self.wine("reg", "import", wine_path(reg))

    def wine(self, *args):
        subprocess.run([self.winerun] + list(args), env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)

    def preferences(self, unit):
        """The unit's stored values: name -> int (DWORD) or str."""
        proc = subprocess.run([self.winerun, "reg", "query", "%s\\Unit%d" % (TALVO_KEY, unit)], env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=120)
        values = {}
        for m in re.finditer(r"^\s+(\S+)\s+(REG_DWORD|REG_SZ)\s+(.*?)\s*$", proc.stdout, re.M):
            values[m.group(1)] = int(m.group(3), 16) if m.group(2) == "REG_DWORD" else m.group(3)
        return values

    def forget_preferences(self, unit):
        """Removes what an earlier run saved for the unit, keeping its connection values."""
        keep = {"Name", "NetAddr", "Port", "User", "Password"}
        for value in self.preferences(unit):
            if value not in keep:
                subprocess.run([self.winerun, "reg", "delete", "%s\\Unit%d" % (TALVO_KEY, unit), "/v", value, "/f"],
                               env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    def store(self, unit, name, number):
        self.wine("reg", "add", "%s\\Unit%d" % (TALVO_KEY, unit), "/v", name, "/t", "REG_DWORD", "/d", str(number),
                  "/f")

    def acquire(self, sim, script, *args, ui="--ui"):
        """Runs acquire.exe with the dialog of a simulator's unit while script(driver, lines) plays
        the user; returns what acquire printed."""
        out = os.path.join(self.work, "run-%s-%d" % (sim, time.monotonic_ns()))
        os.makedirs(out)
        cmd = [self.winerun, os.path.join(self.bin, "acquire.exe"), "--source", "Scan %s" % sim, ui,
               "--out", wine_path(out), "--timeout", "120", "--answer-boxes", "ok", "--show-log",
               "--print-caps-after-close"] + list(args)
        proc = subprocess.Popen(cmd, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                errors="replace", cwd=out)
        lines = Lines(proc.stdout)
        problem = None
        try:
            lines.wait_for(r"^enabled: with ui$", timeout=90)
            self.driver("find", 30000)
            script(self.driver, lines)
        except AssertionError as e:
            problem = e
        finally:
            lines.drain(timeout=120)
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            proc.stdout.close()
        run = Run(lines.seen, proc.returncode)
        if problem:
            raise AssertionError("%s%s" % (problem, run.describe()))
        return run

    def close(self):
        if self.driver:
            self.driver.stop()
        for sim in self.sims.values():
            sim.stop()
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        try:
            self.wineserver.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.wineserver.kill()


def settled_focus(d, expected, timeout=10):
    """The focused control once it is `expected` (or when the time is up): a message box that is
    being answered still holds the focus for a moment."""
    deadline = time.monotonic() + timeout
    while True:
        focus = d.focus()
        if focus == expected or time.monotonic() > deadline:
            return focus
        time.sleep(0.1)


def close_dialog(d, lines):
    d("click", IDCANCEL)
    lines.wait_for(r"^event: CLOSEDSREQ$")


class ScanDialog(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = Env()

    @classmethod
    def tearDownClass(cls):
        cls.env.close()

    def setUp(self):
        for unit in self.env.units.values():
            self.env.forget_preferences(unit)

    def assertCaps(self, run, table):
        """(control, action, capability, expected) rows against the values acquire read after closing."""
        for control, action, cap, expected in table:
            self.assertIn(cap, run.caps, "0x%04x was not read%s" % (cap, run.describe()))
            self.assertAlmostEqual(run.caps[cap], expected, delta=0.006,
                                   msg="%s %s: 0x%04x%s" % (control, action, cap, run.describe()))

    # ---- every control sets what the handler table says

    def test_controls_set_their_capabilities(self):
        # (control, action, the driver's command, capability, expected value)
        first = [
            ("pixel type", "Color", ("choose", PIXEL, "Color"), PIXELTYPE, 2),
            ("pixel type", "Color", None, AUTOPIXELTYPE, 0),
            ("document type", "item 2", ("select", DOC, 2), DOCTYPE, 2),
            ("sides", "item 2", ("select", SIDES, 2), DUPLEXENABLED, 1),
            ("sides", "item 2", None, FLIPROTATION, 1),
            ("resolution", "600 dpi", ("choose", RESOLUTION, "600 dpi"), XRESOLUTION, 600),
            ("resolution", "600 dpi", None, YRESOLUTION, 600),
            ("rotation", "item 1", ("select", ROTATE, 1), ROTATION, 0),
            ("paper source", "feeder", ("select", SOURCE, 1), FEEDERENABLED, 1),
            ("paper source", "feeder", None, AUTOPAPERSOURCE, 0),
            ("paper mode", "item 1", ("select", MODE, 1), PAPERMODE, 0),
            ("paper size", "A3 (SEF)", ("choose", PAPER, "A3 (SEF)"), SUPPORTEDSIZES, 11),
            ("paper size", "A3 (SEF)", None, ORIENTATION, 0),
            ("auto contrast", "click", ("check", AUTO_CONTRAST), AUTOCONTRAST, 1),
            ("bleed-through removal", "click", ("check", BLEEDTHRU_BOX), BLEEDTHRU, 1),
            ("brightness", "right arrow from 0", ("hscroll", BRIGHT_BAR, SB_LINEDOWN, 0), BRIGHTNESS, 250),
            ("contrast", "dragged to 700", ("hscroll", CONTRAST_BAR, SB_THUMBTRACK, 700), CONTRAST, 500),
            ("sharpness", "end", ("hscroll", SHARP_BAR, SB_BOTTOM, 0), SHARPNESS, 1000),
            ("scale", "typed 150", ("type", SCALE, "150"), XSCALING, 1.5),
            ("scale", "typed 150", None, YSCALING, 1.5),
        ]
        second = [
            ("pixel type", "Grayscale, then Automatic", ("choose", PIXEL, "Grayscale"), PIXELTYPE, 1),
            ("pixel type", "Automatic", ("choose", PIXEL, "Automatic"), AUTOPIXELTYPE, 1),
            ("paper source", "platen", ("select", SOURCE, 2), FEEDERENABLED, 0),
            ("paper source", "platen", None, AUTOPAPERSOURCE, 0),
            ("paper size", "A4 (LEF)", ("choose", PAPER, "A4 (LEF)"), SUPPORTEDSIZES, 1),
            ("paper size", "A4 (LEF)", None, ORIENTATION, 3),
            ("auto brightness", "click", ("check", AUTO_BRIGHT), AUTOBRIGHT, 1),
            ("auto sharpness", "click", ("check", AUTO_SHARP), AUTOSHARPNESS, 1),
            ("auto saturation", "click", ("check", AUTO_SAT), AUTOSATURATION, 1),
            ("background elimination", "click", ("check", BACKGROUND_BOX), BACKGROUND, 1),
            ("saturation", "home", ("hscroll", SAT_BAR, SB_TOP, 0), SATURATION, -1000),
            ("scale bar", "page down from 100", ("vscroll", SCALE_BAR, SB_PAGEDOWN, 0), XSCALING, 0.9),
            ("scale bar", "page down from 100", None, YSCALING, 0.9),
            ("rotation", "item 0", ("select", ROTATE, 0), ROTATION, 270),
            ("paper mode", "item 0", ("select", MODE, 0), PAPERMODE, 1),
        ]
        third = [
            ("paper mode", "item 2", ("select", MODE, 2), PAPERMODE, 2),
            ("brightness", "left arrow from -1000", ("hscroll", BRIGHT_BAR, SB_THUMBPOSITION, -1000), BRIGHTNESS, -1000),
            ("brightness", "left arrow from -1000", ("hscroll", BRIGHT_BAR, SB_LINEUP, 0), BRIGHTNESS, -1000),
            # An English (US) session offers the presets of US paper sizes.
            ("scale preset", "78% (Legal to Letter)", ("choose", SCALE, "78% (Legal to Letter)"), XSCALING, 0.78),
            ("sides", "item 1", ("select", SIDES, 1), FLIPROTATION, 0),
        ]
        for table in (first, second, third):
            self.env.forget_preferences(1)

            def script(d, lines):
                for control, action, command, _, _ in table:
                    if command:
                        d(*command)
                close_dialog(d, lines)

            run = self.env.acquire("colour", script)
            self.assertEqual(run.fields.get("status"), "failed", "no pages without a scan%s" % run.describe())
            self.assertEqual(run.fields.get("reason"), "no", run.describe())
            self.assertCaps(run, [(c, a, cap, v) for c, a, _, cap, v in table])
        # The last dialog showed the choices: brightness at its left end.
        self.assertEqual(self.env.preferences(1).get("Brightness"), "-1000")

    # ---- the Part's edge cases

    def test_colourless_scanner_offers_black_and_white_only(self):
        seen = {}

        def script(d, lines):
            seen["pixel"] = d.items(PIXEL)
            seen["sides"] = d.control(SIDES)
            seen["icon"] = d.control(PIXEL_ICON)
            close_dialog(d, lines)

        run = self.env.acquire("mono", script)
        self.assertEqual(seen["pixel"], ["Black and white"], run.describe())
        self.assertEqual(seen["sides"]["enabled"], 0)
        self.assertEqual(seen["icon"]["icon"], 1, "the pixel type's picture is shown")
        self.assertEqual(run.caps[PIXELTYPE], 0)
        self.assertEqual(run.caps[AUTOPIXELTYPE], 0)

    def test_legal_landscape_set_by_the_application_selects_the_custom_item(self):
        seen = {}

        def script(d, lines):
            seen["paper"] = d.control(PAPER)
            seen["icon"] = d.control(ORIENT_ICON)
            close_dialog(d, lines)

        run = self.env.acquire("colour", script, "--cap", "ICAP_SUPPORTEDSIZES=4", "--cap", "ICAP_ORIENTATION=3")
        self.assertEqual(seen["paper"]["sel"], 0, run.describe())
        self.assertEqual(seen["paper"]["text"], "Custom size")
        self.assertEqual(run.caps[SUPPORTEDSIZES], 4)
        self.assertEqual(run.caps[ORIENTATION], 3)

    def test_scale_and_custom_size_are_checked_at_ok_and_cancel_saves_nothing_in_the_settings_only_mode(self):
        seen = {}

        def script(d, lines):
            d("type", SCALE, "150")
            seen["bar150"] = d.control(SCALE_BAR)["pos"]
            d("type", SCALE, "500")
            d("click", IDOK)
            lines.wait_for(r"^box: Please enter a scale from 25 to 400 percent\.")
            seen["focus_scale"] = settled_focus(d, SCALE)
            seen["scale"] = d.control(SCALE)["text"]
            d("type", SCALE, "100")
            d("select", MODE, 1)
            d("choose", PAPER, "Custom size")
            d("type", WIDTH, "40")
            d("type", HEIGHT, "20")
            d("click", IDOK)
            seen["box"] = lines.wait_for(r"^box: The width is larger")
            seen["focus_width"] = settled_focus(d, WIDTH)
            close_dialog(d, lines)

        run = self.env.acquire("colour", script, ui="--ui-only")
        self.assertEqual(seen["bar150"], 150)
        self.assertEqual(seen["scale"], "400%")
        self.assertEqual(seen["focus_scale"], SCALE)
        self.assertIn("The largest possible width is 11.69.", seen["box"], "inches in an English session")
        self.assertEqual(seen["focus_width"], WIDTH)
        self.assertEqual(len(run.boxes), 2, run.describe())
        self.assertNotIn("CLOSEDSOK", run.events)
        self.assertEqual(run.pages, [])
        stored = self.env.preferences(1)
        for name in ("XScaling", "PaperMode", "PaperSize", "Frame.Right", "Resolution"):
            self.assertNotIn(name, stored, "nothing saved: %r" % stored)

    def test_settings_only_mode_accepts_with_closedsok(self):
        def script(d, lines):
            self.assertEqual(d.control(IDOK)["text"], "OK")
            d("choose", RESOLUTION, "400 dpi")
            d("click", IDOK)
            lines.wait_for(r"^event: CLOSEDSOK$")

        run = self.env.acquire("colour", script, ui="--ui-only")
        self.assertEqual(run.fields.get("status"), "ok", run.describe())
        self.assertEqual(run.pages, [])
        self.assertEqual(run.caps[XRESOLUTION], 400)
        self.assertEqual(self.env.preferences(1).get("Resolution"), "400")

    def test_stored_sharpness_is_shown_and_stored_on_its_step(self):
        self.env.store(1, "PixelType", 1)
        self.env.store(1, "AutoPixelType", 0)
        self.env.store(1, "Sharpness", 123)
        seen = {}

        def script(d, lines):
            seen["bar"] = d.control(SHARP_BAR)
            close_dialog(d, lines)

        run = self.env.acquire("colour", script)
        self.assertEqual(seen["bar"]["pos"], 0)
        self.assertEqual(seen["bar"]["enabled"], 1)
        self.assertEqual(run.caps[SHARPNESS], 0, run.describe())
        self.assertEqual(self.env.preferences(1).get("Sharpness"), 0)

    # ---- scanning with the dialog

    def test_scan_with_the_dialog_then_preferences_in_a_new_process(self):
        seen = {}

        def scan(d, lines):
            d("choose", PIXEL, "Grayscale")
            d("choose", RESOLUTION, "200 dpi")
            d("click", IDOK)
            d("wait-enabled", 0, 30000)
            seen["disabled"] = d("dialog")
            lines.wait_for(r"^endxfer: page=3 .*count=0 ", timeout=120)
            d("wait-enabled", 1, 30000)
            seen["enabled"] = d("dialog")
            close_dialog(d, lines)

        run = self.env.acquire("colour", scan)
        self.assertEqual(run.fields.get("status"), "ok", run.describe())
        self.assertEqual(len(run.pages), 3)
        self.assertTrue(all(p["bpp"] == "8" and p["xres"] == "200.00" for p in run.pages), run.describe())
        self.assertIn("enabled=0", seen["disabled"])
        self.assertIn("enabled=1", seen["enabled"])
        self.assertEqual(run.boxes, [])
        stored = self.env.preferences(1)
        self.assertEqual(stored.get("PixelType"), 1)
        self.assertEqual(stored.get("Resolution"), "200")

        # A new process for the same unit: the stored choices come back, except where the
        # application set the capability itself.
        shown = {}

        def look(d, lines):
            shown["pixel"] = d.control(PIXEL)["text"]
            shown["resolution"] = d.control(RESOLUTION)["text"]
            close_dialog(d, lines)

        again = self.env.acquire("colour", look, "--cap", "ICAP_PIXELTYPE=0")
        self.assertEqual(shown["pixel"], "Black and white", again.describe())
        self.assertEqual(shown["resolution"], "200 dpi")
        self.assertEqual(again.caps[PIXELTYPE], 0)
        self.assertEqual(again.caps[XRESOLUTION], 200)

    def test_failed_scan_is_reported_once(self):
        seen = {}

        def script(d, lines):
            d("click", IDOK)
            lines.wait_for(r"^box: " + re.escape(SCAN_FAILED), timeout=120)
            d("wait-enabled", 1, 30000)
            seen["dialog"] = d("dialog")
            close_dialog(d, lines)

        run = self.env.acquire("failing", script)
        failures = [b for b in run.boxes if b.startswith(SCAN_FAILED)]
        self.assertEqual(len(failures), 1, run.describe())
        self.assertEqual(len(run.boxes), 1, run.describe())
        self.assertIn("enabled=1", seen["dialog"])
        self.assertEqual(run.pages, [])
        self.assertIn("CLOSEDSREQ", run.events)

    # ---- the keyboard, through the application's message loop

    def test_keyboard_navigation(self):
        seen = {}

        def script(d, lines):
            seen["first"] = d.focus()
            d("key", "TAB")
            time.sleep(0.5)
            seen["second"] = d.focus()
            d("key", "DOWN")  # the next document type
            time.sleep(0.5)
            seen["doc"] = d.control(DOC)["text"]
            d("key", "ESCAPE")
            lines.wait_for(r"^event: CLOSEDSREQ$")

        run = self.env.acquire("colour", script)
        self.assertEqual(seen["first"], PIXEL, run.describe())
        self.assertEqual(seen["second"], DOC)
        self.assertEqual(seen["doc"], "Text")
        self.assertEqual(run.caps[DOCTYPE], 1)

    def test_enter_starts_the_scan(self):
        def script(d, lines):
            d("choose", RESOLUTION, "200 dpi")
            time.sleep(0.5)
            d("key", "RETURN")
            lines.wait_for(r"^endxfer: page=3 .*count=0 ", timeout=120)
            d("wait-enabled", 1, 30000)
            d("key", "ESCAPE")
            lines.wait_for(r"^event: CLOSEDSREQ$")

        run = self.env.acquire("colour", script)
        self.assertEqual(run.fields.get("status"), "ok", run.describe())
        self.assertEqual(len(run.pages), 3)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--pages", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
