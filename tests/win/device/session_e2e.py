#!/usr/bin/python3
"""The device session under Wine, end to end: pelvor.ds and its numbered copies installed where
source managers look, units in Wine's registry pointing at scanner simulators, and a probe
application opening them through the test source manager. Covers the attributes and the limits
they set, the exclusive lock per unit across processes (also after its holder was killed), units
served by numbered copies, a scanner that does not answer, an IPv6 unit and the feeder status.

The Wine prefix is made anew, with a home folder of its own (so the desktop and its diagnostic
log belong to this test alone). Message boxes need a display: run under xvfb-run.

usage: session_e2e.py --build BUILD_DIR --source SOURCE_DIR"""

import argparse
import base64
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import win_build  # noqa: E402

ARGS = None
TALVO_KEY = r"HKEY_CURRENT_USER\Software\Talvo Corporation\Talvo Document Scan"

# unit number -> (data source file, unit name, simulator name; None for an address that never
# answers, PORTLESS for a unit whose web-service port was never set)
UNITS = {
    1: ("pelvor.ds", "Colour Scanner", "COLOUR"),
    2: ("pelvor2.ds", "Mono Scanner", "MONO"),
    3: ("pelvor3.ds", "Silent Scanner", None),
    4: ("pelvor4.ds", "Feeder Scanner", "FEEDER"),
    5: ("pelvor5.ds", "Unfinished Unit", "PORTLESS"),
    12: ("pelvor12.ds", "IPv6 Scanner", "IPV6"),
}
# simulator name -> (listen address, options)
SIMULATORS = {
    "COLOUR": ("127.0.0.1", ["--name", "Colour TX-600"]),
    "MONO": ("127.0.0.1", ["--name", "Mono TX-300", "--color-mode", "monochrome", "--resolution", "300",
                           "--duplex", "false", "--sjfi-version", "3.0.9"]),
    "FEEDER": ("127.0.0.1", ["--dadf-original-exist", "true,false,true"]),
    "IPV6": ("::1", ["--name", "IPv6 TX-600"]),
}
SILENT_ADDRESS = "203.0.113.1"  # TEST-NET-3: nothing answers there


def english_text(name):
    """A text of the English language library, as the user sees it."""
    with open(os.path.join(ARGS.source, "resources", "lang", "en", "strings.rc"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r'\s*%s\s+"((?:[^"]|"")*)"' % name, line)
            if m:
                return m.group(1).replace('""', '"').replace("\\n", " ")
    raise KeyError(name)


class Env:
    def __init__(self):
        self.build = os.path.abspath(ARGS.build)
        self.bin = os.path.join(self.build, "bin")
        self.work = os.path.join(self.build, "device-session")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        home = os.path.join(self.work, "home")
        os.makedirs(home)
        self.prefix = os.path.join(self.build, "prefix-device-session")
        self.winerun = os.path.join(ARGS.source, "tools", "wine", "winerun.sh")
        self.env = dict(os.environ, TALVO_WINEPREFIX=self.prefix, HOME=home, WINEPREFIX=self.prefix)
        self.env.pop("XDG_CONFIG_HOME", None)
        subprocess.run([self.winerun, "--new-prefix"], env=self.env, check=True, stdout=subprocess.DEVNULL)
        self.wineserver = subprocess.Popen(["/usr/lib/wine/wineserver", "-p", "-f"], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.sims, self.ports, self.records = {}, {}, {}
        try:
            self.start_simulators()
            self.install()
        except Exception:
            self.close()
            raise

    def start_simulators(self):
        sim = os.path.join(ARGS.source, "tools", "scanner-sim", "scanner_sim.py")
        for name, (host, options) in SIMULATORS.items():
            record = os.path.join(self.work, "%s.jsonl" % name.lower())
            self.records[name] = record
            self.sims[name] = subprocess.Popen(
                ["/usr/bin/python3", sim, "--host", host, "--port", "0", "--record", record] + options,
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        for name, proc in self.sims.items():
            line = proc.stdout.readline().strip()
            if not line.startswith("listening on "):
                raise RuntimeError("simulator %s did not start: %r" % (name, line))
            self.ports[name] = int(line.rsplit(":", 1)[1])

    def install(self):
        folder = os.path.join(self.prefix, "drive_c", "windows", win_build.twain_folder(self.bin), "talvo")
        os.makedirs(folder, exist_ok=True)
        for unit, (ds, _, _) in UNITS.items():
            shutil.copy(os.path.join(self.bin, "pelvor.ds"), os.path.join(folder, ds))
        for code in ("ENU", "LOC"):
            shutil.copy(os.path.join(self.bin, "pelvor%s.dll" % code), folder)
        templates = os.path.join(ARGS.source, "resources", "templates")
        for name in os.listdir(templates):
            shutil.copy(os.path.join(templates, name), folder)
        lines = ["REGEDIT4", ""]
        for unit, (_, name, sim) in UNITS.items():
            address = SIMULATORS[sim][0] if sim in SIMULATORS else "127.0.0.1" if sim else SILENT_ADDRESS
            port = self.ports[sim] if sim in SIMULATORS else 0 if sim else 80
            lines += ["[%s\\Unit%d]" % (TALVO_KEY, unit), '"Name"="%s"' % name, '"NetAddr"="%s"' % address,
                      '"Port"=dword:%08x' % port, ""]
        reg = os.path.join(self.work, "units.reg")
        with open(reg, "w", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        self.wine("reg", "import", "Z:" + reg.replace("/", "\\"))

    def wine(self, *args):
        subprocess.run([self.winerun] + list(args), env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)

    def probe_command(self, *args):
        return [self.winerun, os.path.join(self.bin, "session_probe.exe")] + list(args)

    def probe(self, *args):
        """Runs the probe to its end; returns its output lines."""
        proc = subprocess.run(self.probe_command(*args), env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, timeout=180)
        return Output(proc.stdout)

    def requests(self, sim):
        with open(self.records[sim]) as f:
            events = [json.loads(line) for line in f if line.endswith("\n") and line.strip()]  # whole lines only
        return [e for e in events if e.get("event") == "request"]

    def close(self):
        for proc in self.sims.values():
            proc.terminate()
        for proc in self.sims.values():
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
            proc.stdout.close()
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        try:
            self.wineserver.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.wineserver.kill()


class Output:
    def __init__(self, text):
        self.text = text
        self.lines = text.splitlines()
        m = re.search(r"---- log ----\n(.*)---- end of log ----", text, re.S)
        self.log = m.group(1) if m else ""

    def values(self, key):
        return [line[len(key) + 2:] for line in self.lines if line.startswith(key + ": ")]

    def value(self, key):
        found = self.values(key)
        return found[0] if found else None

    def caps(self):
        """NAME -> value, or "failed cc=..." for a capability the source refused."""
        out = {}
        for v in self.values("cap"):
            m = re.match(r"(\S+) (failed .*)$", v)
            name, value = (m.group(1), m.group(2)) if m else v.split("=", 1)
            out[name] = value
        return out


class DeviceSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = Env()

    @classmethod
    def tearDownClass(cls):
        cls.env.close()

    def assertOpened(self, out):
        self.assertTrue((out.value("open") or "").startswith("ok"), out.text)

    def test_numbered_copies_list_their_own_units(self):
        out = self.env.probe("--list")
        ours = [name for name in out.values("source") if name != "GPhoto2 Camera"]  # Wine's own source
        self.assertEqual(sorted(ours), sorted(name for _, name, _ in UNITS.values()), out.text)

    def test_colour_scanner_sets_the_limits(self):
        out = self.env.probe("--source", "Colour Scanner", "--values", "ICAP_PIXELTYPE", "--get",
                             "ICAP_XNATIVERESOLUTION", "--get", "ICAP_XRESOLUTION", "--get", "CAP_DUPLEX",
                             "--get", "CAP_0x9105", "--get", "CAP_DEVICEONLINE", "--log")
        self.assertOpened(out)
        caps = out.caps()
        self.assertEqual(caps["ICAP_PIXELTYPE"], "[0,1,2]", out.text)
        self.assertEqual(caps["ICAP_XNATIVERESOLUTION"], "600")
        self.assertEqual(caps["ICAP_XRESOLUTION"], "300")
        self.assertNotEqual(caps["CAP_DUPLEX"], "0", "duplex from the attribute")
        self.assertEqual(caps["CAP_0x9105"], "Colour TX-600")
        self.assertEqual(caps["CAP_DEVICEONLINE"], "1")
        self.assertEqual(out.values("box"), [])
        for line in ("DS File: pelvor\n", "DetectUnitNumber: 1\n", "Exclusivity mutex claimed.\n",
                     "ping 127.0.0.1 successful. Our addr = 127.0.0.1.\n", "get attributes...\n",
                     "Overlapped support: true\n", "Still awake, then.\n", "Exclusivity mutex released.\n"):
            self.assertIn(line, out.log)
        # The unit's web-service credentials (the defaults here) never reach the log.
        self.assertIn("Authorization: Basic ********", out.log)
        self.assertNotIn(base64.b64encode(b"42424:k-admin").decode(), out.log)

    def test_colourless_scanner_offers_black_and_white_only(self):
        out = self.env.probe("--source", "Mono Scanner", "--values", "ICAP_PIXELTYPE", "--get",
                             "ICAP_XNATIVERESOLUTION", "--get", "ICAP_XRESOLUTION", "--get", "CAP_DUPLEX", "--log")
        self.assertOpened(out)
        caps = out.caps()
        self.assertEqual(caps["ICAP_PIXELTYPE"], "[0]", out.text)
        self.assertEqual(caps["ICAP_XNATIVERESOLUTION"], "300")
        self.assertEqual(caps["ICAP_XRESOLUTION"], "300")
        self.assertEqual(caps["CAP_DUPLEX"], "failed cc=TWCC_BADCAP", "no duplex on a simplex scanner")
        self.assertIn("DetectUnitNumber: 2\n", out.log)
        self.assertIn("Overlapped support: false\n", out.log)

    def test_a_unit_is_held_by_one_process_until_it_closes_or_dies(self):
        holder = subprocess.Popen(self.env.probe_command("--source", "Colour Scanner", "--hold"), env=self.env.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            lines = []
            deadline = time.time() + 120
            while time.time() < deadline:
                line = holder.stdout.readline()
                if not line:
                    break
                lines.append(line)
                if line.startswith("holding"):
                    break
            self.assertIn("holding\n", lines)

            second = self.env.probe("--source", "Colour Scanner", "--log")
            state = second.value("open") or ""
            self.assertTrue(state.startswith("failed cc=TWCC_OPERATIONERROR"), second.text)
            ms = int(state.rsplit("ms=", 1)[1])
            self.assertGreaterEqual(ms, 950, "the second open waits about a second")
            self.assertLess(ms, 10000)
            self.assertEqual(second.values("box"), [english_text("IDS_ERR_UNIT_BUSY")])
            self.assertIn("**Exclusivity mutex is busy.\n", second.log)

            # Another unit has a lock of its own.
            other = self.env.probe("--source", "Mono Scanner")
            self.assertOpened(other)
        finally:
            holder.send_signal(signal.SIGKILL)
            holder.wait(timeout=60)
            holder.stdout.close()
        # The holder died without closing: the next open takes the lock over. (Windows reports
        # the mutex abandoned and the source logs "*Exclusivity mutex claimed from dead owner!";
        # Wine 8 reports a mutex whose owning process died as plainly free, so here the open
        # must simply succeed. The abandoned case itself is test_named_mutex_wine's.)
        third = self.env.probe("--source", "Colour Scanner", "--log")
        self.assertOpened(third)
        self.assertRegex(third.log, r"Exclusivity mutex claimed(\.| from dead owner!)\n")
        self.assertNotIn("busy", third.log)

    def test_a_scanner_that_does_not_answer(self):
        out = self.env.probe("--source", "Silent Scanner", "--get", "CAP_DEVICEONLINE", "--enable", "--log")
        self.assertOpened(out)
        self.assertEqual(out.caps()["CAP_DEVICEONLINE"], "0", out.text)
        self.assertEqual(out.value("enable"), "failed cc=TWCC_OPERATIONERROR", out.text)
        self.assertEqual(out.values("box"), [english_text("IDS_ERR_SCANNER_NOT_READY")])
        self.assertIn("ping %s, no reply.\n" % SILENT_ADDRESS, out.log)
        self.assertNotIn("get attributes", out.log)

    def test_an_unfinished_unit_offers_its_settings_dialog(self):
        out = self.env.probe("--source", "Unfinished Unit", "--log")
        self.assertEqual(len(out.values("dialog")), 1, out.text)
        self.assertTrue(out.value("dialog").startswith(english_text("IDS_PRODUCT_CAPTION") + " - "), out.text)
        # Cancelled: the open fails and the unit is free again.
        self.assertTrue((out.value("open") or "").startswith("failed"), out.text)
        self.assertIn("Exclusivity mutex released.\n", out.log)
        self.assertNotIn("get attributes", out.log)

    def test_ipv6_unit(self):
        out = self.env.probe("--source", "IPv6 Scanner", "--values", "ICAP_PIXELTYPE", "--get", "CAP_0x9105",
                             "--get", "CAP_DEVICEONLINE", "--get", "CAP_DEVICEONLINE", "--log")
        self.assertOpened(out)
        self.assertEqual(out.caps()["ICAP_PIXELTYPE"], "[0,1,2]", out.text + out.log)
        self.assertEqual(out.caps()["CAP_0x9105"], "IPv6 TX-600")
        self.assertIn("DetectUnitNumber: 12\n", out.log)
        self.assertIn("Our addr = ::1.\n", out.log)
        self.assertEqual(out.values("cap")[-2:], ["CAP_DEVICEONLINE=1", "CAP_DEVICEONLINE=1"])
        # Wine has no ICMPv6 echo: the user hears so once per session, and the web service decides.
        self.assertIn(out.values("box"), ([], [english_text("IDS_ERR_ICMPV6")]))

    def test_feeder_loaded_follows_the_scanner(self):
        before = len(self.env.requests("FEEDER"))
        out = self.env.probe("--source", "Feeder Scanner", "--get", "CAP_PAPERDETECTABLE", "--get", "CAP_FEEDERLOADED",
                             "--get", "CAP_FEEDERLOADED", "--get", "CAP_FEEDERLOADED")
        self.assertOpened(out)
        self.assertEqual(out.values("cap"), ["CAP_PAPERDETECTABLE=1", "CAP_FEEDERLOADED=1", "CAP_FEEDERLOADED=0",
                                             "CAP_FEEDERLOADED=1"], out.text)
        status = [r for r in self.env.requests("FEEDER")[before:]
                  if any(o.endswith(":scannerStatus") for o in r.get("objects") or [])]
        self.assertEqual(len(status), 3)

    def test_no_feeder_request_without_paper_detection(self):
        out = self.env.probe("--source", "Mono Scanner", "--get", "CAP_PAPERDETECTABLE", "--get", "CAP_FEEDERLOADED")
        self.assertOpened(out)
        self.assertEqual(out.values("cap"), ["CAP_PAPERDETECTABLE=0", "CAP_FEEDERLOADED=1"], out.text)
        requests = self.env.requests("MONO")
        self.assertTrue(requests, "the attributes were asked for")
        for r in requests:
            self.assertFalse(any(o.endswith(":scannerStatus") for o in r.get("objects") or []), r)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
