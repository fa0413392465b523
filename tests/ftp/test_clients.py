"""Real, independent FTP clients against ftp-receiver: Python's ftplib (passive, extended passive,
active) over IPv4 and IPv6, curl and lftp; a 50 MB upload compared byte for byte; the completed-upload
counter; the refused RETR; the client event lines; the job account's rules (peers, page names, size)."""
import ftplib
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import unittest

import ftp_harness as h


class EpsvFTP(ftplib.FTP):
    """ftplib uses PASV on IPv4; this one uses EPSV."""

    def makepasv(self):
        return ftplib.parse229(self.sendcmd("EPSV"), self.sock.getpeername())


def write_file(path, size, seed):
    block = hashlib.sha256(str(seed).encode()).digest() * 2048  # 64 KiB of varied bytes
    with open(path, "wb") as f:
        left = size
        while left > 0:
            piece = block[: min(left, len(block))]
            f.write(piece)
            left -= len(piece)
            block = hashlib.sha256(block[:32]).digest() + block[32:]


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            ba, bb = fa.read(1 << 20), fb.read(1 << 20)
            if ba != bb:
                return False
            if not ba:
                return True


class ReceiverTestCase(unittest.TestCase):
    address = "127.0.0.1"
    options = {}

    @classmethod
    def setUpClass(cls):
        if cls.address == "::1" and not h.loopback_available("::1"):
            raise unittest.SkipTest("no IPv6 loopback")
        cls.work = h.test_folder(cls.__name__)
        cls.root = os.path.join(cls.work, "root")
        os.makedirs(cls.root)
        cls.rx = h.Receiver(cls.root, cls.address, **cls.options).start()

    @classmethod
    def tearDownClass(cls):
        cls.rx.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def ftp(self, cls=ftplib.FTP, passive=True):
        f = cls()
        f.connect(self.address, self.rx.port, timeout=20)
        f.login(h.USER, h.PASSWORD)
        f.set_pasv(passive)
        return f

    def url(self, path=""):
        host = "[::1]" if self.address == "::1" else self.address
        return "ftp://%s:%s@%s:%d/%s" % (h.USER, h.PASSWORD, host, self.rx.port, path)

    def upload_and_check(self, ftp, name, size, seed):
        before = self.rx.completed_uploads()
        src = os.path.join(self.work, "src-" + name)
        write_file(src, size, seed)
        with open(src, "rb") as f:
            reply = ftp.storbinary("STOR " + name, f)
        self.assertEqual(reply, "226 Transfer complete.")
        self.assertIsNotNone(self.rx.wait_for(r"^FTP: Upload complete \(%d so far\)" % (before + 1)))
        self.assertTrue(same_file(src, os.path.join(self.root, ftp.pwd().lstrip("/"), name)))


class FtplibIpv4(ReceiverTestCase):
    def test_passive_extended_passive_and_active(self):
        for mode, cls, passive in (("pasv", ftplib.FTP, True), ("epsv", EpsvFTP, True), ("port", ftplib.FTP, False)):
            with self.subTest(mode=mode):
                ftp = self.ftp(cls, passive)
                folder = "Talvo-Scans-" + mode
                self.assertEqual(ftp.mkd(folder), "/" + folder)
                ftp.cwd(folder)
                self.upload_and_check(ftp, "image-0001.tif", 300000, mode)
                self.upload_and_check(ftp, "image-0002.tif", 0, mode)
                self.assertEqual(sorted(ftp.nlst()), ["image-0001.tif", "image-0002.tif"])
                lines = []
                ftp.retrlines("LIST", lines.append)
                self.assertEqual(len(lines), 2)
                self.assertTrue(lines[0].startswith("-rw-r--r-- 1 ftp ftp        300000 "), lines[0])
                self.assertEqual(ftp.size("image-0001.tif"), 300000)
                ftp.quit()

    def test_upload_of_50_mb_is_byte_for_byte(self):
        ftp = self.ftp(EpsvFTP)
        self.upload_and_check(ftp, "big.bin", 50 * 1024 * 1024, "big")
        ftp.quit()

    def test_reading_is_refused_without_the_read_right(self):
        with open(os.path.join(self.root, "page.tif"), "wb") as f:
            f.write(b"page")
        ftp = self.ftp()
        with self.assertRaises(ftplib.error_perm) as caught:
            ftp.retrbinary("RETR page.tif", lambda data: None)
        self.assertTrue(str(caught.exception).startswith("550"))
        ftp.quit()

    def test_client_event_lines(self):
        start = self.rx.mark()
        ftp = self.ftp()
        src = os.path.join(self.work, "event.tif")
        write_file(src, 1000, "event")
        with open(src, "rb") as f:
            ftp.storbinary("STOR event.tif", f)
        ftp.quit()
        expected = [
            "FTP: Received: (Not logged in)>  USER " + h.USER,
            "FTP: Received: (Not logged in)>  PASS ********",
            "FTP: Received: %s>  STOR event.tif" % h.USER,
            'FTP: A client logged-on as "%s" is uploading a file: "%s"'
            % (h.USER, h.receiver_path(os.path.join(self.root, "event.tif"))),
            "FTP: Received: %s>  QUIT" % h.USER,
            "FTP: A client has disconnected.",
        ]
        for line in expected:
            self.assertIsNotNone(self.rx.wait_for("^" + re.escape(line) + "$", start=start), line)
        self.assertFalse(any(h.PASSWORD in line for line in self.rx.lines()))


class FtplibIpv6(ReceiverTestCase):
    address = "::1"

    def test_extended_passive_and_active(self):
        for mode, passive in (("epsv", True), ("eprt", False)):
            with self.subTest(mode=mode):
                ftp = self.ftp(ftplib.FTP, passive)  # ftplib speaks EPSV/EPRT over IPv6
                self.upload_and_check(ftp, "v6-%s.tif" % mode, 200000, mode)
                self.assertIn("v6-%s.tif" % mode, ftp.nlst())
                ftp.quit()


class Curl(ReceiverTestCase):
    def curl(self, *args):
        result = subprocess.run(["curl", "-sS", "--max-time", "60"] + list(args), capture_output=True, timeout=90)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return result.stdout.decode()

    def test_upload_list_and_create_folders(self):
        src = os.path.join(self.work, "scan.tif")
        write_file(src, 2 * 1024 * 1024, "curl")
        before = self.rx.completed_uploads()
        self.curl("--ftp-create-dirs", "-T", src, self.url("Talvo-Scans-1/deeper/image-0001.tif"))
        self.assertTrue(same_file(src, os.path.join(self.root, "Talvo-Scans-1", "deeper", "image-0001.tif")))
        self.assertIsNotNone(self.rx.wait_for(r"^FTP: Upload complete \(%d so far\)" % (before + 1)))
        listing = self.curl(self.url("Talvo-Scans-1/deeper/"))
        self.assertRegex(listing, r"^-rw-r--r-- 1 ftp ftp +2097152 \w{3} \d\d [\d:]{5} image-0001.tif\r?\n$")
        self.assertEqual(self.curl("--list-only", self.url("Talvo-Scans-1/")).split(), ["deeper"])
        # Active mode.
        self.curl("-P", "-", "-T", src, self.url("Talvo-Scans-1/active.tif"))
        self.assertTrue(same_file(src, os.path.join(self.root, "Talvo-Scans-1", "active.tif")))

    def test_wrong_password_is_refused(self):
        result = subprocess.run(["curl", "-sS", "ftp://%s:wrong@%s:%d/" % (h.USER, self.address, self.rx.port)],
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 67, result.stderr.decode())  # login denied


class Lftp(ReceiverTestCase):
    def test_mkdir_put_ls_and_rename(self):
        src = os.path.join(self.work, "lftp.tif")
        write_file(src, 1024 * 1024, "lftp")
        script = ("set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 20; "
                  "mkdir Talvo-Scans-2; cd Talvo-Scans-2; put %s -o image-0001.tif; ls; "
                  "mv image-0001.tif image-0002.tif; cls -1; quit" % src)
        result = subprocess.run(["lftp", "-u", "%s,%s" % (h.USER, h.PASSWORD), "-p", str(self.rx.port),
                                 "-e", script, self.address], capture_output=True, timeout=120)
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 0, out + result.stderr.decode())
        self.assertIn("image-0001.tif", out)
        self.assertTrue(out.rstrip().endswith("image-0002.tif"), out)
        self.assertTrue(same_file(src, os.path.join(self.root, "Talvo-Scans-2", "image-0002.tif")))


class JobAccount(ReceiverTestCase):
    """The receiver as a job uses it: only the scanner's address, rights to make the scan folder and
    store pages, page names only, a size limit per file."""

    MAX_FILE = 1000000
    options = {"rights": 18, "allow_peer": "127.0.0.1", "upload_folder": "/Talvo-Scans-1",
               "max_file_bytes": MAX_FILE}

    def test_ftplib_stores_pages_and_nothing_else(self):
        ftp = self.ftp(EpsvFTP)
        ftp.mkd("Talvo-Scans-1")
        ftp.cwd("Talvo-Scans-1")
        self.upload_and_check(ftp, "image-0001.tif", self.MAX_FILE, "page")
        before = self.rx.completed_uploads()
        for name, code in (("notes.txt", "553"), ("image-0002.tif.tmp", "553"), ("../image-0002.tif", "553")):
            with self.subTest(name=name), self.assertRaises(ftplib.error_perm) as caught:
                ftp.storbinary("STOR " + name, io.BytesIO(b"stray"))
            self.assertTrue(str(caught.exception).startswith(code), str(caught.exception))
        big = os.path.join(self.work, "big.tif")
        write_file(big, 4 * self.MAX_FILE, "big")
        with open(big, "rb") as f, self.assertRaises(ftplib.all_errors):
            ftp.storbinary("STOR image-0002.tif", f)
        ftp.close()
        # The client may see its data connection break before the receiver has removed the file;
        # the refusal is reported after the removal.
        self.assertIsNotNone(self.rx.wait_for(r"^FTP: event 3 .*File too large; upload stopped"))
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "Talvo-Scans-1"))), ["image-0001.tif"])
        self.assertEqual(self.rx.completed_uploads(), before)
        for command in ("LIST", "NLST", "RETR image-0001.tif", "DELE image-0001.tif", "RNFR image-0001.tif"):
            ftp = self.ftp()
            ftp.cwd("Talvo-Scans-1")
            with self.subTest(command=command), self.assertRaises(ftplib.error_perm):
                if command in ("LIST", "NLST") or command.startswith("RETR"):
                    ftp.retrlines(command, lambda _: None)
                else:
                    ftp.sendcmd(command)
            ftp.close()

    def test_curl_from_another_address_hears_nothing(self):
        start = self.rx.mark()
        for _ in range(2):
            result = subprocess.run(["curl", "-sS", "--max-time", "20", "--interface", "127.0.0.2", self.url()],
                                    capture_output=True, timeout=60)
            self.assertNotEqual(result.returncode, 0)
            self.assertNotIn(b"220", result.stdout + result.stderr)
        refusals = [line for line in self.rx.lines()[start:] if "connections from 127.0.0.2" in line]
        self.assertEqual(len(refusals), 1, refusals)
        # The scanner's own address logs in; only the listing is refused (no list right): curl's 19.
        result = subprocess.run(["curl", "-sS", "--max-time", "20", "--list-only", self.url()],
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 19, result.stderr.decode())


if __name__ == "__main__":
    if not h.RECEIVER:
        sys.exit("FTP_RECEIVER is not set")
    unittest.main(verbosity=2)
