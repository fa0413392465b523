#!/usr/bin/python3
"""Scanner simulator: a networked scanner's SOAP management service over HTTP/1.1 that runs scan
jobs and delivers page files over FTP or into a share folder, with fault injection.

Prints "listening on HOST:PORT" when ready and runs until terminated (SIGTERM or SIGINT).
See README.md beside this file for the options and the wire details."""

import argparse
import os
import signal
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from sim_delivery import configure_stray_upload  # noqa: E402
from sim_http import HttpServer  # noqa: E402
from sim_jobs import JobManager, parse_schedule  # noqa: E402
from sim_pages import PageFixtures  # noqa: E402
from sim_record import Recorder  # noqa: E402
from sim_service import ScannerService  # noqa: E402

OPERATION_NAMES = ("GetAttribute", "ExecuteJobTemplate", "GetJobList", "OperateJob")


def build_parser():
    p = argparse.ArgumentParser(description="Scanner simulator (SOAP management service, scan jobs, "
                                            "FTP/share delivery, fault injection).")
    g = p.add_argument_group("service")
    g.add_argument("--host", default="127.0.0.1", help="address to listen on (IPv4 or IPv6)")
    g.add_argument("--port", type=int, default=0, help="TCP port; 0 picks a free one")
    g.add_argument("--user", help="user name of the service's Basic authentication (none: no check)")
    g.add_argument("--password", default="", help="password of the service's Basic authentication")
    g.add_argument("--pages", help="folder of page fixtures (<kind>-<dpi>-p<n>.tif|jpg)")
    g.add_argument("--record", help="JSON-lines file that every request and event is appended to")
    g.add_argument("--share", help="local folder that stands for the PC's shared folder (smb:// repositories)")

    g = p.add_argument_group("device attributes")
    g.add_argument("--name", default="SSM Simulated Scanner")
    g.add_argument("--vendor", default="Kelvandra")
    g.add_argument("--service-identifier", default="urn:kelvandra:ssm:simulator:0001")
    g.add_argument("--version", default="1.0.0")
    g.add_argument("--sjfi-version", default="3.0.10", help="3.0.10 or later offers overlapped processing")
    g.add_argument("--color-mode", default="color", help='"color" or e.g. "monochrome"')
    g.add_argument("--resolution", default="600", help="leading number = highest resolution in dpi")
    g.add_argument("--duplex", default="true", help='"true" when the feeder scans both sides')
    g.add_argument("--file-format", default="TIFF,JPEG")
    g.add_argument("--dadf-original-exist", default="true",
                   help="DADFOriginalExist answers in turn, comma-separated; the last repeats")

    g = p.add_argument_group("jobs")
    g.add_argument("--sheets", type=int, default=2, help="sheets per job (duplex jobs deliver two pages each)")
    g.add_argument("--schedule", default="created:1",
                   help="status words before processing, each for a number of polls: word:n,...")
    g.add_argument("--final-status", default="completed", help='"completed" or "completedWithWarning"')
    g.add_argument("--first-job-id", type=int, default=1)
    g.add_argument("--image-format", choices=("tif", "jpg"), default="tif",
                   help="file type of grey and colour pages (black and white pages are always G4 TIFF)")
    g.add_argument("--auto-mode", choices=("bw", "gray", "color"), default="color",
                   help="what ColorMode Auto scans as")
    g.add_argument("--ftp-mode", choices=("pasv", "epsv", "active"), default="pasv",
                   help="FTP data connections: PASV, EPSV, or active PORT/EPRT (IPv6 always uses EPSV/EPRT)")
    g.add_argument("--ftp-session", choices=("job", "page"), default="job",
                   help="one FTP login per job or per page")
    g.add_argument("--ftp-timeout", type=float, default=30.0)

    g = p.add_argument_group("faults")
    g.add_argument("--page-delay", type=float, default=0.0, help="seconds before each page is delivered")
    g.add_argument("--page-delay-max", type=float, default=0.0,
                   help="when above --page-delay: each page waits a random time between the two")
    g.add_argument("--answer-delay", type=float, default=0.0, help="seconds before each answer")
    g.add_argument("--split-writes", type=int, default=1, help="write each answer in N pieces")
    g.add_argument("--split-pause", type=float, default=0.25, help="seconds between pieces and after 100 Continue")
    g.add_argument("--continue-100", choices=("separate", "joined"),
                   help='send "HTTP/1.1 100 Continue" before the answer, in its own write or the same one')
    g.add_argument("--http10", action="store_true", help="answer with an HTTP/1.0 status line")
    g.add_argument("--force-401", action="store_true", help="answer 401 whatever the credentials")
    g.add_argument("--fault-500", action="store_true", help="answer 500 with a SOAP fault")
    g.add_argument("--never-end", action="store_true",
                   help="send half the answer and keep the connection open")
    g.add_argument("--fault-ops", default="",
                   help="comma-separated operations the answer faults above apply to (default: all)")
    g.add_argument("--fault-count", type=int, default=0,
                   help="apply the answer faults to the first N matching requests only (0: all)")
    g.add_argument("--hold-polls", type=int, default=0, help="job held for N polls before it runs")
    g.add_argument("--hold-word", default="held", help='status word while held ("held", "paused", "interrupted")')
    g.add_argument("--cancel-after-page", type=int, default=0, help="the scanner cancels the job after page N")
    g.add_argument("--cancel-word", default="canceled", help="status word of a job the scanner ends")
    g.add_argument("--lose-page", type=int, default=0,
                   help="page N never arrives; the job then stays processing")
    g.add_argument("--lose-page-complete", action="store_true",
                   help="with --lose-page: the job completes all the same")
    g.add_argument("--drop-upload", type=int, default=0,
                   help="the upload of page N stops midway; the job is then canceled")
    g.add_argument("--empty-job-id", action="store_true", help="ExecuteJobTemplate answers an empty JobID")
    g.add_argument("--answer-objects", type=int, default=0,
                   help="GetAttribute answers only the first N Objects it was asked for (0: all)")

    from sim_http import FramingOption
    g = p.add_argument_group("answer framing (every answer)")
    g.add_argument("--chunked", type=int, default=0, metavar="N", action=FramingOption,
                   help="send answer bodies with Transfer-Encoding: chunked, N bytes a chunk, each in its own "
                        "write (0: Content-Length)")
    g.add_argument("--chunk-extras", action=FramingOption, nargs=0, default=False,
                   help="with --chunked: a chunk extension on every size line and a trailer field at the end")
    g.add_argument("--bare-envelope", action=FramingOption, nargs=0, default=False,
                   help="no CR LF after the closing envelope tag; as the connection stays open after a 200 "
                        "answer, only its Content-Length (or chunked framing) tells where it ends")

    # Probes of the PC's receiver: a stray upload (sim_delivery.STRAY).
    g = p.add_argument_group("receiver probes")
    g.add_argument("--stray-upload", default="", metavar="NAME",
                   help="the FTP client also stores a file NAME that is no page, once per job")
    g.add_argument("--stray-after-page", type=int, default=1, help="... after page N of the job")
    p.set_defaults(configure_probes=lambda a: configure_stray_upload(a.stray_upload, a.stray_after_page))

    g = p.add_argument_group("hostile or broken scanner")
    g.add_argument("--stall-after-pages", type=int, default=None,
                   help="after N pages the job stops moving: processing for ever, no more pages")
    g.add_argument("--fresh-status-words", action="store_true",
                   help="while the job runs, every poll answers a status word never sent before")
    g.add_argument("--status-word-bytes", type=int, default=0,
                   help="while the job runs, polls answer an unknown status word of N bytes")
    g.add_argument("--hostile-job-id", choices=("markup", "long", "control"),
                   help="job ids carry markup, 300 more characters, or control characters")
    return p


def parse_args(argv):
    p = build_parser()
    a = p.parse_args(argv)
    a.configure_probes(a)
    try:
        a.schedule = parse_schedule(a.schedule)
    except ValueError as e:
        p.error("--schedule: %s" % e)
    a.fault_ops = [o for o in a.fault_ops.split(",") if o]
    for op in a.fault_ops:
        if op not in OPERATION_NAMES:
            p.error("--fault-ops: unknown operation %r (one of %s)" % (op, ", ".join(OPERATION_NAMES)))
    if a.split_writes < 1 or a.sheets < 0 or a.fault_count < 0 or a.hold_polls < 0 or a.answer_objects < 0:
        p.error("counts must not be negative (and --split-writes at least 1)")
    for name in ("pages", "share"):
        folder = getattr(a, name)
        if folder and not os.path.isdir(folder):
            p.error("--%s: %s is not a folder" % (name, folder))
    return a


def main(argv):
    cfg = parse_args(argv)
    recorder = Recorder(cfg.record)
    jobs = JobManager(cfg, recorder, PageFixtures(cfg.pages))
    service = ScannerService(cfg, recorder, jobs)
    server = HttpServer(cfg.host, cfg.port, service.handle, service.on_bad_request)
    port = server.server_address[1]
    recorder.write("start", host=cfg.host, port=port, pid=os.getpid())

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
    thread.start()
    print("listening on %s:%d" % (cfg.host, port), flush=True)
    while not stop.wait(0.5):
        pass
    server.stop()
    jobs.stop()
    recorder.write("stop")
    recorder.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
