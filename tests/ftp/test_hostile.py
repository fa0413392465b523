"""Hostile clients against ftp-receiver: path traversal in every form, FTP bounce (PORT/EPRT to other
hosts and to privileged ports), data connections from another address, password guessing, too many
connections and idle floods, endless and stalled command lines, and clients that vanish mid-upload. The receiver runs
with short time limits so that the suite stays fast."""
import os
import shutil
import socket
import struct
import sys
import time
import unittest

import ftp_harness as h

PASSWORD_DELAY_MS = 200
PASSWORD_ATTEMPTS = 3
LOGIN_LIMIT_MS = 1500
TRANSFER_LIMIT_MS = 1500


class HostileBase(unittest.TestCase):
    options = {}

    @classmethod
    def setUpClass(cls):
        cls.work = h.test_folder(cls.__name__)
        cls.root = os.path.join(cls.work, "root")
        cls.outside = os.path.join(cls.work, "outside")
        os.makedirs(os.path.join(cls.root, "inside"))
        os.makedirs(cls.outside)
        with open(os.path.join(cls.outside, "secret.txt"), "w") as f:
            f.write("secret")
        with open(os.path.join(cls.root, "inside", "page.tif"), "w") as f:
            f.write("page")
        cls.rx = h.Receiver(cls.root, rights=63, max_logins=20, **cls.options).start()

    @classmethod
    def tearDownClass(cls):
        cls.rx.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        # Every test starts with no client connected, so that the disconnect lines it waits for are
        # its own clients'.
        self.assertTrue(self.rx.wait_connected(0, timeout=15), "clients of earlier tests are gone")

    def client(self, login=True):
        c = h.RawClient("127.0.0.1", self.rx.port)
        self.assertEqual(c.greeting[0], 220)
        if login:
            self.assertEqual(c.login(), 230)
        self.addCleanup(c.close)
        return c

    def snapshot(self):
        """Everything in the work folder, outside the home folder included, with sizes."""
        found = {}
        for folder, dirs, files in os.walk(self.work):
            for name in dirs + files:
                path = os.path.join(folder, name)
                found[path] = os.path.getsize(path) if os.path.isfile(path) else -1
        return found


class HostileRequests(HostileBase):
    """Requests that try to get out; the time limits are long enough for slow hosts (Wine)."""
    options = {"password_delay": 0, "login_timeout_ms": 60000, "transfer_timeout_ms": 60000}

    def test_traversal_in_every_form_is_refused(self):
        paths = ["..", "../outside/secret.txt", "/../outside/secret.txt", "inside/../../outside/secret.txt",
                 "..\\outside\\secret.txt", "\\..\\..\\x", "/inside/../..", "C:\\Windows\\win.ini", "c:/x",
                 "Z:\\tmp", "page.tif:stream", "inside/page.tif::$DATA", "CON", "nul", "NUL.txt", "COM1",
                 "lpt1.log", "inside/AUX.tif", "CONIN$", "CLOCK$", "trailing.", "trailing ", "a*b", "a?b",
                 "a|b", "a<b>", "a\x01b"]
        commands = ["CWD %s", "RETR %s", "SIZE %s", "MDTM %s", "DELE %s", "RNFR %s", "MKD %s", "RMD %s",
                    "STOR %s", "APPE %s", "LIST %s", "NLST %s", "STAT %s"]
        before = self.snapshot()
        for command in commands:
            c = self.client()
            for path in paths:
                if command.split()[0] in ("STOR", "APPE", "RETR", "LIST", "NLST"):
                    c.epsv_port()  # a data connection is set up but never used
                code, text = c.cmd(command % path)
                self.assertEqual(code, 550, "%s -> %s" % (command % path, text))
        # Absolute paths are names below the home folder, not the system's.
        for command in ("RETR /etc/passwd", "CWD /etc", "SIZE /etc/passwd"):
            if command.startswith("RETR"):
                c.epsv_port()
            self.assertEqual(c.cmd(command)[0], 550, command)
        self.assertEqual(c.cmd("PWD"), (257, '257 "/" is the current folder.'))
        self.assertEqual(self.snapshot(), before)

    def test_links_never_lead_outside(self):
        try:
            os.symlink(self.outside, os.path.join(self.root, "folder-link"))
            os.symlink(os.path.join(self.outside, "secret.txt"), os.path.join(self.root, "file-link"))
        except OSError as e:
            self.skipTest("no links here: %s" % e)
        self.addCleanup(os.remove, os.path.join(self.root, "folder-link"))
        self.addCleanup(os.remove, os.path.join(self.root, "file-link"))
        before = self.snapshot()
        c = self.client()
        commands = ["CWD folder-link", "SIZE folder-link/secret.txt", "RETR folder-link/secret.txt",
                    "STOR folder-link/new.txt", "LIST folder-link", "MKD folder-link/new",
                    "DELE folder-link/secret.txt", "RNFR folder-link"]
        if h.MODE != "wine":
            # Wine shows a link to a folder as a reparse point (as Windows does) but a link to a file
            # as a plain file, so file links are tried natively only.
            commands += ["RETR file-link", "STOR file-link", "APPE file-link", "RNFR file-link", "SIZE file-link"]
        for command in commands:
            if command.split()[0] in ("RETR", "STOR", "APPE", "LIST"):
                c.epsv_port()
            self.assertEqual(c.cmd(command)[0], 550, command)
        # Listings do not show links.
        port = c.epsv_port()
        self.assertEqual(c.cmd("NLST")[0], 150)
        data = h.raw_connect("127.0.0.1", port)
        names = b""
        while True:
            chunk = data.recv(65536)
            if not chunk:
                break
            names += chunk
        data.close()
        self.assertEqual(c.reply()[0], 226)
        self.assertNotIn(b"folder-link", names.split())
        self.assertIn(b"inside", names.split())
        if h.MODE != "wine":
            self.assertEqual(names.split(), [b"inside"])
        self.assertEqual(self.snapshot(), before)

    def test_no_bounce_to_other_hosts_or_privileged_ports(self):
        c = self.client()
        for command in ("PORT 127,0,0,2,39,16", "PORT 10,0,0,1,39,16", "PORT 127,0,0,1,0,21",
                        "PORT 127,0,0,1,3,255", "EPRT |1|127.0.0.2|10000|", "EPRT |1|127.0.0.1|21|",
                        "EPRT |1|127.0.0.1|1023|", "EPRT |2|::1|10000|"):
            self.assertEqual(c.cmd(command)[0], 504, command)
        self.assertEqual(c.cmd("PORT 127,0,0,1,4,0")[0], 200)
        self.assertEqual(c.cmd("EPRT |1|127.0.0.1|1024|")[0], 200)
        self.assertEqual(c.cmd("EPRT |9|127.0.0.1|1024|")[0], 522)

    def test_data_connection_from_another_address_is_turned_away(self):
        c = self.client()
        port = c.epsv_port()
        intruder = h.raw_connect("127.0.0.1", port, source="127.0.0.2")
        c.send("STOR intruded.tif\r\n")
        self.assertEqual(c.reply()[0], 150)
        intruder.sendall(b"EVIL DATA")
        intruder.settimeout(5)
        try:
            self.assertEqual(intruder.recv(100), b"", "the intruder's connection is closed")
        except ConnectionError:
            pass
        intruder.close()
        # The wait goes on: the client's own connection still carries the upload.
        data = h.raw_connect("127.0.0.1", port)
        data.sendall(b"real page")
        data.close()
        self.assertEqual(c.reply()[0], 226)
        with open(os.path.join(self.root, "intruded.tif"), "rb") as f:
            self.assertEqual(f.read(), b"real page")
        os.remove(os.path.join(self.root, "intruded.tif"))

    def test_idle_connections_cannot_keep_a_login_out(self):
        # More connections that never log in than the receiver has places: each newcomer closes
        # the oldest of them, so only the newest four stay and a login gets through at once.
        idle = [self.client(login=False) for _ in range(20)]
        for c in idle[:-4]:
            self.assertTrue(c.closed_within(3))
        for c in idle[-4:]:
            self.assertEqual(c.cmd("NOOP")[0], 200)
        start = time.monotonic()
        scanner = self.client(login=True)
        self.assertLess(time.monotonic() - start, 2)
        self.assertEqual(scanner.cmd("NOOP")[0], 200)

    def test_at_most_16_logged_in_connections(self):
        clients = [self.client(login=True) for _ in range(16)]
        extra = h.RawClient("127.0.0.1", self.rx.port)
        self.addCleanup(extra.close)
        self.assertEqual(extra.greeting[0], 421)
        self.assertTrue(extra.closed_within(3))
        for c in clients:
            self.assertEqual(c.cmd("NOOP")[0], 200)
        # A place that frees up can be taken again.
        gone = self.rx.disconnects()
        clients[0].cmd("QUIT")
        self.assertTrue(self.rx.wait_disconnects(gone + 1))
        again = self.client(login=True)
        self.assertEqual(again.cmd("NOOP")[0], 200)
        for c in clients:
            c.close()

    def test_endless_command_line_is_refused(self):
        c = self.client(login=False)
        try:
            c.send(b"USER " + b"A" * 20000)
        except ConnectionError:
            pass
        code, text = c.reply()
        self.assertIn(code, (500, 0), text)  # the reply may be lost to the reset of unread input
        self.assertTrue(c.closed_within(3))
        # A line of exactly 4096 bytes is still a command.
        c = self.client(login=False)
        self.assertEqual(c.cmd("NOOP " + "x" * 4091)[0], 200)

    def test_client_vanishing_mid_upload_is_not_counted(self):
        for how in ("close both", "close both at once", "reset data", "abort"):
            with self.subTest(how=how):
                if how == "reset data" and h.MODE == "wine":
                    # Measured: under Wine a reset data connection reads as an orderly end of data
                    # (recv 0, SO_ERROR 0), so no program can tell it apart there; Windows reports
                    # WSAECONNRESET.
                    continue
                name = "vanish-%s.tif" % how.replace(" ", "-")
                path = os.path.join(self.root, name)
                counted = self.rx.completed_uploads()
                mark = self.rx.mark()
                c = self.client()
                port = c.epsv_port()
                data = h.raw_connect("127.0.0.1", port)
                c.send("STOR %s\r\n" % name)
                self.assertEqual(c.reply()[0], 150)
                data.sendall(b"x" * (1 << 20))
                if how == "close both at once":
                    # Still unread data behind: the server finds the end of the data before it looks
                    # at the control connection again.
                    c.close()
                    data.close()
                    self.assertIsNotNone(self.rx.wait_for("is uploading a file", start=mark))
                    self.assertIsNotNone(self.rx.wait_for(r"^FTP: A client has disconnected\.$", start=mark))
                self.assertIsNotNone(self.rx.wait_for("is uploading a file", start=mark))
                time.sleep(0.2)
                if how == "close both at once":
                    pass
                elif how == "close both":
                    c.close()
                    data.close()
                elif how == "reset data":
                    data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    data.close()
                    self.assertEqual(c.reply()[0], 426)
                    c.cmd("QUIT")
                else:
                    c.send(b"\xff\xf4\xff\xf2ABOR\r\n")
                    self.assertEqual(c.reply()[0], 426)
                    self.assertEqual(c.reply()[0], 226)
                    data.close()
                    c.cmd("QUIT")
                self.assertIsNotNone(self.rx.wait_for(r"^FTP: A client has disconnected\.$", start=mark))
                self.assertEqual(self.rx.completed_uploads(), counted)
                self.assertFalse(os.path.exists(path), "the partial file is removed")
                self.assertIsNone(self.rx.wait_for("Upload complete", timeout=0, start=mark))


class HostileLimits(HostileBase):
    """Password guessing and stalled clients against short limits."""
    options = {"password_attempts": PASSWORD_ATTEMPTS, "password_delay": PASSWORD_DELAY_MS,
               "login_timeout_ms": LOGIN_LIMIT_MS, "transfer_timeout_ms": TRANSFER_LIMIT_MS}

    def test_password_attempts_are_limited_and_delayed(self):
        c = self.client(login=False)
        self.assertEqual(c.cmd("USER " + h.USER)[0], 331)
        times = []
        for attempt in range(PASSWORD_ATTEMPTS):
            if attempt:
                self.assertEqual(c.cmd("USER " + h.USER)[0], 331)
            start = time.monotonic()
            code, _ = c.cmd("PASS guess%d" % attempt)
            times.append(time.monotonic() - start)
            self.assertEqual(code, 530)
        self.assertTrue(c.closed_within(3), "closed after the last allowed attempt")
        for t in times:
            self.assertGreaterEqual(t, PASSWORD_DELAY_MS / 1000.0 * 0.95, times)
        # Unknown accounts cost the same delay and tell nothing.
        c = self.client(login=False)
        self.assertEqual(c.cmd("USER nobody")[0], 331)
        start = time.monotonic()
        self.assertEqual(c.cmd("PASS " + h.PASSWORD)[0], 530)
        self.assertGreaterEqual(time.monotonic() - start, PASSWORD_DELAY_MS / 1000.0 * 0.95)
        # The right password still works on a new connection.
        self.client()

    def test_stalled_half_lines_meet_the_time_limits(self):
        for login in (False, True):
            with self.subTest(logged_in=login):
                c = self.client(login=login)
                start = time.monotonic()
                c.send("NOOP")  # half a line, then nothing
                code, text = c.reply(timeout=10)
                elapsed = time.monotonic() - start
                self.assertEqual(code, 421, text)
                self.assertTrue(c.closed_within(3))
                self.assertGreaterEqual(elapsed, LOGIN_LIMIT_MS / 1000.0 * 0.9)
                self.assertLess(elapsed, LOGIN_LIMIT_MS / 1000.0 + 3)
        # Commands before logging in do not extend the login limit.
        c = self.client(login=False)
        start = time.monotonic()
        closed = False
        while time.monotonic() - start < 6:
            code, _ = c.cmd("NOOP", timeout=5)
            if code != 200:
                closed = True
                break
            time.sleep(0.2)
        self.assertTrue(closed)
        self.assertLess(time.monotonic() - start, LOGIN_LIMIT_MS / 1000.0 + 3)


if __name__ == "__main__":
    if not h.RECEIVER:
        sys.exit("FTP_RECEIVER is not set")
    unittest.main(verbosity=2)
