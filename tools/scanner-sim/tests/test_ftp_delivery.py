"""Jobs delivered over FTP to an independent server (pyftpdlib), in every data connection mode,
over IPv4 and IPv6."""

import logging
import os
import shutil
import socket
import tempfile
import threading
import time
import unittest

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer

from simtest import Simulator, fill_job_template, pages_dir

# pyftpdlib configures its own console logging unless its logger already has a handler.
logging.getLogger("pyftpdlib").addHandler(logging.NullHandler())
logging.getLogger("pyftpdlib").propagate = False

ACCOUNT, SECRET = "TalvoUnit1", "0badf00d"


def ipv6_works():
    if not socket.has_ipv6:
        return False
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


class FtpServer:
    """pyftpdlib on a free loopback port, with one account; records the commands, logins and
    finished/unfinished uploads it saw."""

    def __init__(self, host):
        self.home = tempfile.mkdtemp(prefix="sim-ftp-")
        self.commands = []
        self.received = []
        self.incomplete = []
        self.logins = 0
        outer = self

        class Handler(FTPHandler):
            def pre_process_command(self, line, cmd, arg):
                outer.commands.append(cmd)
                return super().pre_process_command(line, cmd, arg)

            def on_login(self, username):
                outer.logins += 1

            def on_file_received(self, file):
                outer.received.append(os.path.relpath(file, outer.home))

            def on_incomplete_file_received(self, file):
                outer.incomplete.append(os.path.relpath(file, outer.home))

        authorizer = DummyAuthorizer()
        authorizer.add_user(ACCOUNT, SECRET, self.home, perm="elwmM")  # no reading back
        Handler.authorizer = authorizer
        Handler.permit_foreign_addresses = False
        Handler.auth_failed_timeout = 0.1
        self.server = ThreadedFTPServer((host, 0), Handler)
        self.port = self.server.socket.getsockname()[1]
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"timeout": 0.1}, daemon=True)
        self.thread.start()

    def close(self):
        self.server.close_all()
        self.thread.join(timeout=5)
        shutil.rmtree(self.home, ignore_errors=True)


def fixture(name):
    with open(os.path.join(pages_dir(), name), "rb") as f:
        return f.read()


class FtpDeliveryTest(unittest.TestCase):
    def run_job(self, host, sim_args, password=SECRET, sheets=2, wait_for=("completed",)):
        ftp = FtpServer(host)
        self.addCleanup(ftp.close)
        url_host = "[%s]" % host if ":" in host else host
        with Simulator("--sheets", str(sheets), *sim_args) as sim:
            job = sim.start_job(fill_job_template("ftp://%s:%d" % (url_host, ftp.port), user=ACCOUNT,
                                                  password=password, resolution=300, color_mode="Grayscale"))
            sim.poll_until(job, set(wait_for) | {"canceled"})
            return ftp, sim

    def check_pages(self, ftp, count):
        folder = os.path.join(ftp.home, "Talvo-Scans-1")
        names = ["image-%04d.tif" % n for n in range(1, count + 1)]
        self.assertEqual(sorted(os.listdir(folder)), names)
        self.assertEqual(sorted(ftp.received), [os.path.join("Talvo-Scans-1", n) for n in names])
        for n, name in enumerate(names):
            with open(os.path.join(folder, name), "rb") as f:
                self.assertEqual(f.read(), fixture("gray-300-p%d.tif" % (n % 2 + 1)), name)

    def test_data_connection_modes(self):
        cases = [("127.0.0.1", "pasv", "PASV"), ("127.0.0.1", "epsv", "EPSV"), ("127.0.0.1", "active", "PORT")]
        if ipv6_works():
            cases += [("::1", "pasv", "EPSV"), ("::1", "epsv", "EPSV"), ("::1", "active", "EPRT")]
        for host, mode, command in cases:
            with self.subTest(host=host, mode=mode):
                ftp, sim = self.run_job(host, ["--ftp-mode", mode])
                self.check_pages(ftp, 2)
                self.assertEqual(sim.records("job_status")[-1]["status"], "completed")
                data_commands = {c for c in ftp.commands if c in ("PASV", "EPSV", "PORT", "EPRT")}
                self.assertEqual(data_commands, {command})
                # One login for the job; the folder is made before the files are stored into it.
                self.assertEqual(ftp.logins, 1)
                self.assertLess(ftp.commands.index("MKD"), ftp.commands.index("STOR"))
                self.assertIn("TYPE", ftp.commands)

    def test_one_login_per_page(self):
        ftp, _ = self.run_job("127.0.0.1", ["--ftp-session", "page"], sheets=3)
        self.check_pages(ftp, 3)
        self.assertEqual(ftp.logins, 3)
        # The folder exists from the second login on; delivery goes on all the same.
        self.assertEqual(ftp.commands.count("MKD"), 3)

    def test_refused_login_cancels_the_job(self):
        ftp, sim = self.run_job("127.0.0.1", [], password="wrong")
        status = sim.records("job_status")[-1]
        self.assertEqual(status["status"], "canceled")
        self.assertIn("Delivery failed", status["fault_reason"])
        self.assertIn("530", status["fault_reason"])
        self.assertEqual(ftp.received, [])

    def test_dropped_upload_stops_midway(self):
        ftp, sim = self.run_job("127.0.0.1", ["--drop-upload", "2"], sheets=3)
        folder = os.path.join(ftp.home, "Talvo-Scans-1")
        # A stream-mode upload ends with its data connection, so whether the server counts the file
        # as finished depends on which of the two reset connections it notices first (pyftpdlib
        # does either). What shows the drop is a file of at most half the size and a control
        # connection that ends after STOR without QUIT.
        page2 = os.path.join(folder, "image-0002.tif")
        self.assertTrue(_eventually(lambda: os.path.exists(page2)))
        self.assertLessEqual(os.path.getsize(page2), len(fixture("gray-300-p2.tif")) // 2)
        self.assertFalse(os.path.exists(os.path.join(folder, "image-0003.tif")))
        self.assertEqual(ftp.commands[-1], "STOR")
        status = sim.records("job_status")[-1]
        self.assertEqual((status["status"], status["fault_reason"]), ("canceled", "Delivery of page 2 failed"))
        self.assertEqual([p["result"] for p in sim.records("page")], ["delivered", "dropped"])


def _eventually(predicate, timeout=5.0):
    end = time.time() + timeout
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()


if __name__ == "__main__":
    unittest.main()
