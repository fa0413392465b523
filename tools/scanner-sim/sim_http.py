"""A small HTTP/1.1 server with control over every byte and every write of an answer, so that
faults can be injected: delays, answers split over several TCP writes, an interim
"100 Continue", an HTTP/1.0 status line, and answers that never end. How answer bodies are
framed (Content-Length or chunked, CR LF after the envelope or not) is one setting of the
whole simulator (AnswerFraming)."""

import argparse
import select
import socket
import socketserver
import threading
import traceback
from email.utils import formatdate

MAX_HEAD = 64 * 1024
MAX_BODY = 4 * 1024 * 1024
IDLE_TIMEOUT = 30.0

REASONS = {100: "Continue", 200: "OK", 400: "Bad Request", 401: "Unauthorized", 404: "Not Found",
           405: "Method Not Allowed", 411: "Length Required", 413: "Payload Too Large",
           415: "Unsupported Media Type", 500: "Internal Server Error", 501: "Not Implemented",
           505: "HTTP Version Not Supported"}


class BadRequest(Exception):
    def __init__(self, status, text):
        super().__init__(text)
        self.status = status
        self.text = text


class Request:
    def __init__(self, method, target, version, headers, body, client):
        self.method, self.target, self.version = method, target, version
        self.headers = headers  # list of (name, value) as sent
        self.body = body
        self.client = client

    def header(self, name):
        name = name.lower()
        for k, v in self.headers:
            if k.lower() == name:
                return v
        return None

    def wants_close(self):
        conn = (self.header("Connection") or "").lower()
        return self.version == "HTTP/1.0" and "keep-alive" not in conn or "close" in conn


class Answer:
    def __init__(self, status, body=b"", content_type="text/xml; charset=utf-8", extra_headers=(), close=False):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.extra_headers = list(extra_headers)
        self.close = close


class Faults:
    """How one answer is written. Any combination may be set."""

    def __init__(self, delay=0.0, split=1, split_pause=0.25, continue_100=None, http10=False, never_end=False):
        self.delay = delay
        self.split = split
        self.split_pause = split_pause
        self.continue_100 = continue_100  # None, "separate" or "joined"
        self.http10 = http10
        self.never_end = never_end

    def names(self):
        n = []
        if self.delay:
            n.append("delay")
        if self.split > 1:
            n.append("split")
        if self.continue_100:
            n.append("continue-100-" + self.continue_100)
        if self.http10:
            n.append("http10")
        if self.never_end:
            n.append("never-end")
        return n


NO_FAULTS = Faults()


class AnswerFraming:
    """How every answer body goes on the wire. Set once from the command line (FramingOption)."""

    chunk_size = 0          # above 0: Transfer-Encoding: chunked, chunks of this many bytes
    chunk_extras = False    # a chunk extension on every size line and a trailer field at the end
    bare_envelope = False   # no CR LF after the closing envelope tag

    @classmethod
    def body(cls, body):
        if cls.bare_envelope and body.endswith(b"Envelope>\r\n"):
            return body[:-2]
        return body

    @classmethod
    def chunks(cls, body):
        """The chunked coding of `body`: one item per chunk, the last chunk and trailer last."""
        out = []
        for i in range(0, len(body), cls.chunk_size):
            piece = body[i:i + cls.chunk_size]
            ext = (";seq=%d" % len(out)).encode() if cls.chunk_extras else b""
            out.append(b"%x" % len(piece) + ext + b"\r\n" + piece + b"\r\n")
        trailer = b"X-Sim-Trailer: end\r\n" if cls.chunk_extras else b""
        out.append(b"0" + (b";last" if cls.chunk_extras else b"") + b"\r\n" + trailer + b"\r\n")
        return out


class FramingOption(argparse.Action):
    """An argparse action that stores an answer framing option in AnswerFraming as well."""

    def __call__(self, parser, namespace, values, option_string=None):
        value = True if self.nargs == 0 else values
        if self.dest == "chunked" and value < 0:
            parser.error("--chunked: the chunk size must not be negative")
        setattr(namespace, self.dest, value)
        setattr(AnswerFraming, {"chunked": "chunk_size"}.get(self.dest, self.dest), value)


class _Reader:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError
        self.buf += chunk

    def read_head(self):
        while b"\r\n\r\n" not in self.buf:
            if len(self.buf) > MAX_HEAD:
                raise BadRequest(400, "request head too long")
            self._fill()
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        return head

    def read_body(self, length):
        while len(self.buf) < length:
            self._fill()
        body, self.buf = self.buf[:length], self.buf[length:]
        return body


def _parse_head(head, client):
    try:
        text = head.decode("iso-8859-1")
    except UnicodeDecodeError:
        raise BadRequest(400, "bad request head")
    lines = text.split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3 or not parts[2].startswith("HTTP/"):
        raise BadRequest(400, "bad request line %r" % lines[0])
    method, target, version = parts
    if version not in ("HTTP/1.1", "HTTP/1.0"):
        raise BadRequest(505, "unsupported version %s" % version)
    headers = []
    for line in lines[1:]:
        name, sep, value = line.partition(":")
        if not sep or not name or name != name.strip() or line[0] in " \t":
            raise BadRequest(400, "bad header line %r" % line)
        headers.append((name, value.strip()))
    return Request(method, target, version, headers, b"", client)


class HttpServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    """Serves `handler(request) -> (Answer, Faults)` on every request of every connection."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, host, port, handler, on_bad_request=None):
        infos = socket.getaddrinfo(host, port, 0, socket.SOCK_STREAM, 0, socket.AI_PASSIVE)
        self.address_family = infos[0][0]
        self.app_handler = handler
        self.on_bad_request = on_bad_request
        self.stopping = threading.Event()
        super().__init__(infos[0][4], _Connection)

    def stop(self):
        self.stopping.set()
        self.shutdown()
        self.server_close()


class _Connection(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        sock.settimeout(IDLE_TIMEOUT)
        try:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        except OSError:
            pass
        peer = self.client_address
        client = "[%s]:%d" % (peer[0], peer[1]) if ":" in peer[0] else "%s:%d" % (peer[0], peer[1])
        reader = _Reader(sock)
        while not self.server.stopping.is_set():
            try:
                request = self._read(reader, client)
            except (EOFError, OSError):
                return
            except BadRequest as e:
                if self.server.on_bad_request:
                    self.server.on_bad_request(client, e)
                answer = Answer(e.status, (e.text + "\n").encode(), "text/plain", close=True)
                try:
                    self._write(sock, answer, NO_FAULTS)
                except OSError:
                    pass
                return
            try:
                answer, faults = self.server.app_handler(request)
            except Exception:  # a fault of the simulator itself: say so, keep serving
                traceback.print_exc()
                answer, faults = Answer(500, b"simulator error\n", "text/plain", close=True), NO_FAULTS
            try:
                keep = self._write(sock, answer, faults)
            except OSError:
                return
            if not keep or request.wants_close():
                return

    def _read(self, reader, client):
        request = _parse_head(reader.read_head(), client)
        if request.header("Transfer-Encoding") is not None:
            raise BadRequest(501, "Transfer-Encoding is not accepted; send Content-Length")
        lengths = {v for k, v in request.headers if k.lower() == "content-length"}
        if len(lengths) > 1:
            raise BadRequest(400, "conflicting Content-Length headers")
        if not lengths:
            if request.method == "POST":
                raise BadRequest(411, "Content-Length required")
            return request
        value = lengths.pop()
        if not value.isdigit():
            raise BadRequest(400, "bad Content-Length %r" % value)
        length = int(value)
        if length > MAX_BODY:
            raise BadRequest(413, "body of %d bytes is too large" % length)
        request.body = reader.read_body(length)
        return request

    def _sleep(self, seconds):
        return self.server.stopping.wait(seconds)

    def _write(self, sock, answer, faults):
        """Writes the answer with the given faults; returns whether the connection may stay open."""
        version = "HTTP/1.0" if faults.http10 else "HTTP/1.1"
        close = answer.close or faults.http10 or answer.status != 200
        body = AnswerFraming.body(answer.body)
        chunks = AnswerFraming.chunks(body) if AnswerFraming.chunk_size else None
        framing = ("Transfer-Encoding", "chunked") if chunks else ("Content-Length", str(len(body)))
        headers = [("Server", "scanner-sim"), ("Date", formatdate(usegmt=True)),
                   ("Content-Type", answer.content_type), framing]
        headers += answer.extra_headers
        headers.append(("Connection", "close" if close else "keep-alive"))
        head = "%s %d %s\r\n" % (version, answer.status, REASONS.get(answer.status, "Unknown"))
        head += "".join("%s: %s\r\n" % h for h in headers) + "\r\n"
        data = head.encode("iso-8859-1") + (b"".join(chunks) if chunks else body)

        if faults.delay and self._sleep(faults.delay):
            return False
        interim = b"HTTP/1.1 100 Continue\r\n\r\n"
        if faults.continue_100 == "separate":
            sock.sendall(interim)
            if self._sleep(faults.split_pause):
                return False
        elif faults.continue_100 == "joined":
            data = interim + data

        if faults.never_end:
            # Everything but the second half of the body; then hold the connection open until the
            # client gives up or the simulator stops.
            sock.sendall(data[:len(data) - len(body) // 2])
            while not self.server.stopping.is_set():
                readable, _, _ = select.select([sock], [], [], 0.2)
                if readable:
                    try:
                        if not sock.recv(65536):
                            break
                    except OSError:
                        break
            return False

        if faults.split > 1:
            # Even pieces, the first one holding at least the whole status line.
            first_min = data.index(b"\r\n") + 2
            cuts = [0]
            for i in range(1, faults.split):
                cuts.append(max(first_min, len(data) * i // faults.split))
            cuts.append(len(data))
            pieces = [data[a:b] for a, b in zip(cuts, cuts[1:]) if b > a]
            for i, piece in enumerate(pieces):
                if i and self._sleep(faults.split_pause):
                    return False
                sock.sendall(piece)
        elif chunks:
            # The head, then every chunk in a write of its own.
            sock.sendall(data[:len(data) - sum(len(c) for c in chunks)])
            for c in chunks:
                sock.sendall(c)
        else:
            sock.sendall(data)
        if close:
            try:
                sock.shutdown(socket.SHUT_WR)
            except OSError:
                pass
        return not close

