"""Scan jobs: the status words a job goes through, and the delivery of its pages.

A job first reports the words of its schedule, each for a given number of GetJobList polls
(default: "created" once; a held job adds "held" for N polls), then "processing" while its pages
are delivered one by one, then the final status ("completed"). The scanner may cancel it after a
page, lose a page or drop an upload; OperateJob cancels it on request.

A hostile or broken scanner: a job may stop moving after some pages (processing for ever), report
a status word never heard before at every poll or a huge one, and carry a job id with markup,
control characters or hundreds of characters."""

import itertools
import os
import random
import threading

from sim_delivery import DeliveryError, FtpTarget, ShareTarget
from sim_pages import KIND_OF_MODE


# What --hostile-job-id appends to the job number.
HOSTILE_JOB_IDS = {
    "markup": '</job:JobID><job:JobID>9"&amp;<x a=\'1\'/>&',
    "long": "-" + "L" * 300,
    "control": "\x1b\x07",
}


def parse_schedule(text):
    """"created:1,held:3" -> [("created", 1), ("held", 3)]; an empty word is allowed (":2")."""
    steps = []
    for item in (text or "").split(","):
        item = item.strip()
        if not item:
            continue
        word, sep, count = item.rpartition(":")
        if not sep:
            word, count = item, "1"
        n = int(count)
        if n < 1:
            raise ValueError("schedule step %r: the count must be at least 1" % item)
        steps.append((word, n))
    return steps


class Job:
    def __init__(self, job_id, values, schedule, pages_total, kind, ext):
        self.id = job_id
        self.values = values
        self.schedule = schedule
        self.step = 0
        self.step_polls = 0
        self.phase = "pre"  # pre -> processing -> done
        self.status = ""
        self.fault = None
        self.pages_total = pages_total
        self.kind = kind
        self.ext = ext
        self.delivered = 0
        self.cancel_event = threading.Event()
        self.thread = None


class JobManager:
    def __init__(self, cfg, recorder, fixtures):
        self.cfg = cfg
        self.rec = recorder
        self.fixtures = fixtures
        self.lock = threading.Lock()
        self.jobs = {}
        self.order = []
        self.next_id = cfg.first_job_id
        self.fresh_words = itertools.count(1)

    # Status handling (callers hold self.lock).

    def _set_status(self, job, status, fault=None):
        if job.status != status or job.fault != fault:
            job.status, job.fault = status, fault
            self.rec.write("job_status", job_id=job.id, status=status, fault_reason=fault)

    def _begin_processing(self, job):
        job.phase = "processing"
        self._set_status(job, "processing")
        job.thread = threading.Thread(target=self._deliver, args=(job,), daemon=True,
                                      name="deliver-%s" % job.id)
        job.thread.start()

    def _finish(self, job, status, fault=None):
        with self.lock:
            if job.phase == "done":
                return
            job.phase = "done"
            self._set_status(job, status, fault)

    # Operations.

    def start_job(self, values):
        cfg = self.cfg
        schedule = list(cfg.schedule)
        if cfg.hold_polls:
            schedule.append((cfg.hold_word, cfg.hold_polls))
        kind = KIND_OF_MODE.get(values.get("ColorMode"), cfg.auto_mode)
        ext = "tif" if kind == "bw" else cfg.image_format
        sides = 1 if values.get("Duplex") == "Simplex" else 2
        with self.lock:
            job_id = str(self.next_id) + HOSTILE_JOB_IDS.get(cfg.hostile_job_id, "")
            self.next_id += 1
            job = Job(job_id, values, schedule, cfg.sheets * sides, kind, ext)
            self.jobs[job_id] = job
            self.order.append(job_id)
            if schedule:
                self._set_status(job, schedule[0][0])
            else:
                self._begin_processing(job)
        return job

    def poll(self, job_id):
        """GetJobList: [(id, status, fault)] for the job, or for every job (newest first) when the
        id is empty; an unknown id gives an empty list. Each poll advances a job's schedule."""
        with self.lock:
            if job_id:
                targets = [self.jobs[job_id]] if job_id in self.jobs else []
            else:
                targets = [self.jobs[i] for i in reversed(self.order)]
            result = []
            for job in targets:
                result.append((job.id, self._reported_status(job), job.fault))
                if job.phase == "pre":
                    job.step_polls += 1
                    if job.step_polls >= job.schedule[job.step][1]:
                        job.step += 1
                        job.step_polls = 0
                        if job.step < len(job.schedule):
                            self._set_status(job, job.schedule[job.step][0])
                        else:
                            self._begin_processing(job)
            return result

    def _reported_status(self, job):
        """The word a poll answers: the job's status, or while it runs a hostile word instead."""
        if job.phase != "processing":
            return job.status
        if self.cfg.fresh_status_words:
            return "unheard-%d" % next(self.fresh_words)
        if self.cfg.status_word_bytes:
            return "W" * self.cfg.status_word_bytes
        return job.status

    def cancel(self, job_id):
        """OperateJob cancel: the job's status afterwards, or None for an unknown job. A finished
        job keeps its status."""
        with self.lock:
            job = self.jobs.get(job_id)
            if job is None:
                return None
            if job.phase != "done":
                job.phase = "done"
                job.cancel_event.set()
                self._set_status(job, "canceled", "Canceled by request")
            return job.status

    def stop(self):
        with self.lock:
            jobs = list(self.jobs.values())
        for job in jobs:
            job.cancel_event.set()
        for job in jobs:
            if job.thread is not None:
                job.thread.join(timeout=5)

    # Delivery.

    def _target(self, job):
        v = job.values
        repo = v["repository"]
        if repo["scheme"] == "ftp":
            return FtpTarget(repo["host"], repo["port"], v["OperatorName"], v["Password"], v["FolderName"],
                             mode=self.cfg.ftp_mode, per_page=self.cfg.ftp_session == "page",
                             timeout=self.cfg.ftp_timeout)
        if not self.cfg.share:
            raise DeliveryError("no share folder configured (--share)")
        return ShareTarget(self.cfg.share, v["FolderName"])

    def _page_record(self, job, page, name, result, transport, fixture=None, size=None, error=None):
        self.rec.write("page", job_id=job.id, page=page, file=name, result=result, transport=transport,
                       fixture=os.path.basename(fixture) if fixture else None, bytes=size, error=error)

    def _deliver(self, job):
        cfg = self.cfg
        target = None
        lost = False
        try:
            target = self._target(job)
            dpi = job.values["dpi"][0]
            for page in range(1, job.pages_total + 1):
                delay = cfg.page_delay
                if cfg.page_delay_max > cfg.page_delay:
                    delay = random.uniform(cfg.page_delay, cfg.page_delay_max)
                if job.cancel_event.wait(delay) or job.cancel_event.is_set():
                    return
                if cfg.stall_after_pages is not None and page > cfg.stall_after_pages:
                    # The job stops moving: "processing" for ever, no more pages, until cancelled.
                    self.rec.write("stalled", job_id=job.id, after_pages=page - 1)
                    job.cancel_event.wait()
                    return
                name = "%s-%04d.%s" % (job.values["DocumentName"], page, job.ext)
                if page == cfg.lose_page:
                    lost = True
                    self._page_record(job, page, name, "lost", target.transport)
                    continue
                fixture = self.fixtures.choose(job.kind, dpi, job.ext, page)
                if fixture is None:
                    raise DeliveryError("no page fixture for %s %s" % (job.kind, job.ext))
                with open(fixture, "rb") as f:
                    data = f.read()
                if page == cfg.drop_upload:
                    target.drop(name, data)
                    self._page_record(job, page, name, "dropped", target.transport, fixture, len(data))
                    self._finish(job, cfg.cancel_word, "Delivery of page %d failed" % page)
                    return
                target.put(name, data)
                job.delivered = page
                self._page_record(job, page, name, "delivered", target.transport, fixture, len(data))
                if page == cfg.cancel_after_page:
                    self._finish(job, cfg.cancel_word, "Job canceled at the scanner")
                    return
            if lost and not cfg.lose_page_complete:
                return  # the job stays "processing"
            fault = "Completed with warnings" if cfg.final_status == "completedWithWarning" else None
            self._finish(job, cfg.final_status, fault)
        except (DeliveryError, OSError) as e:
            self.rec.write("delivery_error", job_id=job.id, error=str(e))
            self._finish(job, cfg.cancel_word, "Delivery failed: %s" % e)
        finally:
            if target is not None:
                target.close()
