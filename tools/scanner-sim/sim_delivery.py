"""Delivery of page files to the job's repository: an FTP server (with Python's ftplib, the way a
scanner's FTP client works: log in with the job's account, make the folder, store the files) or a
local folder that stands for the PC's shared folder."""

import ftplib
import io
import os
import socket
import struct
import sys
import threading
import time


class DeliveryError(Exception):
    pass


# A stray upload of the scanner's FTP client: after page STRAY["after_page"] of a job it stores one
# more file that is not a page (STRAY["name"], empty: never). The receiver may refuse it; the job
# goes on either way, and each outcome is kept in STRAY["results"] as (name, reply or error).
STRAY = {"name": "", "after_page": 1, "results": []}


def configure_stray_upload(name, after_page):
    STRAY["name"] = name or ""
    STRAY["after_page"] = after_page


class _Ftp(ftplib.FTP):
    """ftplib's client, with the extended passive command (EPSV) available over IPv4 too; over
    IPv6 ftplib always uses EPSV/EPRT."""

    force_epsv = False

    def makepasv(self):
        if self.force_epsv and self.af == socket.AF_INET:
            return ftplib.parse229(self.sendcmd("EPSV"), self.sock.getpeername())
        return super().makepasv()


def _abort_socket(sock):
    """Closes a socket with a reset instead of an orderly end, the way a dropped link looks."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


class FtpTarget:
    """Stores files into <folder> below the account's home on an FTP server.
    mode: "pasv" (PASV over IPv4), "epsv" (EPSV) or "active" (PORT/EPRT).
    per_page: a new login for every page instead of one for the whole job."""

    def __init__(self, host, port, user, password, folder, mode="pasv", per_page=False, timeout=30):
        self.host, self.port, self.user, self.password = host, port, user, password
        self.folder, self.mode, self.per_page, self.timeout = folder, mode, per_page, timeout
        self.ftp = None
        self.transport = "ftp"
        self.pages = 0

    def _connect(self):
        ftp = _Ftp(timeout=self.timeout)
        ftp.force_epsv = self.mode == "epsv"
        try:
            ftp.connect(self.host, self.port)
            ftp.login(self.user, self.password)
            ftp.set_pasv(self.mode != "active")
            try:
                ftp.sendcmd("MKD " + self.folder)
            except ftplib.error_perm:
                pass  # the folder may exist already; CWD tells
            ftp.cwd(self.folder)
        except (ftplib.Error, OSError, EOFError) as e:
            ftp.close()
            raise DeliveryError("FTP %s:%d: %s" % (self.host, self.port, str(e).strip()))
        self.ftp = ftp

    def put(self, name, data):
        if self.ftp is None:
            self._connect()
        try:
            self.ftp.storbinary("STOR " + name, io.BytesIO(data))
        except (ftplib.Error, OSError, EOFError) as e:
            self.close()
            raise DeliveryError("FTP STOR %s: %s" % (name, str(e).strip()))
        self.pages += 1
        if STRAY["name"] and self.pages == STRAY["after_page"]:
            self._put_stray(STRAY["name"])
        if self.per_page:
            self.close()

    def _put_stray(self, name):
        """Stores a file that is no page on the same login; a refusal is only noted."""
        try:
            result = self.ftp.storbinary("STOR " + name, io.BytesIO(b"not a page\r\n" * 64))
        except ftplib.error_perm as e:
            result = str(e).strip()
        except (ftplib.Error, OSError, EOFError) as e:
            self.close()
            raise DeliveryError("FTP STOR %s: %s" % (name, str(e).strip()))
        STRAY["results"].append((name, result))
        print("stray upload %s: %s" % (name, result), file=sys.stderr, flush=True)

    def drop(self, name, data):
        """Starts the upload, sends half the file and drops both connections with a reset. The
        short pause lets the server read what was sent before the reset discards its buffers."""
        if self.ftp is None:
            self._connect()
        try:
            conn = self.ftp.transfercmd("STOR " + name)
            conn.sendall(data[:len(data) // 2])
            time.sleep(0.3)
            _abort_socket(conn)
        except (ftplib.Error, OSError, EOFError) as e:
            raise DeliveryError("FTP STOR %s: %s" % (name, str(e).strip()))
        finally:
            if self.ftp.sock is not None:
                _abort_socket(self.ftp.sock)
            self.ftp.sock = None
            self.ftp.file = None
            self.ftp = None

    def close(self):
        if self.ftp is not None:
            try:
                self.ftp.quit()
            except (ftplib.Error, OSError, EOFError):
                self.ftp.close()
            self.ftp = None


class ShareTarget:
    """Writes files into <share>/<folder>. A finished page appears at once under its name
    (written beside the folder, then renamed), as a file server shows a closed file."""

    def __init__(self, share_dir, folder):
        self.share_dir = share_dir
        self.dir = os.path.join(share_dir, folder)
        self.transport = "share"

    def _ensure_folder(self):
        try:
            os.makedirs(self.dir, exist_ok=True)
        except OSError as e:
            raise DeliveryError("share folder %s: %s" % (self.dir, e))

    def put(self, name, data):
        self._ensure_folder()
        tmp = os.path.join(self.share_dir,
                           ".scanner-sim-%d-%d-%s.part" % (os.getpid(), threading.get_ident(), name))
        try:
            with open(tmp, "wb") as f:
                f.write(data)
            os.replace(tmp, os.path.join(self.dir, name))
        except OSError as e:
            raise DeliveryError("share write %s: %s" % (name, e))

    def drop(self, name, data):
        """Leaves half a file under the final name, as an interrupted network write does."""
        self._ensure_folder()
        try:
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data[:len(data) // 2])
        except OSError as e:
            raise DeliveryError("share write %s: %s" % (name, e))

    def close(self):
        pass
