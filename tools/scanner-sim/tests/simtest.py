"""Helpers for the simulator's tests: starting the simulator, a raw HTTP client that sends requests
byte for byte the way the data source does, filling the request templates, and page fixtures."""

import base64
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SIM_DIR = os.path.dirname(HERE)
ROOT = os.path.dirname(os.path.dirname(SIM_DIR))
SIM = os.path.join(SIM_DIR, "scanner_sim.py")
TEMPLATES = os.path.join(ROOT, "resources", "templates")
MAKE_PAGES = os.path.join(ROOT, "tools", "fixtures", "make_pages.py")
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

sys.path.insert(0, SIM_DIR)

import sim_soap  # noqa: E402

PATH_STATUS = "/ssm/Management/StatusConfig"
PATH_JOB = "/ssm/Management/Job"
PATH_EXECUTE = "/ssm/Management/JobTemplate/Execution"
ACTION_GETATTR = "http://www.kelvandra.com/2003/12/ssm/management/statusConfig#GetAttribute"
ACTION_JOBLIST = "http://www.kelvandra.com/2003/12/ssm/management/job#GetJobList"
ACTION_OPERATE = "http://www.kelvandra.com/2003/12/ssm/management/job#OperateJob"
ACTION_EXECUTE = "http://www.kelvandra.com/2005/12/ssm/management/jobTemplate#ExecuteJobTemplate"

USER, PASSWORD = "operator", "s3cret:pw"

_pages_dir = None


def pages_dir():
    """The build's page fixtures (TALVO_SIM_PAGES), or a small set made once per test run."""
    global _pages_dir
    if _pages_dir is None:
        env = os.environ.get("TALVO_SIM_PAGES")
        if env and os.path.isfile(os.path.join(env, "pages.json")):
            _pages_dir = env
        else:
            _pages_dir = tempfile.mkdtemp(prefix="sim-pages-")
            subprocess.run([PYTHON, MAKE_PAGES, "--out", _pages_dir, "--dpi", "200,300", "--variants", "2"],
                           check=True)
    return _pages_dir


def template(name):
    with open(os.path.join(TEMPLATES, name), "rb") as f:
        return f.read()


def insert_before(text, marker, value, start=0):
    i = text.index(marker, start)
    return text[:i] + value + text[i:], i


def fill_job_template(repository, folder="Talvo-Scans-1", document="image", user="", password="",
                      resource="Color", resolution=300, color_mode="FullColor",
                      medium="<jt:StandardMediumSize>ISO-A4SEF</jt:StandardMediumSize>", duplex="Simplex",
                      overlapped=False, bleed=None, brightness="0", darkness="0", text=None):
    """Fills jobtemplate.xml the way the data source does: values inserted in front of the markers."""
    t = text if text is not None else template("jobtemplate.xml").decode()
    t, _ = insert_before(t, "</jt:CreatedBy>", "Talvo Document Scan")
    t, _ = insert_before(t, "</jt:Repository>", repository)
    if overlapped:
        i = t.index("<jt:DocumentProcess>") + len("<jt:DocumentProcess>")
        t = t[:i] + "<jt:Overlapped>\n\t\t\t\t" + t[i:]
        t, _ = insert_before(t, "</jt:DocumentProcess>", "</jt:Overlapped>\n\t\t\t")
    t, _ = insert_before(t, "</jt:FolderName>", folder)
    t, _ = insert_before(t, "</jt:DocumentName>", document)
    a = t.index("<jt:AuthInfo>")
    if user:
        t, p = insert_before(t, "</jt:Method>", "OperatornamePassword", a)
        t, p = insert_before(t, "</jt:OperatorName>", user, p)
        t, p = insert_before(t, "</jt:Password>", password, p)
    else:
        t, _ = insert_before(t, "</jt:Method>", "Unauthenticated", a)
    s = t.index("Acquire/Scanner/", t.index("<jt:Resources>"))
    e = t.index("</", s)
    t = t[:s] + "Acquire/Scanner/" + resource + t[e:]
    t, _ = insert_before(t, "</jt:Resolution>", "%dx%d/dpi" % (resolution, resolution))
    t, _ = insert_before(t, "</jt:ColorMode>", color_mode)
    t, _ = insert_before(t, "</jt:InputMediumSize>", medium)
    t, _ = insert_before(t, "</jt:HeadPosition>", "Left")
    t, _ = insert_before(t, "</jt:Orientation>", "Portrait")
    t, _ = insert_before(t, "</jt:Brightness>", brightness)
    t, _ = insert_before(t, "</jt:Darkness>", darkness)
    t, _ = insert_before(t, "</jt:Contrast>", "Default")
    t, _ = insert_before(t, "</jt:Sharpness>", "0")
    t, _ = insert_before(t, "</jt:Saturation>", "50")
    t, _ = insert_before(t, "</jt:Duplex>", duplex)
    t, _ = insert_before(t, "</jt:Magnification>", "<jt:Isotropic>100</jt:Isotropic>")
    t, _ = insert_before(t, "</jt:ImageMode>", "Text")
    t, _ = insert_before(t, "</jt:EnableBackgroundElimination>", "false")
    if bleed is not None:
        t, _ = insert_before(t, "</jt:BleedthroughRemoval>", bleed)
    return t.encode()


def execute_body(job_template_bytes):
    x = template("xjt.xml").decode()
    x, _ = insert_before(x, "</jtm:Encoded>", base64.b64encode(job_template_bytes).decode())
    return x.encode()


def jobstat_body(job_id):
    return insert_before(template("jobstat.xml").decode(), "</job:JobID>", job_id)[0].encode()


def canceljob_body(job_id):
    return insert_before(template("canceljob.xml").decode(), "</job:Cancel>", job_id)[0].encode()


def authorization(user=USER, password=PASSWORD):
    """The data source's Basic credentials: base64 of the password, a colon and the user name."""
    return "Basic " + base64.b64encode((password + ":" + user).encode()).decode()


def build_request(path, action, body, host="127.0.0.1", auth=None):
    """The request exactly as the data source writes it."""
    lines = ["POST %s HTTP/1.1" % path, "Host: " + host, "Connection: Keep-Alive", "User-Agent: pelvor",
             "Content-Type: text/xml; charset=utf-8", 'SOAPAction: "%s"' % action,
             "Content-Length: %d" % len(body)]
    if auth:
        lines.append("Authorization: " + auth)
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


class Reply:
    def __init__(self, chunks, closed):
        self.chunks = chunks  # [(seconds since the request was sent, bytes)]
        self.closed = closed
        self.raw = b"".join(c for _, c in chunks)

    @property
    def status_line(self):
        return self.raw.split(b"\r\n", 1)[0].decode()

    @property
    def body(self):
        return self.raw.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in self.raw else b""

    def final(self):
        """The answer after any interim 100 response: (status line, body)."""
        raw = self.raw
        while raw.startswith(b"HTTP/1.1 100 "):
            raw = raw.split(b"\r\n\r\n", 1)[1]
        head, _, body = raw.partition(b"\r\n\r\n")
        return head.split(b"\r\n", 1)[0].decode(), body


def exchange(port, request, host="127.0.0.1", timeout=5.0, until_envelope=True):
    """Sends one request on a fresh connection and reads until the peer closes, the envelope has
    ended (CR LF after "Envelope>"), or `timeout` passes without data."""
    chunks = []
    start = time.time()
    with socket.create_connection((host, port), timeout=10) as s:
        s.sendall(request)
        s.settimeout(timeout)
        closed = False
        while True:
            try:
                data = s.recv(65536)
            except socket.timeout:
                break
            if not data:
                closed = True
                break
            chunks.append((time.time() - start, data))
            raw = b"".join(c for _, c in chunks)
            if until_envelope and b"Envelope>\r\n" in raw:
                break
    return Reply(chunks, closed)


def call(port, path, action, body, auth=None, **kw):
    return exchange(port, build_request(path, action, body, auth=auth if auth is not None else authorization()), **kw)


class Simulator:
    """Runs scanner_sim.py as a child process on a free loopback port."""

    def __init__(self, *args, host="127.0.0.1", user=USER, password=PASSWORD, record=True, pages=True, share=None):
        self.tmp = tempfile.mkdtemp(prefix="sim-")
        self.record = os.path.join(self.tmp, "record.jsonl") if record else None
        self.share = share
        cmd = [PYTHON, SIM, "--host", host, "--port", "0"]
        if user is not None:
            cmd += ["--user", user, "--password", password]
        if pages:
            cmd += ["--pages", pages_dir()]
        if self.record:
            cmd += ["--record", self.record]
        if share:
            cmd += ["--share", share]
        cmd += list(args)
        self.host = host
        self.stderr_path = os.path.join(self.tmp, "stderr.txt")
        self.stderr = open(self.stderr_path, "w")
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=self.stderr, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("listening on "):
            self.proc.kill()
            self.proc.wait()
            self.proc.stdout.close()
            self.stderr.close()
            raise RuntimeError("simulator did not start: %r %s" % (line, self.errors()))
        self.port = int(line.strip().rsplit(":", 1)[1])

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        self.stop()
        # A traceback means the simulator itself failed somewhere (a handler or a delivery thread).
        if exc_type is None and "Traceback" in self.errors():
            raise AssertionError("simulator failed:\n" + self.errors())

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.stderr.close()

    def errors(self):
        """What the simulator wrote to its standard error (tracebacks of its own faults)."""
        with open(self.stderr_path) as f:
            return f.read()

    def call(self, path, action, body, **kw):
        return call(self.port, path, action, body, host=self.host, **kw)

    def records(self, event=None):
        if not self.record or not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8") as f:
            entries = [json.loads(line) for line in f if line.strip()]
        return [e for e in entries if event is None or e["event"] == event]

    def wait_record(self, predicate, timeout=10.0):
        end = time.time() + timeout
        while time.time() < end:
            for e in self.records():
                if predicate(e):
                    return e
            time.sleep(0.02)
        raise AssertionError("no record matched within %.1f s" % timeout)

    # Operations with the shipped templates.

    def get_attributes(self, name="getattr.xml", **kw):
        return self.call(PATH_STATUS, ACTION_GETATTR, template(name), **kw)

    def execute(self, job_template_bytes, **kw):
        return self.call(PATH_EXECUTE, ACTION_EXECUTE, execute_body(job_template_bytes), **kw)

    def job_list(self, job_id, **kw):
        return self.call(PATH_JOB, ACTION_JOBLIST, jobstat_body(job_id), **kw)

    def cancel(self, job_id, **kw):
        return self.call(PATH_JOB, ACTION_OPERATE, canceljob_body(job_id), **kw)

    def start_job(self, job_template_bytes):
        """ExecuteJobTemplate that must succeed; returns the job id."""
        reply = self.execute(job_template_bytes)
        status, body = reply.final()
        assert status == "HTTP/1.1 200 OK", (status, body)
        return text_of(body, "ExecuteJobTemplateResponse", "JobInfo", "JobID")

    def poll_until(self, job_id, words, limit=200):
        """Polls GetJobList until the status is one of `words`; returns the statuses seen."""
        seen = []
        for _ in range(limit):
            status = text_of(self.job_list(job_id).final()[1], "GetJobListResponse", "JobInfo", "Status")
            seen.append(status)
            if status in words:
                return seen
            time.sleep(0.05)
        raise AssertionError("job %s never reached %s: %s" % (job_id, words, seen[-5:]))


def parse_answer(body):
    """Checks the answer document's shape (exact declaration, one envelope with env:Body) and
    returns the body element."""
    import xml.etree.ElementTree as ET
    decl = sim_soap.DECLARATION.encode()
    assert body.startswith(decl), body[:40]
    root = ET.fromstring(body[len(decl):])
    assert root.tag == "{%s}Envelope" % sim_soap.ENV_NS, root.tag
    bodies = root.findall("{%s}Body" % sim_soap.ENV_NS)
    assert len(bodies) == 1
    assert body.endswith(b"Envelope>\r\n")
    return bodies[0]


def child(el, name):
    for c in el:
        if c.tag.rsplit("}", 1)[-1] == name:
            return c
    return None


def text_of(body, *names):
    el = parse_answer(body)
    for n in names:
        el = child(el, n)
        if el is None:
            return None
    return (el.text or "").strip()
