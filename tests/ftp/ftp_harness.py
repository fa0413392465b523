"""Runs ftp-receiver for the client and hostile-client tests.

Environment (set by ctest):
  FTP_RECEIVER         the ftp-receiver program (native, or ftp-receiver.exe)
  FTP_RECEIVER_RUNNER  a runner put in front of it (tools/wine/winerun.sh for the Windows build), or empty
  FTP_RECEIVER_MODE    "native" or "wine": under Wine the root folder is given as a Z: drive path
  FTP_TEST_TMP         a folder for test files
"""
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time

RECEIVER = os.environ.get("FTP_RECEIVER", "")
RUNNER = os.environ.get("FTP_RECEIVER_RUNNER", "")
MODE = os.environ.get("FTP_RECEIVER_MODE", "native")
USER = "TalvoUnit1"
PASSWORD = "0badc0de"


def test_folder(name):
    """A fresh, empty folder for one test class."""
    base = os.environ.get("FTP_TEST_TMP") or tempfile.gettempdir()
    path = os.path.join(os.path.abspath(base), MODE + "-" + name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def receiver_path(local_path):
    """A local path as the receiver names it (its events show this form)."""
    if MODE == "wine":
        return "Z:" + local_path.replace("/", "\\")
    return local_path


def loopback_available(address):
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    try:
        with socket.socket(family, socket.SOCK_STREAM) as s:
            s.bind((address, 0))
        return True
    except OSError:
        return False


class Receiver:
    """One ftp-receiver process; collects its output lines."""

    def __init__(self, root, address="127.0.0.1", **options):
        self.root = root
        self.address = address
        self.options = options
        self.port = None
        self.proc = None
        self._lines = []
        self._cond = threading.Condition()

    def start(self):
        args = [RECEIVER, "--root", receiver_path(self.root), "--user", USER, "--password", PASSWORD,
                "--address", self.address, "--port", "0"]
        for key, value in self.options.items():
            args += ["--" + key.replace("_", "-"), str(value)]
        if RUNNER:
            args = [RUNNER] + args
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, bufsize=0)
        threading.Thread(target=self._read, daemon=True).start()
        line = self.wait_for(r"^listening on (.*):(\d+)$", timeout=90)
        if not line:
            self.stop()
            raise RuntimeError("ftp-receiver did not start:\n" + "\n".join(self.lines()))
        self.port = int(re.match(r"^listening on (.*):(\d+)$", line).group(2))
        return self

    def _read(self):
        for raw in iter(self.proc.stdout.readline, b""):
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            with self._cond:
                self._lines.append(line)
                self._cond.notify_all()

    def lines(self):
        with self._cond:
            return list(self._lines)

    def wait_for(self, pattern, timeout=10, start=0):
        """The first output line from index `start` on that matches the pattern, or None."""
        regex = re.compile(pattern)
        end = time.monotonic() + timeout
        with self._cond:
            while True:
                for line in self._lines[start:]:
                    if regex.search(line):
                        return line
                left = end - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    return None
                self._cond.wait(min(left, 0.2))

    def mark(self):
        """An index into the output for wait_for(start=...)."""
        with self._cond:
            return len(self._lines)

    def completed_uploads(self):
        count = 0
        for line in self.lines():
            m = re.match(r"^FTP: Upload complete \((\d+) so far\)", line)
            if m:
                count = int(m.group(1))
        return count

    def disconnects(self):
        return sum(1 for line in self.lines() if line == "FTP: A client has disconnected.")

    def connected(self):
        """Clients connected now (those refused at the limit never count)."""
        accepted = sum(1 for line in self.lines() if line.startswith("FTP: event 0 "))
        return accepted - self.disconnects()

    def wait_connected(self, count, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.connected() == count:
                return True
            time.sleep(0.02)
        return self.connected() == count

    def wait_disconnects(self, count, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.disconnects() >= count:
                return True
            time.sleep(0.02)
        return self.disconnects() >= count

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def raw_connect(address, port, source=None, timeout=10):
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    s = socket.socket(family, socket.SOCK_STREAM)
    s.settimeout(timeout)
    if source:
        s.bind((source, 0))
    s.connect((address, port))
    return s


class RawClient:
    """A control connection spoken by hand, for what real clients never send."""

    def __init__(self, address, port, timeout=10):
        self.sock = raw_connect(address, port, timeout=timeout)
        self.buffer = b""
        self.greeting = self.reply()

    def send(self, data):
        self.sock.sendall(data if isinstance(data, bytes) else data.encode())

    def reply(self, timeout=10):
        """(code, text) of the next reply; (0, '') when the connection closed or nothing came."""
        self.sock.settimeout(timeout)
        lines = []
        while True:
            while b"\r\n" not in self.buffer:
                try:
                    chunk = self.sock.recv(65536)
                except (socket.timeout, ConnectionError):
                    return 0, "\n".join(lines)
                if not chunk:
                    return 0, "\n".join(lines)
                self.buffer += chunk
            line, self.buffer = self.buffer.split(b"\r\n", 1)
            text = line.decode("utf-8", "replace")
            lines.append(text)
            if len(text) >= 4 and text[3] == " " and text[:3] == lines[0][:3]:
                return int(text[:3]), "\n".join(lines)

    def cmd(self, line, timeout=10):
        self.send(line + "\r\n")
        return self.reply(timeout)

    def login(self, user=USER, password=PASSWORD):
        assert self.cmd("USER " + user)[0] == 331
        return self.cmd("PASS " + password)[0]

    def closed_within(self, timeout):
        """Whether the server closes the connection within `timeout` seconds (reading what comes)."""
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return False
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return False
            except ConnectionError:
                return True
            if not chunk:
                return True
            self.buffer += chunk

    def epsv_port(self):
        code, text = self.cmd("EPSV")
        assert code == 229, text
        return int(re.search(r"\(\|\|\|(\d+)\|\)", text).group(1))

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
