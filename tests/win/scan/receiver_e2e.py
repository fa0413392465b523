#!/usr/bin/python3
"""The FTP receiver of pelvor.ds under Wine on a hostile network: a scan job while idle connections
flood the receiver (from the scanner's own address and from another loopback address), a job whose
scanner also uploads a file that is no page, and the job's account tried against the temporary
folder around its home. Every page arrives and equals its fixture, and nothing outside the job's
folder in the prefix's %TEMP% is listed, changed or left behind.

The prefix, simulators and acquire.exe runs are those of scan_e2e.py, in a build folder of their own
(receiver-e2e, whose bin links to the build's), so both suites can run at once. Run under xvfb-run.

usage: receiver_e2e.py --build BUILD_DIR --source SOURCE_DIR --pages FIXTURE_DIR"""

import argparse
import ftplib
import io
import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scan_e2e as se  # noqa: E402

STRAY_NAME = "scan-notes.txt"
FLOOD_PER_ADDRESS = 24  # more than the receiver's 16 places
SIMULATORS = {
    "flood": ("127.0.0.1", ["--ftp-mode", "pasv", "--image-format", "tif", "--page-delay", "0.4"]),
    "stray": ("127.0.0.1", ["--ftp-mode", "epsv", "--image-format", "jpg", "--stray-upload", STRAY_NAME,
                            "--stray-after-page", "2"]),
    "held": ("127.0.0.1", ["--image-format", "tif", "--hold-polls", "20"]),
}


def temp_snapshot(root):
    """Every entry below the prefix's %TEMP%: relative path -> (size, mtime) (folders: None)."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            found[os.path.relpath(os.path.join(folder, name), root)] = None
        for name in files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            found[os.path.relpath(path, root)] = (st.st_size, st.st_mtime_ns)
    return found


class Flood:
    """Holds idle control connections to the receiver from one source address, opening a new one
    whenever the receiver closes one, until stopped. Records the first bytes every connection got."""

    def __init__(self, port, source):
        self.port, self.source = port, source
        self.stop_event = threading.Event()
        self.greetings = []  # first bytes received per connection (b"" when closed unanswered)
        self.connections = 0
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def start(self):
        self.thread.start()
        return self

    def _open(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.bind((self.source, 0))
        s.connect_ex(("127.0.0.1", self.port))
        return s

    def run(self):
        socks = {}
        while not self.stop_event.is_set():
            while len(socks) < FLOOD_PER_ADDRESS and not self.stop_event.is_set():
                s = self._open()
                socks[s] = b""
                with self.lock:
                    self.connections += 1
            time.sleep(0.05)
            for s in list(socks):
                try:
                    chunk = s.recv(4096)
                except BlockingIOError:
                    continue
                except OSError:
                    chunk = b""
                if chunk:
                    socks[s] += chunk
                    continue
                with self.lock:
                    self.greetings.append(socks.pop(s))
                s.close()
        for s, got in socks.items():
            with self.lock:
                self.greetings.append(got)
            s.close()

    def stop(self):
        self.stop_event.set()
        self.thread.join(timeout=10)


class Receiver(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = se.Env()
        cls.bystander_dir = os.path.join(cls.env.temp, "Bystander-Folder")
        os.makedirs(cls.bystander_dir, exist_ok=True)
        cls.bystander = os.path.join(cls.env.temp, "bystander.txt")
        with open(cls.bystander, "w") as f:
            f.write("another program's file\n")

    @classmethod
    def tearDownClass(cls):
        cls.env.close()

    # The checks of scan_e2e's suite, on this suite's runs.
    box_ids = se.ScanJob.box_ids
    assertBoxes = se.ScanJob.assertBoxes
    assertPages = se.ScanJob.assertPages
    assertPending = se.ScanJob.assertPending
    assertSucceeded = se.ScanJob.assertSucceeded
    assertCleanedUp = se.ScanJob.assertCleanedUp

    def assertTempUnchanged(self, before, run):
        after = temp_snapshot(self.env.temp)
        self.assertEqual({k: v for k, v in after.items() if k not in before}, {},
                         "left behind in %%TEMP%%%s" % run.describe())
        self.assertEqual({k: v for k, v in before.items() if after.get(k, "gone") != v}, {},
                         "changed or removed in %%TEMP%%%s" % run.describe())

    def test_1_a_job_during_an_idle_connection_flood(self):
        before = temp_snapshot(self.env.temp)
        floods = []

        sim = self.env.sims["flood"]
        start = len(sim.events())

        def watch(line):
            # The receiver listens before the job is sent: the flood begins with the job and goes
            # on until the run ends.
            if not floods and any(e["event"] == "job_template" for e in sim.events()[start:]):
                floods.extend([Flood(self.env.ftp_port, "127.0.0.1").start(),
                               Flood(self.env.ftp_port, "127.0.0.2").start()])

        try:
            run = self.env.acquire("flood", "--cap", se.COLOUR, *se.LOW_DPI, watch=watch)
        finally:
            for f in floods:
                f.stop()
        self.assertEqual(len(floods), 2, "the flood ran%s" % run.describe())
        own, other = floods
        self.assertSucceeded(run, "flood")
        self.assertBoxes(run, [])
        # The scanner's address is greeted (and its idle connections closed to make room); the
        # other address never hears a word.
        self.assertGreater(own.connections, FLOOD_PER_ADDRESS, "the receiver closed idle connections")
        self.assertTrue(any(g.startswith(b"220") for g in own.greetings), own.greetings[:5])
        self.assertTrue(any(b"421" in g for g in own.greetings), own.greetings[:5])
        self.assertGreaterEqual(other.connections, FLOOD_PER_ADDRESS)
        self.assertEqual([g for g in other.greetings if g], [], "127.0.0.2 got no greeting")
        self.assertEqual(run.log.count("FTP: Refused: connections from 127.0.0.2"), 1,
                         "one log line for the other address%s" % run.describe())
        self.assertCleanedUp(run, "flood")
        self.assertTempUnchanged(before, run)

    def test_2_a_stray_upload_is_refused_and_not_counted(self):
        before = temp_snapshot(self.env.temp)
        run = self.env.acquire("stray", "--cap", se.COLOUR, *se.LOW_DPI)
        self.assertSucceeded(run, "stray")
        self.assertBoxes(run, [])
        self.assertIn("FTP: Refused: file name not allowed: " + STRAY_NAME, run.log, run.describe())
        self.assertCleanedUp(run, "stray")
        self.assertTempUnchanged(before, run)

    def test_3_the_job_account_reaches_nothing_around_its_home(self):
        before = temp_snapshot(self.env.temp)
        sim = self.env.sims["held"]
        start = len(sim.events())
        tried = {}

        def watch(line):
            if tried:
                return
            for e in sim.events()[start:]:
                if e["event"] == "job_template" and e.get("job_id"):
                    v = e["values"]
                    tried.update(self.try_account(v["OperatorName"], v["Password"], v["FolderName"]))
                    return

        run = self.env.acquire("held", "--cap", se.COLOUR, *se.LOW_DPI, watch=watch)
        self.assertSucceeded(run, "held")
        self.assertTrue(tried, "the account was tried during the job%s" % run.describe())
        self.assertEqual(tried.pop("login"), "230", run.describe())
        for what, reply in tried.items():
            self.assertFalse(reply.startswith(("1", "2", "3")), "%s: %s%s" % (what, reply, run.describe()))
        with open(self.bystander) as f:
            self.assertEqual(f.read(), "another program's file\n")
        self.assertTrue(os.path.isdir(self.bystander_dir))
        self.assertCleanedUp(run, "held")
        self.assertTempUnchanged(before, run)

    def try_account(self, user, password, folder):
        """Replies to what another program with the job's credentials would try."""
        result = {}
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.env.ftp_port, timeout=10)
        result["login"] = ftp.login(user, password)[:3]

        def attempt(name, call):
            try:
                result[name] = call()
            except ftplib.all_errors as e:
                result[name] = str(e).strip()

        attempt("LIST of the home", lambda: ftp.retrlines("LIST", lambda _: None))
        attempt("NLST above the home", lambda: str(ftp.nlst("..")))
        attempt("CWD above the home", lambda: ftp.cwd(".."))
        attempt("DELE a file beside the home", lambda: ftp.delete("../bystander.txt"))
        attempt("RNFR a folder beside the home", lambda: ftp.sendcmd("RNFR ../Bystander-Folder"))
        attempt("RETR a file beside the home", lambda: ftp.retrbinary("RETR ../bystander.txt", lambda _: None))
        attempt("MKD of another folder", lambda: ftp.mkd("Elsewhere"))
        attempt("STOR in the home", lambda: ftp.storbinary("STOR image-0001.tif", io.BytesIO(b"x")))
        attempt("STOR beside the home", lambda: ftp.storbinary("STOR ../image-0001.tif", io.BytesIO(b"x")))
        attempt("STOR of another name", lambda: ftp.storbinary("STOR %s/evil.exe" % folder, io.BytesIO(b"x")))
        attempt("RMD of the scan folder", lambda: ftp.rmd(folder))
        try:
            ftp.quit()
        except ftplib.all_errors:
            ftp.close()
        return result


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--pages", required=True)
    args, rest = parser.parse_known_args()
    # A build folder of this suite's own for scan_e2e's environment: its prefix, work folder and
    # simulators; the programs are the build's.
    own = os.path.join(os.path.abspath(args.build), "receiver-e2e")
    os.makedirs(own, exist_ok=True)
    link = os.path.join(own, "bin")
    if not os.path.islink(link):
        os.symlink(os.path.join(os.path.abspath(args.build), "bin"), link)
    se.ARGS = argparse.Namespace(build=own, source=args.source, pages=args.pages)
    se.SIMULATORS = SIMULATORS
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
