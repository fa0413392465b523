"""Every fault switch of the simulator, each in its own run."""

import os
import shutil
import socket
import tempfile
import time
import unittest

from simtest import (ACTION_GETATTR, PATH_STATUS, Simulator, authorization, build_request, child,
                     fill_job_template, pages_dir, parse_answer, template, text_of)

INTERIM = b"HTTP/1.1 100 Continue\r\n\r\n"


class AnswerFaultTest(unittest.TestCase):
    """Faults in how an answer is written."""

    def test_answer_delay(self):
        with Simulator("--answer-delay", "0.5") as sim:
            reply = sim.get_attributes()
        self.assertGreaterEqual(reply.chunks[0][0], 0.45)
        self.assertEqual(reply.status_line, "HTTP/1.1 200 OK")

    def test_split_writes(self):
        with Simulator("--split-writes", "3", "--split-pause", "0.3") as sim:
            reply = sim.get_attributes()
            plain = Simulator()
            try:
                whole = plain.get_attributes()
            finally:
                plain.stop()
        self.assertEqual(len(reply.chunks), 3, [len(c) for _, c in reply.chunks])
        gaps = [b[0] - a[0] for a, b in zip(reply.chunks, reply.chunks[1:])]
        self.assertTrue(all(g >= 0.25 for g in gaps), gaps)
        self.assertTrue(reply.chunks[0][1].startswith(b"HTTP/1.1 200 OK\r\n"))
        self.assertNotIn(b"Envelope>\r\n", reply.chunks[1][1])
        self.assertEqual(reply.body, whole.body)

    def test_continue_100_in_its_own_write(self):
        with Simulator("--continue-100", "separate") as sim:
            reply = sim.get_attributes()
        self.assertEqual(reply.chunks[0][1], INTERIM)
        self.assertGreaterEqual(len(reply.chunks), 2)
        status, body = reply.final()
        self.assertEqual(status, "HTTP/1.1 200 OK")
        parse_answer(body)

    def test_continue_100_in_the_same_write(self):
        with Simulator("--continue-100", "joined") as sim:
            reply = sim.get_attributes()
        self.assertEqual(len(reply.chunks), 1)
        self.assertTrue(reply.raw.startswith(INTERIM + b"HTTP/1.1 200 OK\r\n"))
        parse_answer(reply.final()[1])

    def test_http10_status_line(self):
        with Simulator("--http10") as sim:
            reply = sim.get_attributes()
        self.assertEqual(reply.status_line, "HTTP/1.0 200 OK")
        self.assertIn(b"Connection: close\r\n", reply.raw)
        parse_answer(reply.body)

    def test_force_401(self):
        with Simulator("--force-401") as sim:
            reply = sim.get_attributes()
            rec = sim.records("request")[-1]
        self.assertEqual(reply.status_line, "HTTP/1.1 401 Unauthorized")
        self.assertEqual((rec["auth"], rec["injected"]), ("ok", "401"))

    def test_fault_500_with_soap_fault(self):
        with Simulator("--fault-500") as sim:
            reply = sim.get_attributes()
        self.assertEqual(reply.status_line, "HTTP/1.1 500 Internal Server Error")
        self.assertIn(b"Content-Type: text/xml; charset=utf-8\r\n", reply.raw)
        self.assertTrue(reply.body.startswith(b'<?xml version="1.0" ?>'))
        fault = child(parse_answer(reply.body), "Fault")
        self.assertEqual(child(fault, "faultcode").text, "env:Server")
        self.assertEqual(child(fault, "faultstring").text, "Simulated internal error")

    def test_answer_that_never_ends(self):
        with Simulator("--never-end") as sim:
            req = build_request(PATH_STATUS, ACTION_GETATTR, template("getattr.xml"), auth=authorization())
            with socket.create_connection(("127.0.0.1", sim.port), timeout=5) as s:
                s.sendall(req)
                s.settimeout(1.0)
                got = b""
                try:
                    while True:
                        data = s.recv(65536)
                        self.assertNotEqual(data, b"", "the connection must stay open")
                        got += data
                except socket.timeout:
                    pass
            self.assertTrue(got.startswith(b"HTTP/1.1 200 OK\r\n"))
            self.assertIn(b'<?xml version="1.0" ?>', got)
            self.assertNotIn(b"Envelope>", got)
            # The client gave up; the simulator serves the next request.
            self.assertIn(b"HTTP/1.1 200 OK", sim.get_attributes(timeout=1.0).raw)

    def test_answer_with_fewer_objects(self):
        with Simulator("--answer-objects", "1") as sim:
            body = parse_answer(sim.get_attributes().body)
        objects = [o for o in child(body, "GetAttributeResponse") if o.tag.endswith("}Object")]
        self.assertEqual([o.get("name").rsplit(":", 1)[-1] for o in objects], ["deviceInfo"])
        self.assertEqual(child(objects[0], "Attribute").get("name"), "Name")

    def test_faults_only_for_chosen_operations_and_count(self):
        share = tempfile.mkdtemp(prefix="sim-share-")
        self.addCleanup(shutil.rmtree, share, True)
        with Simulator("--fault-500", "--fault-ops", "GetJobList,OperateJob", "--fault-count", "2",
                       share=share) as sim:
            self.assertEqual(sim.get_attributes().status_line, "HTTP/1.1 200 OK")
            job = sim.start_job(fill_job_template("smb://127.0.0.1/S"))
            statuses = [sim.job_list(job).status_line for _ in range(2)]
            self.assertEqual(statuses, ["HTTP/1.1 500 Internal Server Error"] * 2)
            self.assertEqual(sim.cancel(job).status_line, "HTTP/1.1 200 OK")
            self.assertEqual(sim.job_list(job).status_line, "HTTP/1.1 200 OK")


def decode_chunked(coded):
    """(decoded body, size lines, trailer lines) of a complete chunked body."""
    body, sizes = b"", []
    while True:
        line, coded = coded.split(b"\r\n", 1)
        sizes.append(line)
        n = int(line.split(b";")[0], 16)
        if n == 0:
            break
        body, coded = body + coded[:n], coded[n:]
        assert coded.startswith(b"\r\n"), coded[:10]
        coded = coded[2:]
    trailer, rest = coded.split(b"\r\n\r\n", 1) if not coded.startswith(b"\r\n") else (b"", coded[2:])
    assert rest == b"", rest
    return body, sizes, [t for t in trailer.split(b"\r\n") if t]


class AnswerFramingTest(unittest.TestCase):
    """How answer bodies are framed."""

    def plain_body(self):
        with Simulator() as sim:
            return sim.get_attributes().body

    def test_chunked_answers(self):
        plain = self.plain_body()
        for extras in (False, True):
            args = ["--chunked", "100"] + (["--chunk-extras"] if extras else [])
            with self.subTest(extras=extras), Simulator(*args) as sim:
                reply = sim.get_attributes(until_envelope=False, timeout=0.5)
                head = reply.raw.split(b"\r\n\r\n", 1)[0]
                self.assertIn(b"\r\nTransfer-Encoding: chunked", head)
                self.assertNotIn(b"Content-Length", head)
                body, sizes, trailer = decode_chunked(reply.body)
                self.assertEqual(body, plain)
                self.assertEqual(len(sizes), (len(plain) + 99) // 100 + 1)
                self.assertEqual(all(b";" in s for s in sizes), extras)
                self.assertEqual(trailer, [b"X-Sim-Trailer: end"] if extras else [])
                self.assertFalse(reply.closed, "the connection stays open after a 200 answer")

    def test_bare_envelope_is_framed_by_its_length_only(self):
        plain = self.plain_body()
        with Simulator("--bare-envelope") as sim:
            reply = sim.get_attributes(until_envelope=False, timeout=0.5)
        self.assertEqual(reply.body, plain[:-2])
        self.assertTrue(reply.body.endswith(b"</env:Envelope>"))
        self.assertIn(b"\r\nContent-Length: %d\r\n" % len(reply.body), reply.raw)
        self.assertFalse(reply.closed)

    def test_negative_chunk_size_is_refused(self):
        with self.assertRaises(RuntimeError):
            Simulator("--chunked", "-1")


class JobFaultTest(unittest.TestCase):
    """Faults in how a job runs and delivers."""

    def setUp(self):
        self.share = tempfile.mkdtemp(prefix="sim-share-")
        self.addCleanup(shutil.rmtree, self.share, True)
        self.folder = os.path.join(self.share, "Talvo-Scans-1")

    def start(self, sim):
        return sim.start_job(fill_job_template("smb://127.0.0.1/Scans"))

    def statuses(self, sim, job, polls):
        return [text_of(sim.job_list(job).final()[1], "GetJobListResponse", "JobInfo", "Status")
                for _ in range(polls)]

    def files(self):
        return sorted(os.listdir(self.folder)) if os.path.isdir(self.folder) else []

    def test_page_delay(self):
        with Simulator("--page-delay", "0.4", "--sheets", "2", "--schedule", "", share=self.share) as sim:
            self.start(sim)
            sim.wait_record(lambda e: e["event"] == "job_status" and e["status"] == "completed")
            started = sim.records("job_status")[0]["time"]
            times = [p["time"] for p in sim.records("page")]
        self.assertEqual(len(times), 2)
        self.assertGreaterEqual(times[0] - started, 0.35)
        self.assertGreaterEqual(times[1] - times[0], 0.35)

    def test_job_held_for_some_polls(self):
        for word in ("held", "paused"):
            with self.subTest(word), Simulator("--hold-polls", "3", "--hold-word", word, "--sheets", "1",
                                               "--page-delay", "1", share=self.share) as sim:
                job = self.start(sim)
                seen = self.statuses(sim, job, 5)
                self.assertEqual(seen, ["created", word, word, word, "processing"])
                # Nothing is delivered while the job is held.
                self.assertFalse(any(p["time"] < sim.records("job_status")[2]["time"]
                                     for p in sim.records("page")))

    def test_schedule_words_and_final_status(self):
        with Simulator("--schedule", "pending:1,:1,bogus:2,other:1", "--final-status", "completedWithWarning",
                       "--sheets", "1", share=self.share) as sim:
            job = self.start(sim)
            seen = self.statuses(sim, job, 5)
            sim.poll_until(job, {"completedWithWarning"})
            body = sim.job_list(job).final()[1]
        self.assertEqual(seen, ["pending", "", "bogus", "bogus", "other"])
        self.assertEqual(text_of(body, "GetJobListResponse", "JobInfo", "FaultReason"), "Completed with warnings")

    def test_scanner_cancels_after_a_page(self):
        with Simulator("--cancel-after-page", "2", "--cancel-word", "canceledByDevice", "--sheets", "4",
                       share=self.share) as sim:
            job = self.start(sim)
            sim.poll_until(job, {"canceledByDevice"})
            body = sim.job_list(job).final()[1]
            time.sleep(0.2)
        self.assertEqual(self.files(), ["image-0001.tif", "image-0002.tif"])
        self.assertEqual(text_of(body, "GetJobListResponse", "JobInfo", "FaultReason"), "Job canceled at the scanner")

    def test_page_that_never_arrives(self):
        with Simulator("--lose-page", "2", "--sheets", "3", share=self.share) as sim:
            job = self.start(sim)
            self.statuses(sim, job, 1)
            sim.wait_record(lambda e: e["event"] == "page" and e["page"] == 3)
            # The job stays processing, waiting for a page that never comes.
            self.assertEqual(self.statuses(sim, job, 3), ["processing"] * 3)
            results = [(p["page"], p["result"]) for p in sim.records("page")]
        self.assertEqual(self.files(), ["image-0001.tif", "image-0003.tif"])
        self.assertEqual(results, [(1, "delivered"), (2, "lost"), (3, "delivered")])

    def test_lost_page_with_completed_job(self):
        with Simulator("--lose-page", "1", "--lose-page-complete", "--sheets", "2", share=self.share) as sim:
            job = self.start(sim)
            sim.poll_until(job, {"completed"})
        self.assertEqual(self.files(), ["image-0002.tif"])

    def test_upload_dropped_midway_into_the_share(self):
        with Simulator("--drop-upload", "1", "--sheets", "2", share=self.share) as sim:
            job = self.start(sim)
            sim.poll_until(job, {"canceled"})
            reason = text_of(sim.job_list(job).final()[1], "GetJobListResponse", "JobInfo", "FaultReason")
        self.assertEqual(reason, "Delivery of page 1 failed")
        self.assertEqual(self.files(), ["image-0001.tif"])
        with open(os.path.join(pages_dir(), "color-300-p1.tif"), "rb") as f:
            full = f.read()
        with open(os.path.join(self.folder, "image-0001.tif"), "rb") as f:
            self.assertEqual(f.read(), full[:len(full) // 2])


if __name__ == "__main__":
    unittest.main()
